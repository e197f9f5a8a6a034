#include "tests/end_to_end/socket_activation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A port the system has just handed out, and so most likely free.
int free_port() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the braces, so the system picks one; getsockname then tells which.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // Closed again so that the listener can bind the port. Another program may take it in between,
    // which is why the constructor tries up to five.
    close(probe);
    return ntohs(address.sin_port);
}

}  // namespace

// Gives -1 when the connection is refused or fails; otherwise the caller owns the descriptor and
// closes it.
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

SocketActivation::SocketActivation(const std::vector<std::string>& appform_arguments,
                                   const std::function<void()>& in_child) {
    for (int attempt = 0; attempt < 5 && !listening_; ++attempt) {
        port_ = free_port();
        char log_name[] = "/tmp/appform-listener-XXXXXX";
        log_file_ = mkostemp(log_name, O_CLOEXEC);
        if (log_file_ < 0) return;
        unlink(log_name);
        std::vector<std::string> words = {"systemd-socket-activate",
                                          "-l",
                                          "127.0.0.1:" + std::to_string(port_),
                                          "-a",
                                          "--inetd",
                                          APPFORM_PATH};
        words.insert(words.end(), appform_arguments.begin(), appform_arguments.end());
        listener_ = fork();
        if (listener_ == 0) {
            dup2(log_file_, STDERR_FILENO);
            if (in_child) in_child();
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        log_.clear();
        for (int wait = 0; wait < 50 && log_.find("Listening on") == std::string::npos; ++wait) {
            read_log(100);
        }
        listening_ = log_.find("Listening on") != std::string::npos;
        if (!listening_) {
            kill(listener_, SIGKILL);
            waitpid(listener_, nullptr, 0);
            close(log_file_);
            listener_ = log_file_ = -1;
        }
    }
}

SocketActivation::~SocketActivation() {
    if (listener_ > 0) {
        kill(listener_, SIGTERM);
        waitpid(listener_, nullptr, 0);
    }
    if (log_file_ >= 0) close(log_file_);
}

void SocketActivation::read_log(int timeout_ms) {
    char buffer[4096];
    bool grew = false;
    for (;;) {
        // pread leaves the file offset alone. The listener shares that offset through fork, so a
        // plain read would move the place where it writes next.
        const ssize_t count =
            pread(log_file_, buffer, sizeof buffer, static_cast<off_t>(log_.size()));
        if (count <= 0) break;
        log_.append(buffer, static_cast<size_t>(count));
        grew = true;
    }
    if (!grew) usleep(static_cast<useconds_t>(std::min(timeout_ms, 10)) * 1000);
}

std::vector<pid_t> SocketActivation::running_children() const {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in brackets may itself hold spaces and brackets, so the last one counts: "812
        // (a) b) S 640" gives state S and parent 640. A process gone in the meantime leaves the
        // line empty and is skipped.
        const std::size_t after_name = line.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields(line.substr(after_name + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == listener_ && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

// Counts from the listener's start, not from the last call: after two connections, a wait for a
// third needs a count of 3. When time runs out, the codes found so far come back, so the caller
// must check how many there are.
std::vector<int> SocketActivation::wait_for_children(std::size_t count,
                                                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    static const std::string marker = "died with code ";
    std::vector<int> codes;
    for (;;) {
        read_log(0);  // what the log holds by now, without waiting
        codes.clear();
        for (std::size_t at = log_.find(marker); at != std::string::npos;
             at = log_.find(marker, at + 1)) {
            codes.push_back(std::atoi(log_.c_str() + at + marker.size()));
        }
        if (codes.size() >= count || std::chrono::steady_clock::now() > deadline) return codes;
        read_log(10);
    }
}
