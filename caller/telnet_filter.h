// Telnet as the server side of a caller's connection sees it (RFC 854,
// 855, 857, 858, 1073, 1091): a pure state machine fed the bytes that
// arrive, giving back the data for the key decoder, the replies to send
// and the events (window size, terminal type). Nothing of the protocol
// ever reaches the data.
//
//   IAC IAC               data byte 255
//   CR NUL, CR LF         CR, and CR LF (the key decoder takes that as one Enter)
//   IAC IP, IAC BRK       the break key: the terminal's interrupt character
//   IAC EC, IAC EL        the line editor's erase keys: Backspace, Ctrl-A
//   IAC WILL/WONT/DO/DONT option   with negotiation on, as RFC 1143 says:
//                         each option's state is kept on both sides, a
//                         request for the state in force gets no answer and
//                         a change one answer; the server does ECHO and SGA
//                         and asks for SGA, NAWS and TTYPE, and refuses the
//                         rest (WONT, DONT)
//   IAC SB ... IAC SE     NAWS: the window size; TTYPE IS: the terminal type;
//                         at most 64 bytes are kept, the rest passed over
//   other commands        passed over: NOP, GA, AYT, AO, and DM, the end of
//                         a synch (its urgent byte is read in line)
// Output: every 255 is doubled, and a CR goes out as CR NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"
#include "console/terminal_type.h"

inline constexpr uint8_t telnet_iac = 255;
inline constexpr uint8_t telnet_dont = 254;
inline constexpr uint8_t telnet_do = 253;
inline constexpr uint8_t telnet_wont = 252;
inline constexpr uint8_t telnet_will = 251;
inline constexpr uint8_t telnet_sb = 250;
inline constexpr uint8_t telnet_el = 248;
inline constexpr uint8_t telnet_ec = 247;
inline constexpr uint8_t telnet_ip = 244;
inline constexpr uint8_t telnet_brk = 243;
inline constexpr uint8_t telnet_se = 240;
inline constexpr uint8_t telnet_echo = 1;
inline constexpr uint8_t telnet_sga = 3;
inline constexpr uint8_t telnet_ttype = 24;
inline constexpr uint8_t telnet_naws = 31;

enum class TelnetState : uint8_t {
    data,
    after_carriage_return,
    command,                 // after IAC
    option,                  // after IAC and a verb: the option byte
    subnegotiation,          // after IAC SB
    subnegotiation_command,  // IAC inside a subnegotiation
};

inline constexpr std::size_t subnegotiation_capacity = 64;

// An option's state on one side (RFC 1143's NO, YES, WANTNO, WANTYES).
enum class OptionState : uint8_t { no, yes, want_no, want_yes };

// The options the server negotiates; any other is never enabled.
inline constexpr uint8_t negotiated_options[] = {telnet_echo, telnet_sga, telnet_naws,
                                                 telnet_ttype};
inline constexpr std::size_t negotiated_count = sizeof negotiated_options;

struct TelnetFilter {
    bool negotiate;  // off where the board has negotiated already
    uint8_t interrupt_character;
    OptionState us[negotiated_count];   // the server's side of each option
    OptionState him[negotiated_count];  // the client's
    TelnetState state;
    uint8_t verb;
    uint8_t subnegotiation[subnegotiation_capacity];  // the option, then its bytes
    std::size_t subnegotiation_length;
    bool terminal_type_asked;  // SEND went out, the type has not come yet
};

// What one byte gave; the caller empties it between reads.
// The most bytes the caller's line reads at once.
inline constexpr std::size_t telnet_read_most = 1024;

struct TelnetEvents {
    static constexpr std::size_t reply_capacity = 1024;
    // Where the data goes, and how much it may take. It may be the very
    // buffer the received bytes are fed from: the data of a byte is never
    // ahead of the byte itself.
    uint8_t* data;
    std::size_t data_capacity;
    std::size_t data_length;
    std::size_t replies_length;
    bool resized;
    int columns;
    int rows;
    bool terminal_type_given;
    FixedString<terminal_type_capacity> terminal_type;
    uint8_t replies[reply_capacity];  // what a full buffer cannot take is dropped
};

// With negotiation on, the states are those the greeting asked for.
TelnetFilter make_telnet_filter(bool negotiate, uint8_t interrupt_character);

// The server's opening: WILL ECHO, WILL SGA, DO NAWS, DO TTYPE. The type
// is asked for (SB TTYPE SEND) once the client says WILL TTYPE, and comes a
// round trip after that.
inline constexpr uint8_t telnet_greeting[] = {
    telnet_iac, telnet_will, telnet_echo, telnet_iac, telnet_will, telnet_sga,
    telnet_iac, telnet_do,   telnet_naws, telnet_iac, telnet_do,   telnet_ttype,
};

// Whether the client's terminal type may still come: TTYPE asked for and
// not refused, and the type not yet given.
bool telnet_awaits_terminal_type(const TelnetFilter& filter);

// Feeds one received byte; data beyond data_capacity is dropped.
void telnet_receive(TelnetFilter& filter, uint8_t byte, TelnetEvents& events);

// Output for the connection, 255 doubled and CR as CR NUL, as pieces to go
// out in one write: runs of the bytes themselves and the added bytes.
struct TelnetPiece {
    const uint8_t* bytes;
    std::size_t count;
};

// Fills at most capacity pieces (at least two) and says how many; returns
// how many of the bytes they cover: all, unless the pieces ran out.
std::size_t telnet_escape(const uint8_t* bytes, std::size_t count, TelnetPiece* pieces,
                          std::size_t capacity, std::size_t* pieces_used);
