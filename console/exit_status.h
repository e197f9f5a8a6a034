// The process's exit statuses, one home for each, as README's "Exit status"
// lists them. A failed file operation ends with its own run-time error
// code (console/io_state.h), with the report.
#pragma once

#include <cstdint>

inline constexpr uint8_t complete_exit_status = 0;
// No terminal to run on, or the system refused it; for a caller, a terminal
// that cannot show the form.
inline constexpr uint8_t no_terminal_exit_status = 1;
// An unknown option, a bad value, a drop file or spool that will not do.
inline constexpr uint8_t command_line_exit_status = 2;
// The run-time error of an arithmetic fault, with its report.
inline constexpr uint8_t arithmetic_fault_exit_status = 200;
// Broken off: the break key or signal, a terminal that hung up, a caller's
// idle or time limit.
inline constexpr uint8_t break_exit_status = 255;
