// The POSIX host's operations, one file for each part of the host:
//   posix_signals.cpp    the start and the end of the process, the signals
//   posix_terminal.cpp   the terminal (/dev/tty, or a caller's descriptors):
//                        raw mode, limits, waits, reads, writes, restore
//   posix_files.cpp      the application file, replaced in one step, or a
//                        new file in a spool directory; small files read
//   posix_spool.cpp      the spool's names and its notifier's queue
//   posix_log.cpp        the system log, the last words a signal leaves
//   posix_process.cpp    the socket's peer, the environment, the machine's
//                        name, the process id, urgent data in line
//   posix_reader.cpp     the reader's table (appform --read)
//   posix_caller_system.cpp  the caller's setup's table
//   posix_line.cpp       the caller's line's table
//   posix_host.cpp       the table of operations, standard output and error
// Below them, the door through which a host built on this one (the
// caller's) sets what it needs and reads how the run ended; it touches
// none of the POSIX host's state itself.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>
#include <time.h>

#include "console/caller_system.h"
#include "console/host.h"
#include "console/line_facts.h"
#include "console/line_operations.h"
#include "console/reader_host.h"

// The host this program runs on: the POSIX terminal and file system.
Host posix_host();

void posix_start_process(void* context);
void posix_exit_process(void* context, uint8_t status);

TerminalOpen posix_open_terminal(void* context, TerminalTraits* keys, int* error_number);
TerminalWait posix_wait_for_input(void* context, int timeout_ms);
size_t posix_read_input(void* context, uint8_t* buffer, size_t capacity);
TerminalSize posix_terminal_size(void* context);
void posix_discard_input(void* context);
void posix_write_terminal(void* context, const uint8_t* bytes, size_t count);
void posix_restore_terminal(void* context);

IoCode posix_create_file(void* context, const char* name, int* handle);
IoCode posix_write_file(void* context, int handle, const uint8_t* bytes, size_t count,
                        size_t* written);
IoCode posix_close_file(void* context, int handle, bool keep);

// Reads a file of at most capacity bytes without waiting on it (a FIFO, a
// device): 0, or the system's error. Whole: a regular file smaller than
// the capacity (EINVAL for any other kind, EFBIG for a larger one, grown
// while read included); else the bytes that fit.
int posix_read_small_file(const char* path, void* into, size_t capacity, size_t* count, bool whole);

// The caller's setup's operations, its line's and the reader's, on this
// system.
CallerSystem posix_caller_system();
LineOperations posix_line_operations();
ReaderHost posix_reader_host();

const char* posix_error_text(void* context, int error_number);
void posix_write_standard_output(void* context, const char* bytes, size_t count);
void posix_write_standard_error(void* context, const char* bytes, size_t count);

// Takes the descriptors as the terminal: raw mode where input is a tty, no
// blocking, the event pipe, the keys. For /dev/tty and for a caller's.
TerminalOpen start_terminal(int input, int output, bool owned, TerminalTraits* keys,
                            int* error_number);
// Limits for a caller, in milliseconds, 0 for none: no key for idle_ms
// (an output the terminal does not take for that long counts too), or
// deadline_ms after the terminal was started.
void posix_set_limits(long idle_ms, long deadline_ms);
// The most bytes a caller's line may bring in one run, 0 for no bound:
// past them, the line is closed as hung up for too much input.
void posix_set_input_budget(unsigned long bytes);
// Reads like read_input, but the bytes do not yet count as a key: the
// caller's host says which do, with posix_key_came.
size_t posix_read_bytes(uint8_t* buffer, size_t capacity);
void posix_key_came();
// The terminal's own writes: a failed one, or one that the terminal does
// not take within the idle time, is a hang-up.
void write_terminal_bytes(const uint8_t* bytes, size_t count);
// The same for pieces that go out together, in one write where the
// terminal takes them; the pieces are used up.
void write_terminal_pieces(struct iovec* pieces, int count);
// Writes the bytes whole, waiting as long as the descriptor needs; gives
// up only where the descriptor fails.
void write_all(int descriptor, const void* bytes, size_t count);
long milliseconds_since(const struct timespec& start);

// What a caller's terminal is sent at every end, after the colours are
// reset and even when a signal ends the run: below (the cursor to where
// the client's own words may follow), or, where the idle or the time limit
// closed the line, its words, which leave the cursor there as well. Each
// already as the line carries it; set again when the window changes.
struct FarewellText {
    const char* bytes;  // may hold NULs (a telnet CR NUL)
    size_t length;
};
void posix_set_farewell(FarewellText below, FarewellText idle_words, FarewellText time_words);

// Each application a new file in the directory, named for the time, the
// caller (the node, or the process id) and the machine, never replacing
// another.
void posix_set_spool(const char* directory, const char* caller, const char* machine);

// The system log, for a caller's line: connected once at the start, so
// that a signal handler can still write to it; where there is none, the
// lines go nowhere.
void posix_open_log();
// Async-signal-safe: one line, as the program's own. Without may_wait (in
// a signal handler) a full log queue drops the line rather than hold the end.
enum class LogPriority : uint8_t { info, debug, warning };
void posix_log(const char* text, size_t length, bool may_wait, LogPriority priority);
// Async-signal-safe words that a host built on this one says when a
// signal ends the run, with the status the process will end with (-1: it
// dies by the signal itself). Said in the handler, after the terminal is
// given back.
void posix_set_last_words(void (*last_words)(int signal_number, int status));
// The address and port of the peer a socket descriptor is connected to,
// as "192.0.2.7:50123" or "[2001:db8::7]:50123"; false where it is none.
bool posix_peer_of(int descriptor, char* text, size_t capacity);

// The socket's peer, where it is on the internet.
bool posix_peer_address(int descriptor, NetworkAddress* address);

// The environment's value of the name, nullptr where it has none.
const char* posix_environment(const char* name);
// The machine's host name, cut to the capacity; empty where it has none.
void posix_machine_name(char* into, size_t capacity);
int posix_process_id();
// Urgent data on a socket read in line with the rest (a telnet synch's
// DM); nothing for a descriptor that is no socket.
void posix_keep_urgent_data_in_line(int descriptor);

struct PosixOutcome {
    HangUpReason hang_up;
    bool saved;            // the application is in its place
    const char* saved_as;  // its path, when saved
};
PosixOutcome posix_outcome();
