// The POSIX host's terminal: /dev/tty, or the descriptors of a caller's
// connection (a socket, a pipe, a pty that is not the controlling one),
// without blocking and in raw mode where it is a tty; the idle and time
// limits; the waits for keys and events; and the way back to the modes and
// flags the terminal had.
//
// Raw mode is entered in open_terminal and, after the program was stopped
// and continued, in resume_raw_mode; it is left in restore_terminal, or by
// a signal handler through restore_terminal_from_handler. Nothing else
// changes the terminal's modes.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "console/terminal_type.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"

constinit PosixTerminal posix_terminal{};

namespace {

// The bytes a caller's line may still bring, where it is bounded; zero at
// the start, so it stays out of the program's data.
struct InputBudget {
    bool bounded;
    unsigned long left;
};
constinit InputBudget input_budget{};

// Bytes that reset the colours to the terminal's own; sent at every end.
constexpr char attribute_reset[] = "\x1b[0m";
// How long a signal handler waits for a stalled terminal to take the reset.
constexpr long handler_write_limit_ms = 300;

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
    return terminal_type != nullptr &&
           terminal_quirks(terminal_type, strlen(terminal_type)).cannot_move_cursor;
}

// GNU screen and tmux among those that do not, or a caller's socket,
// which has no TERM of its own, have their blanks written out.
bool terminal_erases_in_colour() {
    const char* terminal_type = getenv("TERM");
    return terminal_type != nullptr &&
           terminal_type_erases_in_colour(terminal_type, strlen(terminal_type));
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

// The descriptors' own flags, given back as found: a shell that shares
// them must not be left with them non-blocking.
void give_back_flags() {
    if (posix_terminal.owned) return;
    if (posix_terminal.input_flags >= 0)
        fcntl(posix_terminal.descriptor, F_SETFL, posix_terminal.input_flags);
    if (posix_terminal.output_flags >= 0 && posix_terminal.output != posix_terminal.descriptor) {
        fcntl(posix_terminal.output, F_SETFL, posix_terminal.output_flags);
    }
}

// A caller's keys and their echo go out at once: an interactive line must
// not wait for Nagle's algorithm to gather more.
void without_delay(int descriptor) {
    const int on = 1;
    // Fails on a pipe or a local socket, where there is no delay to lift.
    (void)setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int without_blocking(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

// Async-signal-safe: what the caller is told at the end, where anyone is
// still there to be told. Bounded in time: the line may be stalled.
void write_farewell() {
    if (posix_terminal.farewell_length == 0 || posix_terminal.reason == HangUpReason::closed) {
        return;
    }
    const int output = posix_terminal.output;
    if (posix_terminal.reason == HangUpReason::idle) {
        write_within_limit(output, posix_terminal.idle_words, posix_terminal.idle_words_length);
    } else if (posix_terminal.reason == HangUpReason::time_limit) {
        write_within_limit(output, posix_terminal.time_words, posix_terminal.time_words_length);
    } else {
        write_within_limit(output, posix_terminal.farewell, posix_terminal.farewell_length);
    }
}

void hang_up(HangUpReason reason) {
    if (!posix_terminal.gone) posix_terminal.reason = reason;
    posix_terminal.gone = 1;
}

// The time left before a limit ends the run, and which one: -1 for none.
long time_left_ms(HangUpReason* which) {
    bool limited = false;
    long left = 0;
    if (posix_terminal.idle_ms > 0) {
        left = posix_terminal.idle_ms - milliseconds_since(posix_terminal.last_input);
        limited = true;
        *which = HangUpReason::idle;
    }
    if (posix_terminal.deadline_ms > 0) {
        const long to_deadline =
            posix_terminal.deadline_ms - milliseconds_since(posix_terminal.started);
        if (!limited || to_deadline < left) {
            left = to_deadline;
            limited = true;
            *which = HangUpReason::time_limit;
        }
    }
    if (!limited) return -1;
    return left < 0 ? 0 : left;  // a limit already passed leaves no time at all
}

}  // namespace

long milliseconds_since(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

bool terminal_in_foreground() {
    const pid_t foreground = tcgetpgrp(posix_terminal.descriptor);
    return foreground < 0 || foreground == getpgrp();
}

void restore_terminal_from_handler() {
    if (posix_terminal.descriptor < 0) return;
    const int saved_errno = errno;
    if (!posix_terminal.is_tty) {
        write_within_limit(posix_terminal.output, attribute_reset, sizeof attribute_reset - 1);
        write_farewell();
        give_back_flags();
    } else if (posix_terminal.raw && terminal_in_foreground()) {
        write_within_limit(posix_terminal.output, attribute_reset, sizeof attribute_reset - 1);
        write_farewell();
        tcsetattr(posix_terminal.descriptor, TCSANOW, &posix_terminal.modes_to_give_back);
        posix_terminal.raw = 0;
        give_back_flags();
    }
    errno = saved_errno;
}

void resume_raw_mode() {
    if (posix_terminal.descriptor < 0 || !posix_terminal.is_tty || !terminal_in_foreground())
        return;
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

void write_terminal_pieces(struct iovec* pieces, int count) {
    while (count > 0 && pieces->iov_len == 0) {
        ++pieces;
        --count;
    }
    while (count > 0 && !posix_terminal.gone) {
        const ssize_t written = writev(posix_terminal.output, pieces, count);
        if (written > 0) {
            // What went out may end inside a piece: the rest of it is next.
            size_t taken = static_cast<size_t>(written);
            while (count > 0 && taken >= pieces->iov_len) {
                taken -= pieces->iov_len;
                ++pieces;
                --count;
            }
            if (count > 0) {
                pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + taken;
                pieces->iov_len -= taken;
            }
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) {
            hang_up(HangUpReason::closed);  // EPIPE, ECONNRESET, EIO: the line is dead
            return;
        }
        // A caller that stops reading must not hold the run for ever.
        struct pollfd writable = {posix_terminal.output, POLLOUT, 0};
        const int waited =
            posix_terminal.idle_ms > 0 ? static_cast<int>(posix_terminal.idle_ms) : -1;
        const int ready = poll(&writable, 1, waited);
        if (ready == 0) hang_up(HangUpReason::idle);
        if (ready > 0 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (writable.revents & POLLOUT) == 0) {
            hang_up(HangUpReason::closed);
        }
    }
}

void write_terminal_bytes(const uint8_t* bytes, size_t count) {
    struct iovec whole = {const_cast<uint8_t*>(bytes), count};
    write_terminal_pieces(&whole, 1);
}

TerminalOpen start_terminal(int input, int output, bool owned, TerminalTraits* keys,
                            int* error_number) {
    struct termios modes;
    const bool tty = isatty(input) && tcgetattr(input, &modes) == 0;
    if (pipe2(posix_terminal.event_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        posix_terminal.event_pipe[0] = posix_terminal.event_pipe[1] = -1;
        return refused(errno, error_number);
    }
    *keys = tty ? TerminalTraits{key_setting(modes, VERASE), key_setting(modes, VINTR)}
                : TerminalTraits{127, 3};  // what a caller's Backspace and Ctrl-C send
    // A TERM describes a terminal the program is on, not a caller's socket.
    keys->erases_in_colour = tty && terminal_erases_in_colour();

    const sigset_t previous = block_all_signals();
    posix_terminal.descriptor = input;
    posix_terminal.output = output;
    posix_terminal.is_tty = tty;
    posix_terminal.owned = owned;
    posix_terminal.gone = 0;
    clock_gettime(CLOCK_MONOTONIC, &posix_terminal.started);
    posix_terminal.last_input = posix_terminal.started;
    // Without blocking, so that a signal handler's last write can give up
    // on a stalled terminal; the program's own writes wait in poll.
    posix_terminal.input_flags = owned ? -1 : without_blocking(input);
    if (!tty) without_delay(output);
    posix_terminal.output_flags = owned || output == input ? -1 : without_blocking(output);
    bool made_raw = true;
    int saved = 0;
    if (tty) {
        posix_terminal.modes_to_give_back = modes;
        posix_terminal.raw_modes = raw_modes_from(modes);
        posix_terminal.raw = 1;
        // TCSANOW, not TCSAFLUSH: keys typed ahead stay to be read.
        made_raw = set_modes(input, posix_terminal.raw_modes) == 0;
        saved = errno;
        if (!made_raw) posix_terminal.raw = 0;
    }
    if (!made_raw) {
        give_back_flags();
        posix_terminal.descriptor = posix_terminal.output = -1;
    }
    unblock_signals(previous);
    if (!made_raw) {
        close_event_pipe();
        *error_number = saved;
        return TerminalOpen::failed;
    }
    return TerminalOpen::opened;
}

TerminalOpen posix_open_terminal(void*, TerminalTraits* keys, int* error_number) {
    *error_number = 0;
    if (terminal_cannot_move_cursor()) return TerminalOpen::no_terminal;
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (terminal < 0) return refused(errno, error_number);
    if (!isatty(terminal)) {
        close(terminal);
        return refused(ENOTTY, error_number);
    }
    const TerminalOpen opened = start_terminal(terminal, terminal, true, keys, error_number);
    if (opened != TerminalOpen::opened) close(terminal);
    return opened;
}

TerminalWait posix_wait_for_input(void*, int timeout_ms) {
    if (posix_terminal.gone) return TerminalWait::hung_up;
    struct pollfd watched[2] = {{posix_terminal.descriptor, POLLIN, 0},
                                {posix_terminal.event_pipe[0], POLLIN, 0}};
    for (;;) {
        HangUpReason limit = HangUpReason::none;
        const long left = time_left_ms(&limit);
        if (left == 0) {
            hang_up(limit);
            return TerminalWait::hung_up;
        }
        const bool limit_first = left > 0 && (timeout_ms < 0 || left < timeout_ms);
        const int ready = poll(watched, 2, limit_first ? static_cast<int>(left) : timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a handler cut the wait short: its byte waits
            return TerminalWait::hung_up;
        }
        if (ready == 0 && limit_first) continue;  // the limit is looked at again
        if (ready == 0) return TerminalWait::timed_out;
        if ((watched[1].revents & POLLIN) != 0 && take_events()) return TerminalWait::resized;
        if ((watched[0].revents & POLLIN) != 0) return TerminalWait::input;
        if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return TerminalWait::hung_up;
        }
    }
}

TerminalSize posix_terminal_size(void*) {
    struct winsize size;
    if (!posix_terminal.is_tty || ioctl(posix_terminal.descriptor, TIOCGWINSZ, &size) != 0) {
        return {0, 0};
    }
    return {size.ws_col, size.ws_row};
}

void posix_set_limits(long idle_ms, long deadline_ms) {
    posix_terminal.idle_ms = idle_ms;
    posix_terminal.deadline_ms = deadline_ms;
}

void posix_set_input_budget(unsigned long bytes) {
    input_budget.bounded = bytes > 0;
    input_budget.left = bytes;
}

void posix_set_farewell(FarewellText below, FarewellText idle_words, FarewellText time_words) {
    // A signal handler may say them at any moment: never half set.
    const sigset_t previous = block_all_signals();
    const auto copy = [](FarewellText text, char* into, size_t capacity, size_t* length) {
        *length = text.length < capacity ? text.length : capacity;
        memcpy(into, text.bytes, *length);
    };
    copy(below, posix_terminal.farewell, sizeof posix_terminal.farewell,
         &posix_terminal.farewell_length);
    copy(idle_words, posix_terminal.idle_words, sizeof posix_terminal.idle_words,
         &posix_terminal.idle_words_length);
    copy(time_words, posix_terminal.time_words, sizeof posix_terminal.time_words,
         &posix_terminal.time_words_length);
    unblock_signals(previous);
}

void posix_key_came() {
    clock_gettime(CLOCK_MONOTONIC, &posix_terminal.last_input);
}

size_t posix_read_input(void*, uint8_t* buffer, size_t capacity) {
    const size_t count = posix_read_bytes(buffer, capacity);
    if (count > 0) posix_key_came();
    return count;
}

size_t posix_read_bytes(uint8_t* buffer, size_t capacity) {
    if (posix_terminal.gone) return 0;
    for (;;) {
        const ssize_t count = read(posix_terminal.descriptor, buffer, capacity);
        if (count > 0 && input_budget.bounded) {
            if (static_cast<unsigned long>(count) > input_budget.left) {
                hang_up(HangUpReason::input_limit);
                return 0;
            }
            input_budget.left -= static_cast<unsigned long>(count);
        }
        if (count > 0) return static_cast<size_t>(count);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return 0;
        // End of file, EIO or a reset connection: the terminal hung up.
        hang_up(HangUpReason::closed);
        return 0;
    }
}

void posix_discard_input(void*) {
    if (posix_terminal.descriptor < 0) return;
    if (posix_terminal.is_tty) {
        if (terminal_in_foreground()) tcflush(posix_terminal.descriptor, TCIFLUSH);
        return;
    }
    // A connection has no queue to flush: what has arrived is read and dropped.
    uint8_t dropped[512];
    for (int batch = 0; batch < 64; ++batch) {
        const ssize_t count = read(posix_terminal.descriptor, dropped, sizeof dropped);
        if (count <= 0) break;
    }
}

void posix_write_terminal(void*, const uint8_t* bytes, size_t count) {
    write_terminal_bytes(bytes, count);
}

void posix_restore_terminal(void*) {
    if (posix_terminal.descriptor < 0) return;
    // The reset is written with the signals open, so a break signal can
    // still end a run whose terminal takes no more output.
    if (posix_terminal.raw || !posix_terminal.is_tty) {
        if (!posix_terminal.gone) {
            // The reset and a caller's farewell go out together.
            struct iovec last[2] = {
                {const_cast<char*>(attribute_reset), sizeof attribute_reset - 1},
                {posix_terminal.farewell, posix_terminal.farewell_length}};
            write_terminal_pieces(last, 2);
        } else {
            // A limit closed the line: its words, within a short time.
            write_within_limit(posix_terminal.output, attribute_reset, sizeof attribute_reset - 1);
            write_farewell();
        }
    }
    const sigset_t previous = block_all_signals();
    if (posix_terminal.raw && terminal_in_foreground()) {
        set_modes(posix_terminal.descriptor, posix_terminal.modes_to_give_back);
    }
    posix_terminal.raw = 0;
    give_back_flags();
    const int terminal = posix_terminal.owned ? posix_terminal.descriptor : -1;
    posix_terminal.descriptor = posix_terminal.output = -1;
    close_event_pipe();
    unblock_signals(previous);
    if (terminal >= 0) close(terminal);
}
