// For end-to-end tests of a caller's line: the system log made the test's
// own in the program's mount namespace, and a TCP connection over loopback.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"

// A datagram socket of the test's own that the program, in a mount
// namespace of its own, has as /dev/log (root only).
class PrivateLog {
  public:
    PrivateLog() : directory_(make_temporary_directory()) {
        path_ = directory_ + "/log";
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~PrivateLog() {
        close(socket_);
        remove_directory(directory_);
    }
    bool ready() const { return bound_; }

    // In the child: /dev/log is this socket, for the child alone.
    std::function<void()> in_child() const {
        const std::string path = path_;
        return [path] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
                _exit(126);
            }
            const int target = open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (target < 0) _exit(126);
            close(target);
            if (mount(path.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) _exit(126);
            const int null_device = open("/dev/null", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
            if (null_device >= 0) close(null_device);
        };
    }

    // The lines that came, waiting up to the limit for the first.
    std::vector<std::string> lines(int limit_ms = 2000) {
        std::vector<std::string> received;
        pollfd readable = {socket_, POLLIN, 0};
        while (poll(&readable, 1, received.empty() ? limit_ms : 200) > 0) {
            char buffer[2048];
            const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            received.emplace_back(buffer, static_cast<std::size_t>(count));
        }
        return received;
    }

  private:
    std::string directory_;
    std::string path_;
    int socket_ = -1;
    bool bound_ = false;
};

// A TCP connection over loopback: the caller's end, and the end the
// program serves, as an engine that accepted it hands it over.
struct LoopbackPair {
    int caller = -1;
    int served = -1;
    uint16_t caller_port = 0;

    LoopbackPair() {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
            struct sockaddr_in own {};
            length = sizeof own;
            getsockname(caller, reinterpret_cast<sockaddr*>(&own), &length);
            caller_port = ntohs(own.sin_port);
        }
        close(listener);
    }
    ~LoopbackPair() { close(caller); }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    bool connected() const { return caller >= 0 && served >= 0; }
};
