// The system log for a caller's line, where the caller is, for that line,
// and the few facts of the process the caller's host asks for (the
// environment, the machine's name, the process id, urgent data in line).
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

bool posix_peer_address(int descriptor, NetworkAddress* address) {
    struct sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    if (descriptor < 0 ||
        getpeername(descriptor, reinterpret_cast<struct sockaddr*>(&peer), &length) != 0) {
        return false;
    }
    if (peer.ss_family == AF_INET) {
        const auto* four = reinterpret_cast<const struct sockaddr_in*>(&peer);
        address->length = 4;
        memcpy(address->bytes, &four->sin_addr, 4);
        return true;
    }
    if (peer.ss_family != AF_INET6) return false;
    const auto* six = reinterpret_cast<const struct sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
        address->length = 4;
        memcpy(address->bytes, &six->sin6_addr.s6_addr[12], 4);
    } else {
        address->length = 16;
        memcpy(address->bytes, &six->sin6_addr, 16);
    }
    return true;
}

bool posix_peer_of(int descriptor, char* text, size_t capacity) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (descriptor < 0 ||
        getpeername(descriptor, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
        return false;
    }
    char host[INET6_ADDRSTRLEN];
    unsigned port = 0;
    bool six = false;
    if (address.ss_family == AF_INET) {
        const auto* four = reinterpret_cast<const struct sockaddr_in*>(&address);
        inet_ntop(AF_INET, &four->sin_addr, host, sizeof host);
        port = ntohs(four->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const struct sockaddr_in6*>(&address);
        port = ntohs(v6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {  // a dual-stack socket's IPv4 caller
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], host, sizeof host);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
            six = true;
        }
    } else {
        return false;
    }
    snprintf(text, capacity, six ? "[%s]:%u" : "%s:%u", host, port);
    return true;
}

const char* posix_environment(const char* name) {
    return getenv(name);
}

void posix_machine_name(char* into, size_t capacity) {
    if (capacity == 0) return;
    if (gethostname(into, capacity - 1) != 0) into[0] = '\0';
    into[capacity - 1] = '\0';
}

int posix_process_id() {
    return static_cast<int>(getpid());
}

void posix_keep_urgent_data_in_line(int descriptor) {
    const int in_line = 1;
    [[maybe_unused]] const int ignored =
        setsockopt(descriptor, SOL_SOCKET, SO_OOBINLINE, &in_line, sizeof in_line);
}
