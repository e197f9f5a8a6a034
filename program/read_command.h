// appform --read: the applications in files and spool directories printed
// for the sysop (program/application_report.h), never changed. Through a
// small host of its own, so that it is tested against files in memory.
// The one part of the program that takes heap memory: a directory's names,
// gathered to be sorted, however many the spool holds.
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

// Prints every application the paths name: a file as itself (all of it,
// or with json one JSON line), a directory as the applications in it in
// time order (a listing line each, or with json one JSON line each).
// Returns 0 when every one was read, 1 when any path or file would not do
// (each said on standard error).
int read_applications(const ReaderHost& host, const char* const* paths, int count, bool json);

// The host on this system's files.
ReaderHost posix_reader_host();
