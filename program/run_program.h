// The program on the real host: its command line, then the run sequence
// on the POSIX terminal and file system, or, with a caller's option, on
// the caller's host; the run's state in static storage.
#pragma once

// No argument runs the form on this terminal as ever; --help and --version
// answer; the caller's options serve a caller of a board; anything else is
// refused with status 2. Does not return.
[[noreturn]] void run_program(int argc, char* const* argv);
