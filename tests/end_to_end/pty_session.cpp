/*
 * Runs a program as a child on a pseudo-terminal and lets a test type to it, watch its screen and
 * learn how it ended. The parent keeps both ends of the terminal: keys and output pass through the
 * master, while modes and unread input are looked up on the slave. Output is read only inside
 * pump, which adds it to the raw record and feeds the emulator, so the waiting methods work by
 * calling pump until their condition or deadline. A second, simpler path runs the program on pipes
 * with no terminal. Both paths fork, set the child up, and turn its wait status into a ProcessEnd.
 */
#include "tests/end_to_end/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <stdexcept>

#include "console/cp437.h"

namespace {

// The pointers borrow the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged until execve. The closing null is how execve finds the end of the list.
std::vector<char*> as_argv(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// An exit with 255 gives exited and status 255; a death by SIGKILL gives signalled and status 9.
// Any other status leaves both flags false and status -1.
ProcessEnd decode_status(int status) {
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signalled = true;
        end.status = WTERMSIG(status);
    }
    return end;
}

// Forks: the child returns to run the program, in a process group of its
// own in the foreground, as a shell starts a job. The leader ignores
// SIGHUP, waits for the program, and ends as it ended, so its own exit
// sends no hang-up.
void stay_as_session_leader() {
    const pid_t program = fork();
    if (program == 0) {
        sigset_t quiet, previous;
        sigemptyset(&quiet);
        // Once setpgid has moved the child to a new group, it is in the background, and tcsetpgrp
        // from there would raise SIGTTOU and stop it. The old mask is put back afterwards because
        // a signal mask survives exec.
        sigaddset(&quiet, SIGTTOU);
        sigprocmask(SIG_BLOCK, &quiet, &previous);
        if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpid()) != 0) _exit(123);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return;
    }
    signal(SIGHUP, SIG_IGN);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        // The default action has to be restored first: SIGHUP is ignored here, so raising it would
        // otherwise not end the leader.
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

std::string program_for_anyone() {
    static std::string copy;
    if (!copy.empty()) return copy;
    const std::string directory = make_temporary_directory();
    // mkdtemp makes the directory with mode 0700, which other users cannot enter. This widens it
    // to 0755.
    std::filesystem::permissions(directory, std::filesystem::perms::all &
                                                ~std::filesystem::perms::group_write &
                                                ~std::filesystem::perms::others_write);
    copy = directory + "/appform";
    std::filesystem::copy_file(APPFORM_PATH, copy);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    return copy;
}

std::string make_temporary_directory() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/appform-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return made;
}

void remove_directory(const std::string& path) {
    std::error_code ignored;
    // A test may have taken away the owner's write permission, without which the entries could not
    // be deleted. Errors are ignored, so a directory that is already gone does no harm.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

bool same_modes(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

PtySession::PtySession(SessionOptions options)
    : cp437_(options.terminal_speaks_cp437),
      terminal_(options.rows, options.columns, options.light_terminal) {
    terminal_.feed(options.shown_before_start);
    if (options.directory.empty()) {
        directory_ = make_temporary_directory();
        own_directory_ = true;
    } else {
        directory_ = options.directory;
    }
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) {
        throw std::runtime_error("openpty failed");
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Never block on a terminal that nobody reads any more.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Taken while the child does not exist yet, so nothing the program sets can slip into the
    // modes compared later.
    tcgetattr(slave_, &modes_before_);

    // This pipe holds the child back: it blocks on a one-byte read until the parent has typed the
    // early keys and written that byte.
    int start_pipe[2];
    if (pipe(start_pipe) < 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = {options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment = options.environment;
    child_ = fork();
    if (child_ == 0) {
        // With its own copy of the write end closed, the child sees end of file if the parent goes
        // away, and leaves with 122 instead of waiting for ever. The codes 120 to 123 and 127 tell
        // the failing setup steps apart.
        close(start_pipe[1]);
        close(master_);
        if (login_tty(slave_) < 0) _exit(120);
        if (chdir(directory_.c_str()) < 0) _exit(121);
        char go;
        if (read(start_pipe[0], &go, 1) != 1) _exit(122);
        close(start_pipe[0]);
        // The program starts with only its three standard streams, whatever
        // the test runner left open.
        close_range(3, ~0U, 0);
        // Returns only in the new inner process, which goes on to exec. The parent's child_
        // remains the leader, so signals and the final wait go to the leader.
        if (options.behind_session_leader) stay_as_session_leader();
        // Runs after the other descriptors are closed and the directory is entered, so a
        // descriptor limit set here counts just the three standard streams.
        if (options.in_child) options.in_child();
        std::vector<char*> argv = as_argv(arguments);
        std::vector<char*> envp = as_argv(environment);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(start_pipe[0]);
    if (!options.typed_before_start.empty()) {
        send(options.typed_before_start);
        // Let the line discipline take the keys before the program starts.
        usleep(100 * 1000);
        pump(0);
    }
    const char go = 1;
    if (write(start_pipe[1], &go, 1) != 1) throw std::runtime_error("could not start");
    close(start_pipe[1]);
}

// A child not yet collected is killed and reaped first, so that it no longer runs in the directory
// when that is removed. A directory passed in by the caller is left in place.
PtySession::~PtySession() {
    if (!ended_ && child_ > 0) {
        kill(child_, SIGKILL);
        int status;
        waitpid(child_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (own_directory_) remove_directory(directory_);
}

void PtySession::send(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t written = write(master_, keys.data(), keys.size());
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                if (has_ended()) return;  // nobody will read the rest
                // A full terminal may mean the program is itself blocked on output nobody has
                // read. Reading here lets it go on and take more keys; waiting without reading
                // could leave both sides stuck.
                pump(10);
                continue;
            }
            return;
        }
        keys.remove_prefix(static_cast<size_t>(written));
    }
}

bool PtySession::has_ended() const {
    if (ended_) return true;
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected by wait_for_end, which still needs its status
    // and usage. With WNOHANG waitid also returns 0 for a running child, so the zeroed si_pid is
    // what tells the two apart.
    return waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child_;
}

void PtySession::hang_up() {
    if (master_ >= 0) close(master_);
    // The -1 keeps the destructor from closing the descriptor twice and makes pump merely sleep.
    master_ = -1;
}

void PtySession::stop_output() {
    tcflow(slave_, TCOOFF);
}

void PtySession::resume_output() {
    tcflow(slave_, TCOON);
}

void PtySession::set_modes(const struct termios& modes) {
    tcsetattr(slave_, TCSANOW, &modes);
}

void PtySession::signal(int signal_number) {
    kill(child_, signal_number);
}

void PtySession::resize(int rows, int columns) {
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    pump(0);  // what was sent for the old size is shown at it
    terminal_.resize(rows, columns);
    // The kernel answers this with SIGWINCH to the foreground group, so the emulator must already
    // have its new size when the repaint arrives.
    ioctl(master_, TIOCSWINSZ, &size);
}

// Does at most one read. Without a master it sleeps for the timeout, so the loops that call it do
// not spin.
void PtySession::pump(int timeout_ms) {
    if (master_ < 0) {
        usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return;
    }
    struct pollfd readable = {master_, POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count > 0) {
        const std::string_view bytes(buffer, static_cast<size_t>(count));
        output_.append(bytes);
        // output_ keeps the bytes exactly as sent; only the emulator's copy is converted.
        terminal_.feed(cp437_ ? cp437_as_utf8(bytes) : std::string(bytes));
        // A real terminal answers what it is asked, as the cursor position.
        const std::string replies = terminal_.take_replies();
        if (!replies.empty()) send(replies);
    }
}

bool PtySession::wait_until(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is checked at least once even with a zero
    // limit, and again after the last read.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(20);
    }
    return true;
}

bool PtySession::wait_for_cursor(int column, int row) {
    return wait_until(
        [&] { return terminal_.cursor_column() == column && terminal_.cursor_row() == row; });
}

bool PtySession::wait_for_text(int row, int column, std::string_view text) {
    return wait_until([&] {
        // The last column is inclusive: five characters at column 10 span 10 to 14.
        return terminal_.text(row, column, column + static_cast<int>(text.size()) - 1) == text;
    });
}

void PtySession::settle(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline)
        pump(10);
}

bool PtySession::wait_until_idle(std::chrono::milliseconds quiet) {
    if (!wait_until([&] { return unread_input() == 0 || has_ended(); })) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t seen = output_.size();
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quiet_since < quiet) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(5);
        // New output or unread keys restart the quiet period. With 200 ms asked and output at 150
        // ms, the earliest return is at 350 ms. The ten-second deadline stops a program that never
        // falls silent.
        if (output_.size() != seen || unread_input() > 0) {
            seen = output_.size();
            quiet_since = std::chrono::steady_clock::now();
        }
    }
    return true;
}

ProcessEnd PtySession::wait_for_end(std::chrono::milliseconds limit) {
    if (ended_) return end_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status;
        struct rusage usage {};
        // This reaps the child, so the result is cached in end_ for later calls. ended_ is set
        // before the last reads because pump may call send, whose has_ended could no longer find
        // the process.
        const pid_t done = wait4(child_, &status, WNOHANG, &usage);
        if (done == child_) {
            ended_ = true;
            end_ = decode_status(status);
            end_.peak_resident_kib = usage.ru_maxrss;
            // One second and 250000 microseconds make 1250000, and so 1250 ms.
            end_.cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
            end_.cpu_ms = end_.cpu_us / 1000;
            end_.minor_faults = usage.ru_minflt;
            // What the program sent last is still in the terminal.
            for (int i = 0; i < 5; ++i)
                pump(10);
            return end_;
        }
        // A timeout gives a blank ProcessEnd with neither flag set. The child is left running and
        // can be waited for again.
        if (std::chrono::steady_clock::now() > deadline) return ProcessEnd{};
        pump(10);
    }
}

int PtySession::unread_input() const {
    int waiting = -1;
    ioctl(slave_, FIONREAD, &waiting);
    return waiting;
}

struct termios PtySession::modes() const {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now;
}

DetachedRun run_without_terminal(const std::vector<std::string>& environment) {
    int output_pipe[2], error_pipe[2];
    if (pipe(output_pipe) < 0 || pipe(error_pipe) < 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = {APPFORM_PATH};
    std::vector<std::string> env = environment;
    const std::string directory = make_temporary_directory();
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(output_pipe[1], 1);
        dup2(error_pipe[1], 2);
        close(output_pipe[0]);
        close(error_pipe[0]);
        if (chdir(directory.c_str()) < 0) _exit(121);
        close_range(3, ~0U, 0);
        std::vector<char*> argv = as_argv(arguments);
        std::vector<char*> envp = as_argv(env);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end open, the reads in drain would never meet end of file.
    close(output_pipe[1]);
    close(error_pipe[1]);
    DetachedRun run;
    auto drain = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof buffer)) > 0) {
            into.append(buffer, static_cast<size_t>(count));
        }
        close(fd);
    };
    drain(output_pipe[0], run.standard_output);
    drain(error_pipe[0], run.standard_error);
    int status;
    waitpid(child, &status, 0);
    run.end = decode_status(status);
    std::error_code ignored;
    // The marker goes into standard_error, so a test that compares that text also notices stray
    // files.
    if (!std::filesystem::is_empty(directory, ignored)) run.standard_error += "[files left behind]";
    remove_directory(directory);
    return run;
}
