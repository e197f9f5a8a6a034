// The POSIX host: the only file that touches termios, the tty, signals,
// POSIX file calls and errno.
//
// The terminal's modes are saved once, when raw mode is set, and put back
// by restore_terminal, or by a signal handler. The handlers use only data
// prepared here in advance and only write, tcsetattr, tcflush and _exit (or
// re-raising), so the terminal is restored whatever ends the run:
//   SIGINT, SIGTERM, SIGHUP, SIGQUIT   restore, discard waiting keys, status 255
//   SIGFPE                             restore, run-time error 200, status 200
//   SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS
//                                      restore, then the signal's default action
//   SIGWINCH                           one byte into a pipe; the redraw is done
//                                      by the program, never in the handler
//   SIGPIPE, SIGXFSZ                   ignored, so a failed write is a code
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/host.h"
#include "console/run_time_error.h"

extern "C" const char __executable_start;  // provided by the linker

namespace {

// Bytes that reset the colours to the terminal's own; sent at every end.
constexpr char attribute_reset[] = "\x1b[0m";

struct PosixState {
    int terminal = -1;
    struct termios terminal_modes_found;
    volatile sig_atomic_t terminal_raw = 0;
    int resize_pipe[2] = {-1, -1};
};

PosixState state;

constexpr int break_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

void write_all(int fd, const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd wait_writable = {fd, POLLOUT, 0};
                poll(&wait_writable, 1, 100);
                continue;
            }
            return;  // nothing more can be shown; the run goes on to its end
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
}

// Async-signal-safe: uses only what was prepared when raw mode was set.
void emergency_restore() {
    if (state.terminal_raw) {
        const int saved_errno = errno;
        write_all(state.terminal, attribute_reset, sizeof attribute_reset - 1);
        tcsetattr(state.terminal, TCSANOW, &state.terminal_modes_found);
        state.terminal_raw = 0;
        errno = saved_errno;
    }
}

void on_break_signal(int) {
    emergency_restore();
    // Keys still waiting must not fall through to the shell as a command.
    if (state.terminal >= 0) tcflush(state.terminal, TCIFLUSH);
    _exit(255);
}

void on_arithmetic_fault(int, siginfo_t* info, void*) {
    emergency_restore();
    // The faulting place as an offset into the program, when the kernel
    // gave one; a fault sent by another process has no place.
    uintptr_t offset = 0;
    if (info != nullptr && info->si_code > 0) {
        offset = reinterpret_cast<uintptr_t>(info->si_addr) -
                 reinterpret_cast<uintptr_t>(&__executable_start);
    }
    const ErrorLocation location = {static_cast<uint16_t>(offset >> 16),
                                    static_cast<uint16_t>(offset & 0xFFFF)};
    RunTimeErrorReport report = format_run_time_error(200, location);
    write_all(STDOUT_FILENO, report.text, report.length);
    _exit(200);
}

void on_crash_signal(int signal_number) {
    emergency_restore();
    // SA_RESETHAND put back the default action; it takes effect on return.
    raise(signal_number);
}

void on_resize(int) {
    const int saved_errno = errno;
    const char signal_byte = 1;
    [[maybe_unused]] ssize_t ignored = write(state.resize_pipe[1], &signal_byte, 1);
    errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void keep_standard_streams_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0 && null_device != fd) {
            dup2(null_device, fd);
            close(null_device);
        }
    }
}

void posix_start_process(void*) {
    // A file opened later must never take the place of standard output.
    keep_standard_streams_open();
    for (int signal_number : break_signals)
        set_handler(signal_number, on_break_signal, 0);
    for (int signal_number : crash_signals) {
        set_handler(signal_number, on_crash_signal, static_cast<int>(SA_RESETHAND));
    }
    for (int signal_number : ignored_signals)
        set_handler(signal_number, SIG_IGN, 0);
    struct sigaction fault;
    memset(&fault, 0, sizeof fault);
    fault.sa_sigaction = on_arithmetic_fault;
    sigfillset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO;
    sigaction(SIGFPE, &fault, nullptr);
}

int retry_tcsetattr(int fd, const struct termios* modes) {
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, modes);
    } while (result < 0 && errno == EINTR);
    return result;
}

int key_setting(const struct termios& modes, int index) {
    const cc_t value = modes.c_cc[index];
    return value == _POSIX_VDISABLE ? no_character : value;
}

bool terminal_cannot_move_cursor() {
    const char* terminal_type = getenv("TERM");
    return terminal_type != nullptr && strcmp(terminal_type, "dumb") == 0;
}

TerminalOpen posix_open_terminal(void*, KeySettings* keys) {
    if (terminal_cannot_move_cursor()) return TerminalOpen::no_terminal;
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return TerminalOpen::no_terminal;
    struct termios modes;
    if (!isatty(terminal) || tcgetattr(terminal, &modes) < 0) {
        close(terminal);
        return TerminalOpen::no_terminal;
    }
    if (pipe2(state.resize_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        close(terminal);
        return TerminalOpen::no_terminal;
    }
    state.terminal = terminal;
    state.terminal_modes_found = modes;
    keys->erase_character = key_setting(modes, VERASE);
    keys->interrupt_character = key_setting(modes, VINTR);

    struct termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay to be read.
    state.terminal_raw = 1;
    if (retry_tcsetattr(terminal, &raw) < 0) {
        state.terminal_raw = 0;
        close(terminal);
        state.terminal = -1;
        return TerminalOpen::no_terminal;
    }
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    return TerminalOpen::opened;
}

bool drain_resize_pipe() {
    char drained[16];
    bool any = false;
    while (read(state.resize_pipe[0], drained, sizeof drained) > 0)
        any = true;
    return any;
}

TerminalWait posix_wait_for_input(void*, int timeout_ms) {
    struct pollfd watched[2] = {{state.terminal, POLLIN, 0}, {state.resize_pipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a resize interrupted the wait: its byte waits
            return TerminalWait::hung_up;
        }
        if (ready == 0) return TerminalWait::timed_out;
        if ((watched[1].revents & POLLIN) != 0 && drain_resize_pipe()) {
            return TerminalWait::resized;
        }
        if ((watched[0].revents & POLLIN) != 0) return TerminalWait::input;
        if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return TerminalWait::hung_up;
        }
    }
}

size_t posix_read_input(void*, uint8_t* buffer, size_t capacity) {
    struct pollfd waiting = {state.terminal, POLLIN, 0};
    for (;;) {
        const int ready = poll(&waiting, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (waiting.revents & POLLIN) == 0) return 0;
        const ssize_t count = read(state.terminal, buffer, capacity);
        if (count < 0 && errno == EINTR) continue;
        return count > 0 ? static_cast<size_t>(count) : 0;
    }
}

void posix_discard_input(void*) {
    if (state.terminal >= 0) tcflush(state.terminal, TCIFLUSH);
}

void posix_write_terminal(void*, const uint8_t* bytes, size_t count) {
    write_all(state.terminal, bytes, count);
}

void posix_restore_terminal(void*) {
    if (state.terminal < 0) return;
    set_handler(SIGWINCH, SIG_DFL, 0);
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    if (state.terminal_raw) {
        write_all(state.terminal, attribute_reset, sizeof attribute_reset - 1);
        retry_tcsetattr(state.terminal, &state.terminal_modes_found);
        state.terminal_raw = 0;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(state.terminal);
    state.terminal = -1;
    close(state.resize_pipe[0]);
    close(state.resize_pipe[1]);
    state.resize_pipe[0] = state.resize_pipe[1] = -1;
}

void posix_write_standard_output(void*, const char* bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}

void posix_write_standard_error(void*, const char* bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

// The host's error numbers as the run-time error codes.
struct ErrnoCode {
    int error_number;
    IoCode code;
};

constexpr ErrnoCode errno_codes[] = {
    {ENOENT, 3},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  // path not found
    {EMFILE, 4},   {ENFILE, 4},                                   // too many open files
    {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {ETXTBSY, 5}, {EEXIST, 5},  // access denied
    {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},                                  // disk full
    {EROFS, 150},                                                                // write-protected
    {ENXIO, 151},  {ENODEV, 151},                                                // no such unit
    {EBUSY, 152},  {EAGAIN, 152},                                                // not ready
    {EIO, 160},    {EPIPE, 160},                                                 // write fault
};
constexpr IoCode general_failure = 162;

IoCode code_for_errno(int error_number) {
    for (const ErrnoCode& entry : errno_codes) {
        if (entry.error_number == error_number) return entry.code;
    }
    return general_failure;
}

IoCode posix_create_file(void*, const char* name, int* handle) {
    int fd;
    do {
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return code_for_errno(errno);
    // Opened without blocking so a FIFO without a reader cannot hang the
    // run; the writes themselves block as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *handle = fd;
    return 0;
}

IoCode posix_write_file(void*, int handle, const uint8_t* bytes, size_t count, size_t* written) {
    *written = 0;
    ssize_t result;
    do {
        result = write(handle, bytes, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return code_for_errno(errno);
    *written = static_cast<size_t>(result);
    return 0;
}

IoCode posix_close_file(void*, int handle) {
    // Linux releases the descriptor even when close reports EINTR.
    if (close(handle) < 0 && errno != EINTR) return code_for_errno(errno);
    return 0;
}

void posix_exit_process(void*, uint8_t status) {
    // The signals are given back by blocking them: put back to their
    // default actions, one arriving now would kill the process instead of
    // letting it end with its status.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    _exit(status);
}

constexpr HostOperations posix_operations = {
    posix_start_process,        posix_open_terminal,
    posix_wait_for_input,       posix_read_input,
    posix_discard_input,        posix_write_terminal,
    posix_restore_terminal,     posix_write_standard_output,
    posix_write_standard_error, posix_create_file,
    posix_write_file,           posix_close_file,
    posix_exit_process,
};

}  // namespace

Host posix_host() {
    return {&posix_operations, nullptr};
}
