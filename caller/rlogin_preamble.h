// The preamble an rlogin client sends before the caller's bytes (RFC 1282):
// a NUL, then three strings each ended by a NUL: the client's user name
// (where boards put the caller's password), the server's user name (the
// caller's name, often with a board's prefix) and the terminal type with
// its speed ("ansi-bbs/115200"). Pure: the bytes are handed in as they
// arrive, and the reader asks for one more at a time, so that no byte of
// the caller's keys after the preamble is ever taken for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"
#include "console/terminal_type.h"

// The most each string may hold: user names are short, and a terminal
// type with its speed fits in a line of its own.
inline constexpr std::size_t rlogin_user_longest = 128;
inline constexpr std::size_t rlogin_terminal_longest = 64;
inline constexpr std::size_t rlogin_preamble_longest =
    1 + 2 * (rlogin_user_longest + 1) + rlogin_terminal_longest + 1;

enum class RloginReading : uint8_t {
    more,       // the preamble goes on: read one more byte
    complete,   // the preamble is whole, all its bytes read
    malformed,  // no preamble, or a broken one: why
};

struct RloginPreamble {
    RloginReading reading;
    std::size_t length;    // for complete: the preamble's bytes
    FixedString<80> user;  // the server's user name, cut to fit; may hold any byte
    FixedString<terminal_type_capacity> terminal_type;  // before the '/', cut to fit
    long speed;                                         // after the '/'; 0 where none is given
    const char* why;                                    // for malformed
    // The client's user name is passed over and kept nowhere: boards put
    // the caller's password in it.
};

// Reads the preamble at the start of bytes (count of them, all that came
// so far).
RloginPreamble read_rlogin_preamble(const uint8_t* bytes, std::size_t count);
