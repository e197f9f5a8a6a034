// The caller's line's table in memory: what each wait finds (bytes, a
// timeout, a hang-up), what was written, the keys counted, the limits set,
// and a clock that moves only as the waits say.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "console/line_operations.h"

struct MemoryLineStep {
    enum Kind { bytes, timeout, hang_up } kind;
    std::string data;  // for bytes: what the reads then take
    long after_ms;     // for bytes: how long the wait took
};

struct MemoryLine {
    std::deque<MemoryLineStep> steps;
    std::size_t read_most = 4096;  // the most one read returns
    std::string written;
    int writes = 0;
    int keys = 0;
    long idle_ms = -1;
    long deadline_ms = -1;
    bool saved = false;
    long now_ms = 0;
};

LineOperations memory_line(MemoryLine* line);
