// The start and end of the run, the pending result code, and the check
// that turns a failed operation into the end of the run.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/exit_status.h"
#include "console/host.h"
#include "console/io_state.h"
#include "console/run_time_error.h"

// How the run is to end: with a status alone, or with the report.
struct RunEnding {
    uint8_t exit_status;
    bool report_due;
    IoCode code;
    ErrorLocation location;
};

inline constexpr RunEnding normal_ending(uint8_t status) {
    return {status, false, 0, {0, 0}};
}

// Takes over the host's break signal, device failures and arithmetic
// faults, and makes sure the standard streams are open.
void start_program(Host host, IoState& io);

// False when an operation has failed: the run must then end with the
// ending that check_io has filled in.
bool check_io(const IoState& io, ErrorLocation location, RunEnding* ending);

// The end sequence: the console's output is closed (a break still waiting
// turns the ending into 255 with no report), the terminal is given back,
// the report is printed if due, and the process ends. Returns the status
// for a host whose exit returns.
uint8_t end_run(Console& console, bool console_started, RunEnding ending);
