// The few facts of the process and its line that the caller's host asks
// for: where the caller is (the socket's peer), the environment, the
// machine's name, the process id, and urgent data read in line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "posix/posix_host.h"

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
