// appform on one end of a socket pair, for the caller tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

// appform on one end of a socket pair, as a board or inetd starts it: the
// socket as descriptor 3 (a board's handed-over socket) or as standard
// input and output. The test is the board's, or the caller's, side.
struct SocketRun {
    pid_t program = -1;
    int far_side = -1;
    std::string received;

    SocketRun(std::vector<std::string> arguments, bool on_standard_io, bool small_buffers = false,
              const std::function<void()>& in_child = {},
              std::vector<std::string> environment = {"TERM=xterm"}) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        if (small_buffers) {
            const int smallest = 1;  // the system rounds it up to its least
            setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
            setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
        }
        far_side = pair[0];
        arguments.insert(arguments.begin(), APPFORM_PATH);
        program = fork();
        if (program == 0) {
            const int null_device = open("/dev/null", O_RDWR);
            dup2(on_standard_io ? pair[1] : null_device, 0);
            dup2(on_standard_io ? pair[1] : null_device, 1);
            if (!on_standard_io) dup2(pair[1], 3);  // without close-on-exec: inherited
            setsid();  // no controlling terminal, as under a board or inetd
            std::vector<char*> argv;
            for (std::string& word : arguments)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& variable : environment)
                envp.push_back(variable.data());
            envp.push_back(nullptr);
            if (in_child) in_child();
            execve(APPFORM_PATH, argv.data(), envp.data());
            _exit(127);
        }
        close(pair[1]);
    }
    ~SocketRun() {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        close(far_side);
    }
    // Reads what comes until the text has come, or the time is up.
    bool read_until(const std::string& text, int limit_ms = 5000) {
        for (int waited = 0; waited < limit_ms; waited += 20) {
            if (received.find(text) != std::string::npos) return true;
            pollfd readable = {far_side, POLLIN, 0};
            if (poll(&readable, 1, 20) > 0) {
                char buffer[8192];
                const ssize_t count = read(far_side, buffer, sizeof buffer);
                if (count <= 0) return received.find(text) != std::string::npos;
                received.append(buffer, static_cast<size_t>(count));
            }
        }
        return received.find(text) != std::string::npos;
    }
    void send(const std::string& bytes) {
        [[maybe_unused]] const ssize_t sent = write(far_side, bytes.data(), bytes.size());
    }
    // The exit status, or 1000 and the signal.
    int status() {
        int status = 0;
        waitpid(program, &status, 0);
        program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
};
