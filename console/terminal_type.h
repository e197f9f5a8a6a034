// What a terminal type's name tells of the terminal, for the names a TERM
// or a telnet client's TTYPE gives: the quirks of the terminals callers
// really use, in one table.
#pragma once

#include <cstddef>

#include "console/terminal_traits.h"

// The longest type kept: a telnet client's, or one given on the command line.
inline constexpr int terminal_type_capacity = 40;

struct TerminalQuirks {
    // The terminal erases in the colours set (bce), so that an erased cell
    // shows the PC's background.
    bool erases_in_colour;
    // Writing the last cell of the last row leaves the cursor there,
    // waiting to wrap (as a VT100 does), instead of scrolling at once (as
    // the PC's ANSI driver did).
    bool defers_wrap;
    // The terminal cannot move its cursor at all ("dumb"): nothing of the
    // form can be shown on it.
    bool cannot_move_cursor;
};

// The quirks of the terminal so named. Names are matched without regard
// to case, whole or as the stem of a variant ("xterm-256color"); a name
// not in the table, and no name at all, gets the careful answer to each.
TerminalQuirks terminal_quirks(const char* name, std::size_t length);

bool terminal_type_erases_in_colour(const char* name, std::size_t length);

// The traits of a caller's line whose terminal is so named: the type's
// quirks, and those that every caller's line is given whatever its type.
void set_caller_line_traits(const char* name, std::size_t length, TerminalTraits* traits);
