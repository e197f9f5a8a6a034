// The POSIX host's terminal: /dev/tty in raw mode, the waits for keys and
// events, and the way back to the modes the terminal had.
//
// Raw mode is entered in open_terminal and, after the program was stopped
// and continued, in resume_raw_mode; it is left in restore_terminal, or by
// a signal handler through restore_terminal_from_handler. Nothing else
// changes the terminal's modes.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "console/host_posix.h"
#include "console/posix_state.h"

PosixTerminal posix_terminal;

namespace {

// Bytes that reset the colours to the terminal's own; sent at every end.
constexpr char attribute_reset[] = "\x1b[0m";
// How long a signal handler waits for a stalled terminal to take the reset.
constexpr long handler_write_limit_ms = 300;

long milliseconds_since(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Async-signal-safe: gives up on what the terminal does not take in time.
void write_within_limit(int descriptor, const char* bytes, size_t count) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return;
        const long left = handler_write_limit_ms - milliseconds_since(start);
        if (left <= 0) return;
        struct pollfd writable = {descriptor, POLLOUT, 0};
        poll(&writable, 1, static_cast<int>(left));
    }
}

int set_modes(int descriptor, const struct termios& modes) {
    int result;
    do {
        result = tcsetattr(descriptor, TCSANOW, &modes);
    } while (result < 0 && errno == EINTR);
    return result;
}

struct termios raw_modes_from(const struct termios& modes) {
    struct termios raw = modes;
    // IXON off so Ctrl-S reaches the line editor instead of stopping the
    // output; ISIG off so the interrupt key is a key; IEXTEN off so no key
    // is taken for the line discipline's own use.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool same_modes(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

int key_setting(const struct termios& modes, int index) {
    const cc_t value = modes.c_cc[index];
    return value == _POSIX_VDISABLE ? no_character : value;
}

bool terminal_cannot_move_cursor() {
    const char* terminal_type = getenv("TERM");
    return terminal_type != nullptr && strcmp(terminal_type, "dumb") == 0;
}

// Errors that mean there is no terminal at all, rather than one the
// system would not let the program use.
bool means_no_terminal(int error_number) {
    return error_number == ENXIO || error_number == ENOENT || error_number == ENODEV ||
           error_number == ENOTTY || error_number == EIO || error_number == EACCES;
}

TerminalOpen refused(int error_number, int* error_out) {
    *error_out = error_number;
    return means_no_terminal(error_number) ? TerminalOpen::no_terminal : TerminalOpen::failed;
}

void close_event_pipe() {
    for (int& end : posix_terminal.event_pipe) {
        const int descriptor = end;
        end = -1;
        if (descriptor >= 0) close(descriptor);
    }
}

// What the handlers left in the pipe; true when a redraw is due.
bool take_events() {
    char events[16];
    bool redraw = false;
    ssize_t count;
    while ((count = read(posix_terminal.event_pipe[0], events, sizeof events)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (events[i] == event_continued) resume_raw_mode();
            redraw = true;
        }
    }
    return redraw;
}

}  // namespace

bool terminal_in_foreground() {
    const pid_t foreground = tcgetpgrp(posix_terminal.descriptor);
    return foreground < 0 || foreground == getpgrp();
}

void restore_terminal_from_handler() {
    if (!posix_terminal.raw || !terminal_in_foreground()) return;
    const int saved_errno = errno;
    write_within_limit(posix_terminal.descriptor, attribute_reset, sizeof attribute_reset - 1);
    tcsetattr(posix_terminal.descriptor, TCSANOW, &posix_terminal.modes_to_give_back);
    posix_terminal.raw = 0;
    errno = saved_errno;
}

void resume_raw_mode() {
    if (posix_terminal.descriptor < 0 || !terminal_in_foreground()) return;
    const sigset_t previous = block_all_signals();
    struct termios now;
    if (tcgetattr(posix_terminal.descriptor, &now) == 0 &&
        !same_modes(now, posix_terminal.raw_modes)) {
        // A shell gave back its own modes while the program was stopped.
        posix_terminal.modes_to_give_back = now;
        posix_terminal.raw_modes = raw_modes_from(now);
    }
    posix_terminal.raw = 1;
    if (set_modes(posix_terminal.descriptor, posix_terminal.raw_modes) < 0) {
        posix_terminal.raw = 0;
    }
    unblock_signals(previous);
}

void write_all(int descriptor, const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(descriptor, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd writable = {descriptor, POLLOUT, 0};
                poll(&writable, 1, -1);
                continue;
            }
            return;  // nothing more can be shown; the run goes on to its end
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
}

TerminalOpen posix_open_terminal(void*, KeySettings* keys, int* error_number) {
    *error_number = 0;
    if (terminal_cannot_move_cursor()) return TerminalOpen::no_terminal;
    // Without blocking, so that a signal handler's last write can give up
    // on a stalled terminal; the program's own writes wait in poll.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (terminal < 0) return refused(errno, error_number);
    struct termios modes;
    if (tcgetattr(terminal, &modes) < 0) {
        const int saved = errno;
        close(terminal);
        return refused(saved, error_number);
    }
    if (pipe2(posix_terminal.event_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        const int saved = errno;
        posix_terminal.event_pipe[0] = posix_terminal.event_pipe[1] = -1;
        close(terminal);
        return refused(saved, error_number);
    }
    keys->erase_character = key_setting(modes, VERASE);
    keys->interrupt_character = key_setting(modes, VINTR);

    const sigset_t previous = block_all_signals();
    posix_terminal.descriptor = terminal;
    posix_terminal.modes_to_give_back = modes;
    posix_terminal.raw_modes = raw_modes_from(modes);
    posix_terminal.gone = 0;
    posix_terminal.raw = 1;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay to be read.
    const bool made_raw = set_modes(terminal, posix_terminal.raw_modes) == 0;
    const int saved = errno;
    if (!made_raw) {
        posix_terminal.raw = 0;
        posix_terminal.descriptor = -1;
    }
    unblock_signals(previous);
    if (!made_raw) {
        close(terminal);
        close_event_pipe();
        *error_number = saved;
        return TerminalOpen::failed;
    }
    return TerminalOpen::opened;
}

TerminalWait posix_wait_for_input(void*, int timeout_ms) {
    if (posix_terminal.gone) return TerminalWait::hung_up;
    struct pollfd watched[2] = {{posix_terminal.descriptor, POLLIN, 0},
                                {posix_terminal.event_pipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a handler cut the wait short: its byte waits
            return TerminalWait::hung_up;
        }
        if (ready == 0) return TerminalWait::timed_out;
        if ((watched[1].revents & POLLIN) != 0 && take_events()) return TerminalWait::resized;
        if ((watched[0].revents & POLLIN) != 0) return TerminalWait::input;
        if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return TerminalWait::hung_up;
        }
    }
}

size_t posix_read_input(void*, uint8_t* buffer, size_t capacity) {
    if (posix_terminal.gone) return 0;
    for (;;) {
        const ssize_t count = read(posix_terminal.descriptor, buffer, capacity);
        if (count > 0) return static_cast<size_t>(count);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return 0;
        // End of file or EIO: the terminal hung up.
        posix_terminal.gone = 1;
        return 0;
    }
}

void posix_discard_input(void*) {
    if (posix_terminal.descriptor >= 0 && terminal_in_foreground()) {
        tcflush(posix_terminal.descriptor, TCIFLUSH);
    }
}

void posix_write_terminal(void*, const uint8_t* bytes, size_t count) {
    write_all(posix_terminal.descriptor, bytes, count);
}

void posix_restore_terminal(void*) {
    if (posix_terminal.descriptor < 0) return;
    // The reset is written with the signals open, so a break signal can
    // still end a run whose terminal takes no more output.
    if (posix_terminal.raw) {
        write_all(posix_terminal.descriptor, attribute_reset, sizeof attribute_reset - 1);
    }
    const sigset_t previous = block_all_signals();
    if (posix_terminal.raw && terminal_in_foreground()) {
        set_modes(posix_terminal.descriptor, posix_terminal.modes_to_give_back);
    }
    posix_terminal.raw = 0;
    const int terminal = posix_terminal.descriptor;
    posix_terminal.descriptor = -1;
    close_event_pipe();
    unblock_signals(previous);
    close(terminal);
}
