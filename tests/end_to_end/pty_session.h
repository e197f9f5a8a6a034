// The real program on a pseudo-terminal, its screen read through libvterm.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vterm_screen.h"

struct SessionOptions {
    std::string program = APPFORM_PATH;
    std::vector<std::string> arguments;  // after the program's name
    std::string directory;               // the run's current directory; empty: a new one
    std::string typed_before_start;      // keys that wait in the terminal before it starts
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    int rows = 25;
    int columns = 80;
    std::function<void()> in_child;  // run in the child just before exec
    // The program runs as a job of a session leader that ignores SIGHUP:
    // in its own foreground process group, so a stop signal stops it, and
    // a hang-up reaches it only through the terminal itself.
    bool behind_session_leader = false;
    // The terminal speaks code page 437: every byte from 128 it receives is
    // shown as that character (the emulator itself reads UTF-8).
    bool terminal_speaks_cp437 = false;
    // Default colours black on white, as a light terminal has them.
    bool light_terminal = false;
    // What the terminal shows before the start, as a shell left it.
    std::string shown_before_start;
};

struct ProcessEnd {
    bool exited = false;
    int status = -1;  // the exit status, or the signal number
    bool signalled = false;
    long peak_resident_kib = 0;
    long cpu_ms = 0;  // user and system time
    long cpu_us = 0;
    long minor_faults = 0;
};

class PtySession {
  public:
    explicit PtySession(SessionOptions options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(std::string_view keys);
    // The process started: the program, or its session leader.
    pid_t pid() const { return child_; }
    // Closes the terminal's far end, as a modem or a network link drops.
    void hang_up();
    // Flow control on the terminal's output, as a stalled link would do.
    void stop_output();
    void resume_output();
    // Sets the terminal's modes, as a shell does while a job is stopped.
    void set_modes(const struct termios& modes);
    bool has_ended() const;
    void signal(int signal_number);
    // The window's new size, for the program and for the emulator.
    void resize(int rows, int columns);

    // Reads what the program sends until the condition holds or the time
    // runs out; returns whether it held.
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool wait_for_cursor(int column, int row);
    bool wait_for_text(int row, int column, std::string_view text);
    // Reads for a while, for output that must not come.
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150));
    // Waits until the program has read every key sent and then sent
    // nothing for the given time.
    bool wait_until_idle(std::chrono::milliseconds quiet);

    ProcessEnd wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(10));

    const EmulatedTerminal& screen() const { return terminal_; }
    const std::string& output() const { return output_; }
    const std::string& directory() const { return directory_; }
    // The terminal's modes as they are now, and as they were before the start.
    struct termios modes() const;
    const struct termios& modes_before() const { return modes_before_; }
    // How many typed bytes wait unread in the terminal: what a shell
    // started next would read.
    int unread_input() const;

  private:
    void pump(int timeout_ms);

    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
    ProcessEnd end_;
    std::string output_;
    std::string directory_;
    bool own_directory_ = false;
    struct termios modes_before_ {};
    bool cp437_ = false;
    EmulatedTerminal terminal_;
};

// The program run with no controlling terminal at all.
struct DetachedRun {
    ProcessEnd end;
    std::string standard_output;
    std::string standard_error;
};
DetachedRun run_without_terminal(const std::vector<std::string>& environment);

bool same_modes(const struct termios& a, const struct termios& b);
// A copy of the program that any user may run, wherever the build lies.
std::string program_for_anyone();
std::string make_temporary_directory();
void remove_directory(const std::string& path);
