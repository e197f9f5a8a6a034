// The program on the real host: its command line, then the run sequence
// on the POSIX terminal and file system, with the run's state in static
// storage.
#pragma once

// No argument runs the form; --help and --version answer; anything else is
// refused with status 2. Does not return.
[[noreturn]] void run_program(int argc, char* const* argv);
