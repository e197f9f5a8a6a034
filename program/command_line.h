// The command line, the GNU way: no argument runs the form on the local
// terminal; --help and --version answer and end; the caller's options say
// which terminal and which file; anything else is refused with status 2.
#pragma once

#include <cstdint>

#include "caller/caller_setup.h"
#include "console/exit_status.h"
#include "console/fixed_string.h"
#include "console/terminal_traits.h"

enum class CommandAction : uint8_t { run_form, show_help, show_version, refuse, read_applications };

inline constexpr int path_capacity = 4096;

// A path as given on the command line, which lives as long as the run.
struct PathOption {
    bool given;
    const char* text;
};

struct CommandLine {
    CommandAction action;
    MessageText message;  // for refuse: what to print on standard error
    Charset charset;      // utf8 on the local terminal, automatic for a caller's, unless given
    bool stdio;           // the terminal is standard input and output
    bool telnet;          // ... and a telnet connection
    bool rlogin;          // ... or an rlogin connection
    PathOption door32;
    PathOption spool;
    int idle_seconds;           // no_idle_limit, or the seconds without a key that end the run
    const char* terminal_type;  // nullptr, or the caller's terminal type as given
    BalancerList balancers;     // --proxy-protocol: none, or those whose PROXY header is read
    int door_wait_seconds;      // a door's wait for a key after the closing screen, 0 for none
    // --read: the files and directories to read (argv's own words), and
    // whether as JSON Lines.
    int read_count;
    char* const* read_paths;
    bool json;
};

inline constexpr int caller_idle_seconds = 300;

// A pure reading of the arguments; it prints nothing and opens nothing.
CommandLine parse_command_line(int argc, char* const* argv);

// Whether the run serves a caller, not the local terminal.
inline bool serves_caller(const CommandLine& command) {
    return command.stdio || command.telnet || command.door32.given;
}

// Whether the run is the local terminal's as ever: no caller's option, or
// only the values it has by default there.
bool runs_as_ever(const CommandLine& command);

// The caller's part of the command line, for the caller's set-up.
CallerOptions caller_options(const CommandLine& command);

// The texts for --help and --version, each ending in a new line.
const char* usage_text();
const char* version_text();
