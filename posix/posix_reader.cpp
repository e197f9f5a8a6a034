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
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return errno;
    struct stat status {};
    int error = 0;
    if (fstat(descriptor, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else if (static_cast<size_t>(status.st_size) >= capacity) {
        error = EFBIG;
    }
    *count = 0;
    while (error == 0) {
        const ssize_t got = read(descriptor, bytes + *count, capacity - *count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        *count += static_cast<size_t>(got);
        if (*count == capacity) error = EFBIG;  // grown while read
    }
    close(descriptor);
    return error;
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
    return strerror(error);
}

void write_all_to(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void write_output(void*, const char* bytes, size_t count) {
    write_all_to(STDOUT_FILENO, bytes, count);
}

void write_error(void*, const char* bytes, size_t count) {
    write_all_to(STDERR_FILENO, bytes, count);
}

}  // namespace

ReaderHost posix_reader_host() {
    return {kind_of, read_file, list_directory, error_text, write_output, write_error, nullptr};
}
