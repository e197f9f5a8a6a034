// The system log for a caller's line, and the last words a signal leaves.
// The log is spoken to directly on /dev/log: the C library's syslog is not
// safe in a signal handler, and a run a signal ends must still leave its
// line. The socket is connected at the start; each line is one datagram
// "<14>appform[PID]: text" (user, info; a probe's user, debug; a fault
// that costs no application, user, warning), which journald and the syslog
// daemons take as they take the C library's.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "console/decimal.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"

namespace {

int log_socket = -1;
void (*last_words_of_run)(int signal_number, int status) = nullptr;

constexpr char log_path[] = "/dev/log";

// Async-signal-safe.
std::size_t put_text(char* into, std::size_t at, std::size_t capacity, const char* text,
                     std::size_t length) {
    for (std::size_t i = 0; i < length && at < capacity; ++i)
        into[at++] = text[i];
    return at;
}

std::size_t put_number(char* into, std::size_t at, std::size_t capacity, long value) {
    const DecimalDigits number = decimal_digits(value);
    return put_text(into, at, capacity, number.digits, number.count);
}

}  // namespace

void posix_open_log() {
    if (log_socket >= 0) return;
    const int socket_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) return;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, log_path, sizeof log_path);
    if (connect(socket_fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) !=
        0) {
        close(socket_fd);
        return;  // no system log here: the line goes nowhere, the run goes on
    }
    log_socket = socket_fd;
}

void posix_log(const char* text, size_t length, bool may_wait, LogPriority priority) {
    if (log_socket < 0) return;
    const int saved_errno = errno;
    char message[1024];
    const char* head = priority == LogPriority::debug     ? "<15>appform["
                       : priority == LogPriority::warning ? "<12>appform["
                                                          : "<14>appform[";
    std::size_t at = put_text(message, 0, sizeof message, head, strlen(head));
    at = put_number(message, at, sizeof message, static_cast<long>(getpid()));
    at = put_text(message, at, sizeof message, "]: ", 3);
    at = put_text(message, at, sizeof message, text, length);
    const int flags = MSG_NOSIGNAL | (may_wait ? 0 : MSG_DONTWAIT);
    while (send(log_socket, message, at, flags) < 0 && errno == EINTR) {
    }
    errno = saved_errno;
}

void posix_set_last_words(void (*last_words)(int signal_number, int status)) {
    last_words_of_run = last_words;
}

void say_last_words(int signal_number, int status) {
    if (last_words_of_run != nullptr) last_words_of_run(signal_number, status);
}
