// What a terminal type's name tells of the terminal, for the names a TERM
// or a telnet client's TTYPE gives.
#pragma once

#include <cstddef>

// The longest type kept: a telnet client's, or one given on the command line.
inline constexpr int terminal_type_capacity = 40;

// Whether the terminal so named erases in the colours set (bce), so that
// an erased cell shows the PC's background. Names are matched without
// regard to case, whole or as the stem of a variant ("xterm-256color").
bool terminal_type_erases_in_colour(const char* name, std::size_t length);
