// The place of every check in the run, as the run-time error report names
// it: segment and offset, each site its own.
#pragma once

#include "console/run_time_error.h"

inline constexpr ErrorLocation read_check_site(int entry) {  // entry 1-25
    return {0x0000, static_cast<uint16_t>(0x0100 + 0x1C * entry)};
}
