// The pending result code that file and console operations leave, and
// that check_io looks at.
#pragma once

#include <cstdint>

// File results are the run-time error codes: 0 for success.
using IoCode = uint16_t;

struct IoState {
    IoCode pending_io_code;  // 0 while nothing has failed; never cleared
};
