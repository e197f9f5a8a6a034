// What the POSIX host's files share with each other and with the signal
// handlers. A handler touches only what is prepared here in advance, and
// calls only async-signal-safe functions: write, poll, clock_gettime,
// tcsetattr, tcflush, tcgetpgrp, getpgrp, unlink, sigaction, sigprocmask,
// raise, _exit.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>

#include "console/terminal_traits.h"
#include "posix/posix_host.h"

struct PosixTerminal {
    // What the terminal is read from and written to: /dev/tty for both, or
    // the descriptors of a caller's connection; all without blocking.
    int descriptor = -1;
    int output = -1;
    bool is_tty = false;   // with modes to set and give back
    bool owned = false;    // opened here, and closed at the end
    int input_flags = -1;  // the descriptors' flags as found, given back at the end
    int output_flags = -1;
    // The modes to give back at the end: as found at the start, or as a
    // shell handed them over when the program was continued.
    struct termios modes_to_give_back;
    struct termios raw_modes;
    volatile sig_atomic_t raw = 0;   // the terminal is in raw_modes
    volatile sig_atomic_t gone = 0;  // a read found it hung up
    // Handlers write one byte here for the program to act on when it next
    // waits: event_resized or event_continued.
    int event_pipe[2] = {-1, -1};
    // Limits for a caller: no key for idle_ms, or deadline_ms after the
    // start; 0 for none. An output that cannot be written for idle_ms is a
    // hang-up too.
    long idle_ms = 0;
    long deadline_ms = 0;
    struct timespec started;
    struct timespec last_input;
    HangUpReason reason = HangUpReason::none;
    // What a caller's terminal is sent at every end after the colours, in
    // a signal handler too: the cursor below the screen, and for a limit
    // that closed the line, why. Empty for the local terminal.
    char farewell[32];
    size_t farewell_length = 0;
    char idle_words[96];
    size_t idle_words_length = 0;
    char time_words[64];
    size_t time_words_length = 0;
};

inline constexpr char event_resized = 'W';
inline constexpr char event_continued = 'C';

// The application file while it is written under a temporary name (or
// none: an unnamed file in the spool).
struct PosixReplacement {
    bool in_place = false;  // written under its own name, as it goes
    bool unnamed = false;   // made without a name, linked into place whole
    volatile sig_atomic_t temporary_exists = 0;
    volatile sig_atomic_t committed = 0;  // in place under its final name
    // temporary_path is a name in the spool, not a path. (Every member
    // starts at zero, so the record stays out of the program's data.)
    bool temporary_in_spool = false;
    // With a spool directory, each application is a new file there, named
    // for the time and the node (or process), that never replaces another.
    // The directory is opened once, at the start, and every step of the
    // save is taken in it through that descriptor.
    bool spool_opened = false;
    int spool_descriptor = 0;
    int spool_open_error = 0;  // why it could not be opened
    // The paths last: a run writes only their first bytes.
    char spool_caller[16];               // the node or the process id
    char spool_machine[80];              // the machine's name, made safe for a file name
    char spool_directory[PATH_MAX];      // empty for "APPLI.TXT" in place
    char temporary_path[PATH_MAX + 16];  // in the spool: a name in it
    char final_path[PATH_MAX + 64];      // in the spool: DIR/NAME, for the log
};

inline constexpr mode_t plain_create_mode = 0666;  // less the umask, as for any new file

// The host's error number as the run-time error code.
IoCode code_for_errno(int error_number);
// Six letters or digits and a NUL, from the system's random source or,
// failing that, from the clock and the process.
void random_suffix(char* suffix);
// The spool's side of the file operations (posix_spool.cpp).
IoCode create_in_spool(int* handle);
IoCode close_in_spool(int handle, bool keep);

extern PosixTerminal posix_terminal;
extern PosixReplacement posix_replacement;

// Async-signal-safe. Whether this process may touch the terminal's modes:
// it is in the foreground, or the terminal is no controlling one.
bool terminal_in_foreground();
// Async-signal-safe. Resets the colours and puts back the modes to give
// back, if raw mode is on and the process is in the foreground; gives up
// on what the terminal does not take within a short time.
void restore_terminal_from_handler();
// Async-signal-safe. Removes the temporary file, if one is there.
void remove_temporary_file();

// Async-signal-safe: the last words of a host built on this one, if any.
void say_last_words(int signal_number, int status);

// The program's own side, never called from a handler: after a continue,
// takes the terminal's modes as the ones to give back where a shell
// changed them, and sets raw mode again.
void resume_raw_mode();

// Blocks every signal while a few calls must not be cut in two.
sigset_t block_all_signals();
void unblock_signals(const sigset_t& previous);
