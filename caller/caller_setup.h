// A caller's run made ready: the caller's options and the board's drop
// file turned into settings, the spool directory checked, a balancer's
// PROXY header read; all through the system's table below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "caller/caller_rules.h"
#include "console/caller_system.h"
#include "console/fixed_string.h"
#include "console/terminal_traits.h"
#include "console/terminal_type.h"

inline constexpr int no_idle_limit = 0;

// What the command line says of the caller; nullptr for a path not given.
struct CallerOptions {
    bool stdio;
    bool telnet;
    bool rlogin;  // the line begins with an rlogin client's preamble
    Charset charset;
    int idle_seconds;  // no_idle_limit for none
    const char* door32;
    const char* spool;
    const char* terminal_type;  // nullptr, or at most terminal_type_capacity bytes
    BalancerList balancers;
    int door_wait_seconds;
};

// After the closing screen a door's run waits this long at most for a key,
// so that the caller reads the screen before the board redraws its own.
inline constexpr int door_wait_default_seconds = 30;
inline constexpr int most_door_wait_seconds = 3600;

struct CallerSettings {
    CallerTransport transport;
    int descriptor;  // for CallerTransport::descriptor
    TelnetFraming telnet;
    Charset charset;
    int idle_seconds;  // no_idle_limit for none
    int minutes_left;  // 0 for none
    bool ansi;         // false: the caller's terminal cannot show the form
    bool door;         // a board's drop file started the run
    int door_wait_seconds;
    int node;  // -1 where none is known
    FixedString<80> alias;
    const char* spool_directory;                        // nullptr: "APPLI.TXT" as ever
    FixedString<terminal_type_capacity> terminal_type;  // empty: the line may tell
    BalancerList balancers;
    char proxied_peer[64];  // the caller's address from a balancer's PROXY header, or empty
    bool rlogin;            // an rlogin line: its preamble first, then the caller's bytes
    bool rlogin_window;     // the client was asked for its window: reports come in line
};

// Makes the settings from the options, reading the drop file and checking
// the spool directory. False with a one-line message (for standard error,
// status 2) when a value, the drop file or the directory will not do.
bool prepare_caller(const CallerOptions& options, const CallerSystem& system,
                    CallerSettings* settings, MessageText* message);

// The descriptor the caller's bytes come in on: the board's socket, or
// standard input; and the one they go out on.
int caller_input(const CallerSettings& settings);
int caller_output(const CallerSettings& settings);

// Reads the PROXY header where the line's peer is one of the balancers:
// required then, within proxy_header_seconds, its source the caller's
// address. Refused, with why, for a header missing or malformed; the bytes
// after it are left on the line, the caller's. Nothing is read from any
// other peer.
inline constexpr int proxy_header_seconds = 5;
// What a line opens with: a balancer's PROXY header, an rlogin preamble.
enum class LineOpening : uint8_t {
    taken,    // read, or none due on this line
    refused,  // missing or malformed: see why
    probe,    // the line closed before a byte: a balancer's or a monitor's check
};
LineOpening take_proxy_header(const CallerSystem& system, CallerSettings* settings,
                              const char** why);

// Reads an rlogin line's preamble (after any PROXY header), within
// rlogin_preamble_seconds and its length: the server user becomes the
// alias, the terminal type the caller's, unless one was given; the client
// user (a board's password) is dropped. Answers with the NUL the protocol
// asks for, then asks for the window with urgent data where the line can
// carry it. Nothing is read on a line that is no rlogin one.
inline constexpr int rlogin_preamble_seconds = 5;
LineOpening take_rlogin_preamble(const CallerSystem& system, CallerSettings* settings,
                                 const char** why);
