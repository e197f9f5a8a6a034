// What making a caller's run ready asks of the system
// (caller/caller_setup.h): a host's table of it (the POSIX host's
// posix_caller_system) for the program, one in memory for the tests, so
// that the setup's rules run on either.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/line_facts.h"

struct CallerSystem {
    // Reads a file of at most capacity bytes without waiting on it: 0, or
    // the system's error.
    int (*read_file)(void* context, const char* path, char* bytes, std::size_t capacity,
                     std::size_t* count);
    // 0 where the path is a directory this process may add files to, or
    // the system's error (ENOTDIR for any other file).
    int (*check_directory)(void* context, const char* path);
    bool (*is_terminal)(void* context, int descriptor);
    bool (*is_socket)(void* context, int descriptor);
    bool (*peer_address)(void* context, int descriptor, NetworkAddress* peer);
    // Waits at most timeout_ms for the line's bytes and reads at most
    // wanted of them: how many came, 0 where the line closed (FIN or RST),
    // -1 where none came in time.
    long (*read_line)(void* context, int descriptor, uint8_t* bytes, std::size_t wanted,
                      int timeout_ms);
    // What waits on the line now, at most wanted bytes, left there for a
    // read: how many, 0 where nothing waits (or the line closed), -1 where
    // the line cannot be looked at so (no socket).
    long (*peek_line)(void* context, int descriptor, uint8_t* bytes, std::size_t wanted);
    // Writes the bytes whole to the line.
    void (*write_line)(void* context, int descriptor, const uint8_t* bytes, std::size_t count);
    // Sends the byte as urgent data: false where the line cannot carry it
    // (no socket, or not TCP's).
    bool (*send_urgent)(void* context, int descriptor, uint8_t byte);
    long (*clock_ms)(void* context);  // a steady clock
    const char* (*error_text)(void* context, int error);
    void* context;
};
