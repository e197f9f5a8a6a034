// What the files of the caller's host share: the call's state, the line's
// own reads and writes, how the charset is settled, and the log line. Not
// for use outside caller/caller_host.cpp, caller_charset.cpp and
// caller_record.cpp.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

#include "caller/caller_log.h"
#include "caller/caller_setup.h"
#include "caller/rlogin_window.h"
#include "caller/telnet_filter.h"
#include "console/host.h"
#include "console/line_operations.h"

struct CallerState {
    CallerSettings settings;
    LineOperations below;  // the host beneath the line
    TelnetFilter filter;
    uint8_t held[4];  // a UTF-8 character begun, while the charset is guessed
    std::size_t held_length;
    std::size_t pending_next;
    std::size_t pending_end;
    bool resize_pending;
    bool charset_switched;  // to be reported with the next resized wait
    int columns;            // as the caller's telnet client last reported, 0 before
    int rows;
    TerminalCharset charset;
    CharsetDecision charset_by;
    bool opened;             // the terminal was opened: its charset is known
    bool anything_came;      // a byte from the caller, telnet's included
    int field;               // the field being asked, 0 before the first
    bool waited_for_reader;  // a door's wait after the closing screen began
    // For the log line.
    TerminalSize window;                                // as the line last reported it
    FixedString<terminal_type_capacity> terminal_type;  // the telnet client's, or as given
    char peer[64];                                      // empty where not known
    struct timespec started;
    TelnetEvents events;
    RloginWindowFilter rlogin_window;  // on an rlogin line whose window was asked for
};

// Keys that came during the probe or were read ahead: seldom written, so
// kept after the run's own state, where a run that never needs them never
// touches their pages.
struct CallerPending {
    uint8_t bytes[2048];
};

extern CallerState& current_call;
extern CallerPending& caller_pending;

// The line (caller_line.cpp).
bool telnet_on();
// Keeps bytes to be read as typed, before anything read later.
void keep_as_typed(const uint8_t* bytes, std::size_t count);
// What the program sends the caller, escaped as the line needs.
void send_to_caller(const uint8_t* bytes, std::size_t count);
void send_text(const char* text);
// Reads what arrived and passes it through telnet; the data lands in
// buffer. Replies go out at once; a new window size asks for a redraw.
std::size_t receive_from_caller(uint8_t* buffer, std::size_t capacity);

// The farewell and the last row's words (caller_farewell.cpp).
// The window's size as the line reports it, for the log line and for
// where the farewell leaves the cursor.
void note_window(TerminalSize size);
// What the caller is told at the end, for the window's rows.
void set_farewell(int rows);
// Words on the row the last words use, in the terminal's own colours,
// the cursor then on the last row.
void say_on_last_words_row(const char* words);

// A door's wait for its caller to read the closing screen
// (caller_door_wait.cpp).
void wait_for_the_caller_to_read();

// The spool's names for this caller's applications (caller_spool_name.cpp).
void set_caller_spool(const CallerSettings& settings);

// The charset (caller_charset.cpp).
bool client_locale_is_utf8();
TerminalCharset probe_charset();
TerminalWait read_ahead_while_guessing(void* context, int timeout_ms);

// The log line (caller_record.cpp).
// The start of every caller's run, refused or not: the clock, the log and
// where the caller is.
void begin_call(const CallerSettings& settings);
// The line of a run ending with the status.
void log_call_end(uint8_t status);
// Said in a signal handler, with the status the process ends with.
void caller_last_words(int signal_number, int status);
