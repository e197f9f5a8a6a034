// What appform --read asks of its host (program/read_command.h): paths,
// files and directories read, never changed, and the two outputs. The
// POSIX host's table for the program, one in memory for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PathKind : uint8_t { missing, file, directory };

struct ReaderHost {
    // What the path names; for missing, the system's error in *error.
    PathKind (*kind_of)(void* context, const char* path, int* error);
    // Reads a regular file of at most capacity bytes, without changing it
    // or waiting on it: 0, or the system's error (EFBIG for a larger one,
    // EINVAL for no regular file).
    int (*read_file)(void* context, const char* path, uint8_t* bytes, std::size_t capacity,
                     std::size_t* count);
    // Calls each with every name in the directory (not "." and ".."): 0,
    // or the system's error.
    int (*list_directory)(void* context, const char* path,
                          void (*each)(void* state, const char* name), void* state);
    const char* (*error_text)(void* context, int error);
    void (*write_output)(void* context, const char* bytes, std::size_t count);
    void (*write_error)(void* context, const char* bytes, std::size_t count);
    void* context;
};
