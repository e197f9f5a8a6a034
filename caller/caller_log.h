// The one line a caller's run leaves in the sysop's log: who, how the
// terminal was spoken to, and how the run ended. Bytes of the alias that
// are not printable ASCII are written as \xNN, so no caller can put
// control codes into the log.
#pragma once

#include <cstddef>

#include "console/fixed_string.h"
#include "console/terminal_traits.h"

enum class CallerEnding : unsigned char {
    saved,              // the application is in the spool or APPLI.TXT
    saved_then_broken,  // ... and the break key came after the last answer
    broken_off,
    hang_up,
    idle,
    time_limit,
    no_terminal,
    run_time_error,
};

struct CallerLogFacts {
    int node;  // -1 where none is known
    const FixedString<80>* alias;
    TerminalCharset charset;
    int columns;  // 0 where the caller never said
    int rows;
    CallerEnding ending;
    int field;             // for the hang-ups: the field being asked
    int code;              // for run_time_error
    const char* saved_as;  // for saved
};

// Writes the line, cut to fit, into text; returns its length.
std::size_t format_caller_log(const CallerLogFacts& facts, char* text, std::size_t capacity);
