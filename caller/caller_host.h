// The host for a caller of a board: the POSIX host's process, signals and
// files, with a terminal that may be the caller's connection (standard
// input and output, or a socket a board handed over), spoken to in telnet
// and in the charset the caller's terminal speaks, with idle and time
// limits, and a line for the sysop's log at the end.
#pragma once

#include <cstdint>

#include "program/command_line.h"
#include "console/fixed_string.h"
#include "console/host.h"

enum class CallerTransport : uint8_t { local_terminal, standard_io, descriptor };
enum class TelnetFraming : uint8_t { none, negotiate, framing_only };

struct CallerSettings {
    CallerTransport transport;
    int descriptor;  // for CallerTransport::descriptor
    TelnetFraming telnet;
    Charset charset;
    int idle_seconds;  // no_idle_limit for none
    int minutes_left;  // 0 for none
    bool ansi;         // false: the caller's terminal cannot show the form
    int node;          // -1 where none is known
    FixedString<80> alias;
    const char* spool_directory;  // nullptr: "APPLI.TXT" as ever
};

inline constexpr uint8_t caller_refused_exit_status = 1;

// Makes the settings from the options, reading the drop file and checking
// the spool directory. False with a one-line message (for standard error,
// status 2) when a value, the drop file or the directory will not do.
bool prepare_caller(const CommandLine& command, CallerSettings* settings,
                    FixedString<200>* message);

// Tells a caller whose terminal cannot show the form so, on the caller's
// own line.
void refuse_caller(const CallerSettings& settings);

Host caller_host(const CallerSettings& settings);
