#include "tests/end_to_end/socket_activation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A port the system has just handed out, and so most likely free.
int free_port() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

}  // namespace

int connect_to(int port) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

SocketActivation::SocketActivation(const std::vector<std::string>& appform_arguments) {
    for (int attempt = 0; attempt < 5 && !listening_; ++attempt) {
        port_ = free_port();
        int log_pipe[2];
        if (pipe2(log_pipe, O_CLOEXEC) != 0) return;
        std::vector<std::string> words = {"systemd-socket-activate",
                                          "-l",
                                          "127.0.0.1:" + std::to_string(port_),
                                          "-a",
                                          "--inetd",
                                          APPFORM_PATH};
        words.insert(words.end(), appform_arguments.begin(), appform_arguments.end());
        listener_ = fork();
        if (listener_ == 0) {
            dup2(log_pipe[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(log_pipe[1]);
        log_pipe_ = log_pipe[0];
        log_.clear();
        for (int wait = 0; wait < 50 && log_.find("Listening on") == std::string::npos; ++wait) {
            read_log(100);
        }
        listening_ = log_.find("Listening on") != std::string::npos;
        if (!listening_) {
            kill(listener_, SIGKILL);
            waitpid(listener_, nullptr, 0);
            close(log_pipe_);
            listener_ = log_pipe_ = -1;
        }
    }
}

SocketActivation::~SocketActivation() {
    if (listener_ > 0) {
        kill(listener_, SIGTERM);
        waitpid(listener_, nullptr, 0);
    }
    if (log_pipe_ >= 0) close(log_pipe_);
}

void SocketActivation::read_log(int timeout_ms) {
    pollfd readable = {log_pipe_, POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    const ssize_t count = read(log_pipe_, buffer, sizeof buffer);
    if (count > 0) log_.append(buffer, static_cast<size_t>(count));
}

std::vector<int> SocketActivation::wait_for_children(std::size_t count,
                                                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    static const std::string marker = "died with code ";
    std::vector<int> codes;
    for (;;) {
        codes.clear();
        for (std::size_t at = log_.find(marker); at != std::string::npos;
             at = log_.find(marker, at + 1)) {
            codes.push_back(std::atoi(log_.c_str() + at + marker.size()));
        }
        if (codes.size() >= count || std::chrono::steady_clock::now() > deadline) return codes;
        read_log(50);
    }
}
