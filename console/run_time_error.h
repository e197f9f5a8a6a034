// The run-time error report: "Runtime error NNN at SSSS:OOOO." and CR LF,
// the code's low 8 bits in three decimal digits and the place of the
// failed check in four uppercase hexadecimal digits each.
#pragma once

#include <cstdint>

struct ErrorLocation {
    uint16_t segment;
    uint16_t offset;
};

struct RunTimeErrorReport {
    char text[40];  // the longest report is 33 characters
    uint8_t length;
};

// Plain arithmetic into a fixed buffer: safe inside a signal handler.
RunTimeErrorReport format_run_time_error(uint16_t code, ErrorLocation location);
