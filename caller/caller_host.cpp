// The caller's host: its line (telnet, keys kept for later), its table of
// operations and their glue, and what the caller is told at the end. The
// charset is settled in caller_charset.cpp, the log line made in
// caller_record.cpp. It follows the session rules of caller_rules.h and
// reaches the POSIX host only through posix_host.h.
#include "caller/caller_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iterator>

#include "caller/caller_line.h"
#include "caller/caller_rules.h"
#include "caller/charset_probe.h"
#include "caller/telnet_filter.h"
#include "console/terminal_type.h"
#include "posix/posix_host.h"

bool telnet_on() {
    return current_call.settings.telnet != TelnetFraming::none;
}

void keep_as_typed(const uint8_t* bytes, std::size_t count) {
    if (current_call.pending_next == current_call.pending_end)
        current_call.pending_next = current_call.pending_end = 0;
    for (std::size_t i = 0; i < count && current_call.pending_end < sizeof caller_pending.bytes;
         ++i) {
        caller_pending.bytes[current_call.pending_end++] = bytes[i];
    }
}

namespace {

// An update goes out in one write, as on the local terminal; only one with
// over fifteen bytes to escape takes more. Apart from send_to_caller, so that a line
// without telnet never has the pieces on its stack.
[[gnu::noinline]] void send_escaped(const uint8_t* bytes, std::size_t count) {
    constexpr std::size_t most = 32;
    TelnetPiece pieces[most];
    struct iovec vector[most];
    while (count > 0) {
        std::size_t used = 0;
        const std::size_t covered = telnet_escape(bytes, count, pieces, most, &used);
        for (std::size_t i = 0; i < used; ++i)
            vector[i] = {const_cast<uint8_t*>(pieces[i].bytes), pieces[i].count};
        write_terminal_pieces(vector, static_cast<int>(used));
        bytes += covered;
        count -= covered;
    }
}

// What the program sends the caller, escaped as the line needs.
void send_to_caller(const uint8_t* bytes, std::size_t count) {
    if (telnet_on()) {
        send_escaped(bytes, count);
    } else {
        write_terminal_bytes(bytes, count);
    }
}

}  // namespace

void send_text(const char* text) {
    send_to_caller(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

namespace {

// A window the line reported (telnet's NAWS, an rlogin client's report):
// a redraw where it is news.
void take_window_report(int columns, int rows) {
    if (window_report_is_news({current_call.columns, current_call.rows}, {columns, rows})) {
        current_call.resize_pending = true;
    }
    current_call.columns = columns;
    current_call.rows = rows;
    if (current_call.opened) note_window({columns, rows});
}

// An rlogin line whose client was asked for its window: its reports are
// taken out of the bytes. A report cut by a read waits in front of the
// next, so each read leaves room for what is held (every caller of this
// reads at least a report's length at a time).
std::size_t receive_rlogin(uint8_t* buffer, std::size_t capacity) {
    const std::size_t held = current_call.rlogin_window.held_length;
    if (capacity <= held) return 0;
    const std::size_t count = posix_read_bytes(buffer, capacity - held);
    if (count > 0) current_call.anything_came = true;
    RloginWindow window{};
    const std::size_t kept =
        filter_rlogin_window(current_call.rlogin_window, buffer, count, &window);
    if (window.reported) take_window_report(window.columns, window.rows);
    if (kept > 0) posix_key_came();
    return kept;
}

}  // namespace

// Reads what arrived and passes it through telnet; the data lands in
// buffer. Replies go out at once; a new window size asks for a redraw.
std::size_t receive_from_caller(uint8_t* buffer, std::size_t capacity) {
    if (current_call.settings.rlogin_window) return receive_rlogin(buffer, capacity);
    const std::size_t count = posix_read_bytes(buffer, capacity);
    if (count > 0) current_call.anything_came = true;
    if (!telnet_on()) {
        if (count > 0) posix_key_came();
        return count;
    }
    // The data is filtered in place, over the bytes it came in.
    TelnetEvents& events = current_call.events;
    events.data = buffer;
    events.data_capacity = count;
    events.data_length = events.replies_length = 0;
    events.resized = events.terminal_type_given = false;
    for (std::size_t i = 0; i < count; ++i)
        telnet_receive(current_call.filter, buffer[i], events);
    if (events.replies_length > 0) write_terminal_bytes(events.replies, events.replies_length);
    if (events.terminal_type_given) current_call.terminal_type = events.terminal_type;
    if (events.resized) take_window_report(events.columns, events.rows);
    // The idle limit counts keys: telnet commands alone, a client's
    // keep-alive NOPs among them, do not keep a caller on.
    if (events.data_length > 0) posix_key_came();
    return events.data_length;
}

namespace {

// The text as the caller's line carries it: escaped as telnet escapes all
// that is sent, where the line is telnet; cut to the capacity.
FarewellText as_the_line_carries_it(const char* text, char* line, std::size_t capacity) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const std::size_t count = strlen(text);
    TelnetPiece whole[1] = {{bytes, count}};
    TelnetPiece escaped[16];
    std::size_t used = 1;
    const TelnetPiece* pieces = whole;
    if (telnet_on()) {
        telnet_escape(bytes, count, escaped, std::size(escaped), &used);
        pieces = escaped;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < used; ++i) {
        for (std::size_t j = 0; j < pieces[i].count && length < capacity; ++j)
            line[length++] = static_cast<char>(pieces[i].bytes[j]);
    }
    return {line, length};
}

// What the caller is told at the end, for the window's rows as last
// reported: the cursor to where nothing scrolls the screen, and the words
// of a limit that closes the line. Set anew whenever the window changes.
void set_farewell(int rows) {
    const CallerSettings& settings = current_call.settings;
    char idle_text[64];
    snprintf(idle_text, sizeof idle_text, "No key for %d second%s: the line is closed.",
             settings.idle_seconds, settings.idle_seconds == 1 ? "" : "s");
    char text[96];
    char below[32];
    char idle_words[96];
    char time_words[96];
    last_words_text(rows, nullptr, text, sizeof text);
    const FarewellText end = as_the_line_carries_it(text, below, sizeof below);
    last_words_text(rows, idle_text, text, sizeof text);
    const FarewellText idle = as_the_line_carries_it(text, idle_words, sizeof idle_words);
    last_words_text(rows, "Your time on the board is up.", text, sizeof text);
    posix_set_farewell(end, idle, as_the_line_carries_it(text, time_words, sizeof time_words));
}

}  // namespace

// The window's size as the line reported it, for the log and the farewell.
void note_window(TerminalSize size) {
    if (size.columns == current_call.window.columns && size.rows == current_call.window.rows)
        return;
    current_call.window = size;
    set_farewell(size.rows);
}

namespace {

// The terminal type decides how the screen is erased and which quirks
// hold: a telnet client that agreed to say it is waited for before the
// first paint, within the probe's own time from the greeting. Keys that
// come meanwhile are kept.
void await_terminal_type(const struct timespec& greeted) {
    while (telnet_awaits_terminal_type(current_call.filter)) {
        const long left = charset_probe_wait_ms - milliseconds_since(greeted);
        if (left <= 0) return;
        const TerminalWait wait = posix_wait_for_input(nullptr, static_cast<int>(left));
        if (wait == TerminalWait::hung_up || wait == TerminalWait::timed_out) return;
        if (wait != TerminalWait::input) continue;
        uint8_t bytes[telnet_read_most];
        keep_as_typed(bytes, receive_from_caller(bytes, sizeof bytes));
    }
}

// The size a telnet client last reported, or a pty's.
TerminalSize reported_window(void* context) {
    return current_call.columns != 0 || current_call.rows != 0
               ? TerminalSize{current_call.columns, current_call.rows}
               : posix_terminal_size(context);
}

TerminalSize caller_terminal_size(void* context) {
    const TerminalSize size = reported_window(context);
    note_window(size);
    return size;
}

TerminalOpen caller_open_terminal(void* context, TerminalTraits* keys, int* error_number) {
    const CallerSettings& settings = current_call.settings;
    posix_set_limits(static_cast<long>(settings.idle_seconds) * 1000,
                     static_cast<long>(settings.minutes_left) * 60 * 1000);
    posix_set_input_budget(caller_input_budget);
    *error_number = 0;
    TerminalOpen opened = TerminalOpen::no_terminal;
    switch (settings.transport) {
        case CallerTransport::local_terminal:
            opened = posix_open_terminal(context, keys, error_number);
            break;
        case CallerTransport::standard_io:
            opened = start_terminal(STDIN_FILENO, STDOUT_FILENO, false, keys, error_number);
            break;
        case CallerTransport::descriptor:
            opened =
                start_terminal(settings.descriptor, settings.descriptor, false, keys, error_number);
            break;
    }
    if (opened != TerminalOpen::opened) return opened;
    keys->charset =
        settings.charset == Charset::cp437 ? TerminalCharset::cp437 : TerminalCharset::utf8;
    const int interrupt = keys->interrupt_character >= 0 ? keys->interrupt_character : 3;
    current_call.filter = make_telnet_filter(settings.telnet == TelnetFraming::negotiate,
                                             static_cast<uint8_t>(interrupt));
    if (settings.telnet != TelnetFraming::none) {
        // A synch's DM comes as urgent data; read in line it is one more
        // command the filter passes over. Out of line, the stream would lose
        // it and the filter would take the IAC before it for the next byte's.
        // A line that is no socket has no urgent data: nothing to set.
        posix_keep_urgent_data_in_line(caller_input(settings));
    }
    struct timespec greeted {};
    if (settings.telnet == TelnetFraming::negotiate) {
        write_terminal_bytes(telnet_greeting, sizeof telnet_greeting);
        clock_gettime(CLOCK_MONOTONIC, &greeted);
    }
    if (settings.charset == Charset::automatic) {
        if (client_locale_is_utf8()) {
            keys->charset = TerminalCharset::utf8;
            current_call.charset_by = CharsetDecision::locale;
        } else {
            keys->charset = probe_charset();
        }
    }
    if (settings.telnet == TelnetFraming::negotiate) await_terminal_type(greeted);
    current_call.charset = keys->charset;
    current_call.opened = true;
    keys->erase_display = true;
    // A caller's line: a connection, or a door's terminal (some boards run a
    // door on a terminal of their own, which it takes as the local one). The
    // local terminal run with options alone stays as it always was.
    const bool connection = settings.transport != CallerTransport::local_terminal;
    if (connection || settings.door) {
        // The type given, or the one a telnet client sent with its first
        // answers, or a door terminal's TERM; none at all gets the careful
        // answers.
        const char* term = posix_environment("TERM");
        const FixedString<terminal_type_capacity>& type = current_call.terminal_type;
        if (connection || type.length > 0 || term == nullptr) {
            set_caller_line_traits(type.bytes, type.length, keys);
        } else {
            set_caller_line_traits(term, strlen(term), keys);
        }
    }
    current_call.window = reported_window(context);
    set_farewell(current_call.window.rows);
    return TerminalOpen::opened;
}

TerminalWait caller_wait_for_input(void* context, int timeout_ms) {
    if (current_call.pending_next < current_call.pending_end) return TerminalWait::input;
    if (current_call.resize_pending) {
        current_call.resize_pending = false;
        return TerminalWait::resized;
    }
    // Behind a board the screen may be converted on its way: its charset
    // stays as found, and the keys are read either way anyway.
    if (current_call.charset_by == CharsetDecision::guessed &&
        current_call.charset == TerminalCharset::cp437 && !current_call.settings.door) {
        return read_ahead_while_guessing(context, timeout_ms);
    }
    return posix_wait_for_input(context, timeout_ms);
}

bool caller_charset_changed(void*, TerminalCharset* now) {
    if (!current_call.charset_switched) return false;
    current_call.charset_switched = false;
    *now = current_call.charset;
    return true;
}

size_t caller_read_input(void*, uint8_t* buffer, size_t capacity) {
    if (current_call.pending_next < current_call.pending_end) {
        std::size_t count = 0;
        while (count < capacity && current_call.pending_next < current_call.pending_end)
            buffer[count++] = caller_pending.bytes[current_call.pending_next++];
        return count;
    }
    return receive_from_caller(buffer, capacity < telnet_read_most ? capacity : telnet_read_most);
}

void caller_discard_input(void* context) {
    current_call.pending_next = current_call.pending_end = 0;
    posix_discard_input(context);
}

void caller_write_terminal(void*, const uint8_t* bytes, size_t count) {
    send_to_caller(bytes, count);
}

// Words on the row the last words use, in the terminal's own colours,
// the cursor then on the last row.
void say_on_last_words_row(const char* words) {
    char text[96];
    char carried[96];
    last_words_text(current_call.window.rows, words, text, sizeof text);
    const FarewellText line = as_the_line_carries_it(text, carried, sizeof carried);
    send_text("\x1b[0m");
    write_terminal_bytes(reinterpret_cast<const uint8_t*>(line.bytes), line.length);
}

// A board clears its screen the moment its door ends, and some stop
// carrying what the door wrote last: a door's run whose application is
// saved stays until the caller has read the closing screen, for one key
// or the wait at most. Whatever ends the wait, the run is whole.
void wait_for_the_caller_to_read(void* context) {
    const CallerSettings& settings = current_call.settings;
    if (!settings.door || settings.door_wait_seconds <= 0 || !posix_outcome().saved) return;
    current_call.waited_for_reader = true;
    posix_set_limits(0, 0);  // the wait is a limit of its own
    say_on_last_words_row("Press any key to go back to the board.");
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        const long left = settings.door_wait_seconds * 1000L - milliseconds_since(started);
        if (left <= 0) break;
        const TerminalWait wait = posix_wait_for_input(context, static_cast<int>(left));
        if (wait == TerminalWait::hung_up) return;
        if (wait == TerminalWait::timed_out) break;
        if (wait != TerminalWait::input) continue;
        uint8_t bytes[telnet_read_most];
        if (receive_from_caller(bytes, sizeof bytes) > 0)
            break;  // telnet's own commands are no key
    }
    say_on_last_words_row("");  // the hint is gone: the closing screen is left as it was
}

void caller_restore_terminal(void* context) {
    wait_for_the_caller_to_read(context);
    posix_restore_terminal(context);
}

void caller_field_reached(void*, int entry) {
    current_call.field = entry;
}

void caller_exit_process(void* context, uint8_t status) {
    log_call_end(status);
    posix_exit_process(context, status);
}

constexpr HostOperations caller_operations = {
    .start_process = posix_start_process,
    .open_terminal = caller_open_terminal,
    .error_text = posix_error_text,
    .wait_for_input = caller_wait_for_input,
    .read_input = caller_read_input,
    .terminal_size = caller_terminal_size,
    .charset_changed = caller_charset_changed,
    .discard_input = caller_discard_input,
    .write_terminal = caller_write_terminal,
    .restore_terminal = caller_restore_terminal,
    .write_standard_output = posix_write_standard_output,
    .write_standard_error = posix_write_standard_error,
    .create_file = posix_create_file,
    .write_file = posix_write_file,
    .close_file = posix_close_file,
    .field_reached = caller_field_reached,
    .exit_process = caller_exit_process,
};

// A caller's state and the run's in one record, in the order a run writes
// them: what every run writes first, then the run's output buffer, whose
// unused end is never touched, and the caller's seldom used buffer last.
struct RunMemory {
    CallerState call;
    FormRun run;
    CallerPending pending;
};

constinit RunMemory run_memory{};

}  // namespace

constinit CallerState& current_call = run_memory.call;
constinit CallerPending& caller_pending = run_memory.pending;

FormRun& run_state() {
    return run_memory.run;
}

Host caller_host(const CallerSettings& settings) {
    // The caller's state is static and starts at zero: it is not cleared
    // here, so the pages of its buffers that a run never uses stay untouched.
    begin_call(settings);
    posix_set_last_words(caller_last_words);
    if (settings.spool_directory != nullptr) {
        // The node or the process, then the machine: unique across the
        // machines of a board whose spools are gathered in one place.
        char host[256] = "";
        posix_machine_name(host, sizeof host);
        FixedString<spool_host_capacity> host_part{};
        spool_host_part(host, strlen(host), &host_part);
        char who[16];
        snprintf(who, sizeof who, "%d", settings.node >= 0 ? settings.node : posix_process_id());
        char machine[spool_host_capacity + 1];
        snprintf(machine, sizeof machine, "%.*s", static_cast<int>(host_part.length),
                 host_part.bytes);
        posix_set_spool(settings.spool_directory, who, machine);
    }
    return {&caller_operations, nullptr};
}

void refuse_caller(const CallerSettings& settings) {
    static constexpr char refusal[] = "This form needs an ANSI terminal.\r\n";
    const int output =
        settings.transport == CallerTransport::descriptor ? settings.descriptor : STDOUT_FILENO;
    write_all(output, refusal, sizeof refusal - 1);
}
