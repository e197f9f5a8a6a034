// The POSIX host's start and end of the process, and every signal that
// could end, stop or disturb the run:
//   SIGINT, SIGTERM, SIGHUP, SIGQUIT   restore, discard waiting keys, remove
//                                      the temporary file, status 255 (0 once
//                                      the new file is in place: the run is whole)
//   SIGTSTP, SIGTTIN, SIGTTOU          restore, then stop; the program sets raw
//                                      mode again and redraws when continued
//   SIGCONT, SIGWINCH                  one byte into the event pipe; the
//                                      program acts on it when it next waits
//   SIGFPE                             restore, run-time error 200, status 200
//   SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGUSR1, SIGUSR2,
//   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the
//   real-time signals                  restore, remove the temporary file,
//                                      then the signal's default action
//   SIGPIPE, SIGXFSZ                   ignored, so a failed write is a code
// Every signal taken over is unblocked at the start, whatever mask the
// program inherited, and each handler runs with all signals blocked.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include "console/exit_status.h"
#include "console/run_time_error.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"

extern "C" const char __executable_start;  // provided by the linker

namespace {

constexpr int reset_to_default = static_cast<int>(SA_RESETHAND);

constexpr int break_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int event_signals[] = {SIGCONT, SIGWINCH};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS,  SIGILL,  SIGABRT, SIGTRAP,
                                 SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

void on_break_signal(int signal_number) {
    restore_terminal_from_handler();
    // Keys still waiting must not fall through to the shell as a command.
    if (posix_terminal.descriptor >= 0 && terminal_in_foreground()) {
        tcflush(posix_terminal.descriptor, TCIFLUSH);
    }
    remove_temporary_file();
    const uint8_t status = posix_replacement.committed ? complete_exit_status : break_exit_status;
    say_last_words(signal_number, status);
    _exit(status);
}

// Every handler runs with all signals blocked.
void take_over(int signal_number, struct sigaction& action) {
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    take_over(signal_number, action);
}

void on_event_signal(int signal_number) {
    const int saved_errno = errno;
    const char event = signal_number == SIGCONT ? event_continued : event_resized;
    if (posix_terminal.event_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(posix_terminal.event_pipe[1], &event, 1);
    }
    errno = saved_errno;
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    restore_terminal_from_handler();
    // Stop as the signal itself would, then take it over again once
    // continued; the continue's own handler asks for raw mode and a redraw.
    install(signal_number, SIG_DFL, 0);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    install(signal_number, on_stop_signal, SA_RESTART);
    // The system does not stop an orphaned process group: raw mode is due
    // again even when no continue comes.
    on_event_signal(SIGCONT);
    errno = saved_errno;
}

void on_arithmetic_fault(int, siginfo_t* info, void*) {
    restore_terminal_from_handler();
    remove_temporary_file();
    // The faulting place as an offset into the program, when the kernel
    // gave one; a fault sent by another process has no place.
    uintptr_t offset = 0;
    if (info != nullptr && info->si_code > 0) {
        offset = reinterpret_cast<uintptr_t>(info->si_addr) -
                 reinterpret_cast<uintptr_t>(&__executable_start);
    }
    const ErrorLocation location = {static_cast<uint16_t>(offset >> 16),
                                    static_cast<uint16_t>(offset & 0xFFFF)};
    RunTimeErrorReport report = format_run_time_error(arithmetic_fault_exit_status, location);
    write_all(STDOUT_FILENO, report.text, report.length);
    say_last_words(SIGFPE, arithmetic_fault_exit_status);
    _exit(arithmetic_fault_exit_status);
}

void on_fatal_signal(int signal_number) {
    restore_terminal_from_handler();
    remove_temporary_file();
    say_last_words(signal_number, -1);
    // SA_RESETHAND put back the default action; it takes effect on return.
    raise(signal_number);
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

// Calls the function for every signal the program takes over.
template <typename Each>
void for_each_signal_taken_over(Each each) {
    for (int signal_number : break_signals)
        each(signal_number, on_break_signal, 0);
    for (int signal_number : stop_signals)
        each(signal_number, on_stop_signal, SA_RESTART);
    for (int signal_number : event_signals)
        each(signal_number, on_event_signal, SA_RESTART);
    for (int signal_number : fatal_signals)
        each(signal_number, on_fatal_signal, reset_to_default);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        each(signal_number, on_fatal_signal, reset_to_default);
    for (int signal_number : ignored_signals)
        each(signal_number, SIG_IGN, 0);
}

}  // namespace

sigset_t block_all_signals() {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    return previous;
}

void unblock_signals(const sigset_t& previous) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void posix_start_process(void*) {
    // A file opened later must never take the place of standard output.
    keep_standard_streams_open();
    sigset_t taken_over;
    sigemptyset(&taken_over);
    sigaddset(&taken_over, SIGFPE);
    for_each_signal_taken_over([&](int signal_number, void (*handler)(int), int flags) {
        install(signal_number, handler, flags);
        sigaddset(&taken_over, signal_number);
    });
    struct sigaction fault {};
    fault.sa_sigaction = on_arithmetic_fault;
    fault.sa_flags = SA_SIGINFO;
    take_over(SIGFPE, fault);
    // A mask inherited from the parent must not keep a break signal, or a
    // hang-up, from ever being acted on.
    sigprocmask(SIG_UNBLOCK, &taken_over, nullptr);
}

void posix_exit_process(void*, uint8_t status) {
    // The signals are given back by blocking them: put back to their
    // default actions, one arriving now would kill the process instead of
    // letting it end with its status.
    block_all_signals();
    remove_temporary_file();
    _exit(status);
}
