// The command line, the GNU way: no argument runs the form; --help and
// --version answer and end; anything else is refused with exit status 2.
#pragma once

#include <cstdint>

#include "console/fixed_string.h"

enum class CommandAction : uint8_t { run_form, show_help, show_version, refuse };

struct CommandLine {
    CommandAction action;
    FixedString<200> message;  // for refuse: what to print on standard error
};

inline constexpr uint8_t command_line_exit_status = 2;

// A pure reading of the arguments; it prints nothing.
CommandLine parse_command_line(int argc, char* const* argv);

// The texts for --help and --version, each ending in a new line.
const char* usage_text();
const char* version_text();
