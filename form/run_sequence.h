// The whole run of the program, one fixed sequence from start to end, on
// any host; program/run_program.h runs it on the real one.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/host.h"
#include "console/run_end.h"
#include "console/text_file.h"
#include "form/application_answers.h"

// The console last: its output buffer's unused end is the run's only
// storage that stays untouched.
struct FormRun {
    IoState io;
    ApplicationAnswers answers;
    TextFile application_file;
    Console console;
};

// The same run on any host; returns the exit status it ended with, for a
// host whose exit returns.
uint8_t run_form_on(Host host, FormRun& run);

// Asks the 25 fields in entry order. False when the run is to end early,
// with the ending filled in.
bool collect_answers(FormRun& run, RunEnding* ending);

// The message, on standard error, when there is no terminal to run on;
// and the start of the one for a terminal the system refused, which the
// system's own text for the error completes.
inline constexpr char no_terminal_message[] = "appform: needs an interactive terminal\n";
inline constexpr char terminal_refused_message[] = "appform: cannot open the terminal: ";
