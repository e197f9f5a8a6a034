// The reader's host on this system's files: nothing is opened for writing,
// nothing followed that waits (a FIFO, a device), nothing read past what
// an application can hold.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/posix_host.h"

namespace {

PathKind kind_of(void*, const char* path, int* error) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        *error = errno;
        return PathKind::missing;
    }
    return S_ISDIR(status.st_mode) ? PathKind::directory : PathKind::file;
}

int read_file(void*, const char* path, uint8_t* bytes, size_t capacity, size_t* count) {
    return posix_read_small_file(path, bytes, capacity, count, true);
}

int list_directory(void*, const char* path, void (*each)(void*, const char*), void* state) {
    DIR* directory = opendir(path);
    if (directory == nullptr) return errno;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            each(state, entry->d_name);
        }
        errno = 0;
    }
    const int error = errno;
    closedir(directory);
    return error;
}

const char* error_text(void*, int error) {
    if (error == EFBIG) return "larger than an application";
    if (error == EINVAL) return "not a regular file";
    return posix_error_text(nullptr, error);
}

}  // namespace

ReaderHost posix_reader_host() {
    return {kind_of,
            read_file,
            list_directory,
            error_text,
            posix_write_standard_output,
            posix_write_standard_error,
            nullptr};
}
