// What a caller's line asks of the host beneath it (caller/caller_line.h):
// its bytes in and out, the wait for them, the keys that keep a caller on,
// the limits, whether the application is saved, and a clock. The POSIX
// host's table (posix_line_operations) for the program; one in memory for
// the tests (tests/support/memory_line.h), so that the line's receive
// step, its rlogin window reports and a door's wait run on either.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/host.h"

struct BytePiece {
    const uint8_t* bytes;
    std::size_t count;
};

struct LineOperations {
    TerminalWait (*wait_for_input)(void* context, int timeout_ms);
    // What arrived, not yet counted as a key: key_came says which were.
    std::size_t (*read_bytes)(void* context, uint8_t* buffer, std::size_t capacity);
    void (*key_came)(void* context);
    void (*write_bytes)(void* context, const uint8_t* bytes, std::size_t count);
    // Pieces that go out together; they are used up.
    void (*write_pieces)(void* context, BytePiece* pieces, int count);
    // The idle and the time limit in milliseconds, 0 for none.
    void (*set_limits)(void* context, long idle_ms, long deadline_ms);
    bool (*application_saved)(void* context);
    long (*clock_ms)(void* context);  // a steady clock
    void* context;
};
