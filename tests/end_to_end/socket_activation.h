// systemd-socket-activate on a free loopback port, starting one real
// appform for each connection with the connection on its standard input
// and output, as systemd (Accept=yes) or inetd would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class SocketActivation {
  public:
    // in_child runs in the listener's process before it starts: a mount
    // namespace of its own, say, which every run it starts shares.
    explicit SocketActivation(const std::vector<std::string>& appform_arguments,
                              const std::function<void()>& in_child = {});
    ~SocketActivation();
    SocketActivation(const SocketActivation&) = delete;
    SocketActivation& operator=(const SocketActivation&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }
    // Waits until the listener has seen the given number of its children
    // end, and gives their exit codes, in order ("died with code N").
    std::vector<int> wait_for_children(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    const std::string& log() const { return log_; }
    // The programs the listener started that have not ended yet.
    std::vector<pid_t> running_children() const;

  private:
    void read_log(int timeout_ms);

    pid_t listener_ = -1;
    int log_file_ = -1;  // a file, not a pipe: a pipe nobody drains stops the listener
    int port_ = 0;
    bool listening_ = false;
    std::string log_;
};

// A connected loopback socket to the listener.
int connect_to(int port);
