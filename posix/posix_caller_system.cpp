// What making a caller's run ready asks of this system: the drop file, the
// spool directory's check, what a descriptor is, and the balancer's line
// read within a time.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "posix/posix_host.h"

namespace {

int read_file(void*, const char* path, char* bytes, size_t capacity, size_t* count) {
    return posix_read_small_file(path, bytes, capacity, count, false);
}

int check_directory(void*, const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    return access(path, W_OK | X_OK) == 0 ? 0 : errno;
}

bool is_terminal(void*, int descriptor) {
    return isatty(descriptor) == 1;
}

bool is_socket(void*, int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool peer_address(void*, int descriptor, NetworkAddress* peer) {
    return posix_peer_address(descriptor, peer);
}

long clock_ms(void*) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long read_line(void* context, int descriptor, uint8_t* bytes, size_t wanted, int timeout_ms) {
    const long until = clock_ms(context) + timeout_ms;
    for (;;) {
        const long left = until - clock_ms(context);
        struct pollfd readable = {descriptor, POLLIN, 0};
        const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        const ssize_t got = read(descriptor, bytes, wanted);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got > 0 ? static_cast<long>(got) : 0;  // EOF, or a reset line
    }
}

long peek_line(void*, int descriptor, uint8_t* bytes, size_t wanted) {
    for (;;) {
        const ssize_t got = recv(descriptor, bytes, wanted, MSG_PEEK | MSG_DONTWAIT);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void write_line(void*, int descriptor, const uint8_t* bytes, size_t count) {
    write_all(descriptor, bytes, count);
}

bool send_urgent(void*, int descriptor, uint8_t byte) {
    ssize_t sent;
    do {
        sent = send(descriptor, &byte, 1, MSG_OOB | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

}  // namespace

CallerSystem posix_caller_system() {
    return {read_file, check_directory, is_terminal, is_socket, peer_address,     read_line,
            peek_line, write_line,      send_urgent, clock_ms,  posix_error_text, nullptr};
}
