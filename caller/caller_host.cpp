// The caller's host: its table of operations and their glue on the POSIX
// host's. Its line is in caller_line.cpp, what the caller is told at the
// end in caller_farewell.cpp, a door's wait in caller_door_wait.cpp, the
// spool's names in caller_spool_name.cpp, where a run keeps its state in
// caller_run_memory.cpp; the charset is settled in caller_charset.cpp, the
// log line made in caller_record.cpp. It follows the session rules of
// caller_rules.h and reaches the POSIX host only through posix_host.h.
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
    // A board's menu takes a single key, and the Enter a caller adds by
    // habit would reach the form: a door drops what was typed before it
    // began, as door kits do. Every other line keeps its keys (a paste, an
    // answer typed ahead).
    if (settings.door) posix_discard_input(context);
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

void caller_restore_terminal(void* context) {
    wait_for_the_caller_to_read();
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

}  // namespace

Host caller_host(const CallerSettings& settings) {
    // The caller's state is static and starts at zero: it is not cleared
    // here, so the pages of its buffers that a run never uses stay untouched.
    begin_call(settings);
    current_call.below = posix_line_operations();
    posix_set_last_words(caller_last_words);
    set_caller_spool(settings);
    return {&caller_operations, nullptr};
}

void refuse_caller(const CallerSettings& settings) {
    static constexpr char refusal[] = "This form needs an ANSI terminal.\r\n";
    const int output =
        settings.transport == CallerTransport::descriptor ? settings.descriptor : STDOUT_FILENO;
    write_all(output, refusal, sizeof refusal - 1);
}
