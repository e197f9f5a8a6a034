// The place of every check in the run, as the run-time error report names
// it: segment and offset, each of the 49 sites its own.
#pragma once

#include "console/run_time_error.h"

// After each of the 25 reads, entry 1-25.
inline constexpr ErrorLocation read_check_site(int entry) {
    return {0x0000, static_cast<uint16_t>(0x0100 + 0x1C * entry)};
}

// After the creation of the application file.
inline constexpr ErrorLocation create_check_site = {0x0001, 0x0031};

// After each of the file's 22 lines, line 1-22.
inline constexpr ErrorLocation line_check_site(int line) {
    return {0x0001, static_cast<uint16_t>(0x0050 + 0x23 * line)};
}

// After the close of the application file.
inline constexpr ErrorLocation close_check_site = {0x0000, 0x0400};
