// The one line a caller's run leaves in the sysop's log, whatever the
// ending: key=value pairs with fixed keys, in a fixed order, for grep and
// for log tools. What is not known is left out. Values that come from
// outside (the alias, the terminal type, a path, a reason) are quoted, and
// within the quotes a quote, a backslash and every byte that is not
// printable ASCII is escaped (\" \\ \xNN), so no caller can put control
// codes or a key of its own into the log.
//
//   ending=saved file="/var/lib/appform/APPLI-20261222T210000Z-3.board-a.TXT"
//   peer=192.0.2.7:50123 node=3 alias="Nighthawk" terminal="XTERM"
//   charset=utf8 charset_by=probe window=80x25 field=25 seconds=312
//
// The formatting is async-signal-safe (no allocation, no stdio), so a
// signal handler may write the line of a run that a signal ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"
#include "console/terminal_traits.h"
#include "console/terminal_type.h"

enum class CallerEnding : unsigned char {
    saved,              // the application is in the spool or APPLI.TXT
    saved_then_broken,  // ... and the break key came after the last answer
    broken_off,
    hang_up,
    idle,
    time_limit,
    no_terminal,
    run_time_error,
    refused,      // not run: see the reason
    signal,       // ended by a signal: see its name
    probe,        // the line closed before a byte came: a balancer's or a monitor's check
    input_limit,  // more bytes came than any typist or paste sends: a flood
};

// How the charset came to be: the sysop chose it, the terminal answered
// the probe, sshd passed the client's locale, the probe went unanswered and
// it was guessed, or it was guessed and then the caller typed UTF-8.
enum class CharsetDecision : unsigned char { chosen, probe, locale, guessed, typed };

struct CallerLogFacts {
    CallerEnding ending;
    const char* saved_as;          // where the application went, nullptr for none
    const char* reason;            // for refused
    const char* signal_name;       // for signal: "TERM", "HUP", ...
    int code;                      // for run_time_error
    const char* peer;              // "address:port" of the caller, nullptr where not known
    int node;                      // -1 where none is known
    const FixedString<80>* alias;  // nullptr or empty: none
    const FixedString<terminal_type_capacity>*
        terminal_type;  // nullptr or empty: the client gave none
    bool charset_known;
    TerminalCharset charset;
    CharsetDecision charset_by;
    int columns;  // 0 where not known
    int rows;
    int field;        // the field being asked, 0 before the first
    int64_t seconds;  // how long the call lasted, -1 where not known
};

// Writes the line, cut to fit, into text; returns its length.
std::size_t format_caller_log(const CallerLogFacts& facts, char* text, std::size_t capacity);
