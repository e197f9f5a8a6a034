// The caller's host: its table of operations and their I/O glue. It
// follows the session rules of caller_rules.h and reaches the POSIX host
// only through posix_host.h.
#include "caller/caller_host.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "caller/caller_log.h"
#include "caller/caller_rules.h"
#include "caller/charset_probe.h"
#include "caller/telnet_filter.h"
#include "console/exit_status.h"
#include "console/utf8.h"
#include "posix/posix_host.h"

namespace {

struct CallerState {
    CallerSettings settings;
    TelnetFilter filter;
    TelnetEvents events;
    uint8_t pending[2048];  // keys that came during the probe or were read ahead
    uint8_t held[4];        // a UTF-8 character begun, while the charset is guessed
    std::size_t held_length;
    std::size_t pending_next;
    std::size_t pending_end;
    bool resize_pending;
    bool charset_switched;  // to be reported with the next resized wait
    int columns;            // as the caller's telnet client last reported, 0 before
    int rows;
    TerminalCharset charset;
    CharsetDecision charset_by;
    bool opened;  // the terminal was opened: its charset is known
    int field;    // the field being asked, 0 before the first
    // For the log line.
    TerminalSize window;            // as last asked of the host
    FixedString<40> terminal_type;  // as the telnet client gave it
    char peer[64];                  // empty where not known
    struct timespec started;
};

CallerState caller;

bool telnet_on() {
    return caller.settings.telnet != TelnetFraming::none;
}

void keep_as_typed(const uint8_t* bytes, std::size_t count) {
    if (caller.pending_next == caller.pending_end) caller.pending_next = caller.pending_end = 0;
    for (std::size_t i = 0; i < count && caller.pending_end < sizeof caller.pending; ++i) {
        caller.pending[caller.pending_end++] = bytes[i];
    }
}

void send(const uint8_t* bytes, std::size_t count) {
    if (!telnet_on()) {
        write_terminal_bytes(bytes, count);
        return;
    }
    // An update goes out in one write, as on the local terminal; only one
    // with over thirty bytes to escape takes more.
    constexpr std::size_t most = 64;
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

void send_text(const char* text) {
    send(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

// Reads what arrived and passes it through telnet; the data lands in
// buffer. Replies go out at once; a new window size asks for a redraw.
std::size_t receive(uint8_t* buffer, std::size_t capacity) {
    const std::size_t count = posix_read_bytes(buffer, capacity);
    if (!telnet_on()) {
        if (count > 0) posix_key_came();
        return count;
    }
    TelnetEvents& events = caller.events;
    events.data_length = events.replies_length = 0;
    events.resized = events.terminal_type_given = false;
    for (std::size_t i = 0; i < count; ++i)
        telnet_receive(caller.filter, buffer[i], events);
    if (events.replies_length > 0) write_terminal_bytes(events.replies, events.replies_length);
    if (events.terminal_type_given) caller.terminal_type = events.terminal_type;
    if (events.resized) {
        if (window_report_is_news({caller.columns, caller.rows}, {events.columns, events.rows})) {
            caller.resize_pending = true;
        }
        caller.columns = events.columns;
        caller.rows = events.rows;
    }
    // The idle limit counts keys: telnet commands alone, a client's
    // keep-alive NOPs among them, do not keep a caller on.
    if (events.data_length > 0) posix_key_came();
    memcpy(buffer, events.data, events.data_length);  // never more than arrived
    return events.data_length;
}

// Under sshd, the client's locale as sshd passed it (AcceptEnv LANG LC_*)
// tells a UTF-8 terminal before any probe; elsewhere the locale is the
// board's or the system's, not the caller's.
bool client_locale_is_utf8() {
    if (getenv("SSH_CLIENT") == nullptr) return false;
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        return strcasestr(value, "utf-8") != nullptr || strcasestr(value, "utf8") != nullptr;
    }
    return false;
}

TerminalCharset probe_charset() {
    send_text(charset_probe);
    ProbeScanner scanner{};
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        const long left = charset_probe_wait_ms - milliseconds_since(started);
        if (left <= 0 || scanner.answered) break;
        const TerminalWait wait = posix_wait_for_input(nullptr, static_cast<int>(left));
        if (wait == TerminalWait::hung_up || wait == TerminalWait::timed_out) break;
        if (wait != TerminalWait::input) continue;
        uint8_t bytes[256];
        const std::size_t count = receive(bytes, sizeof bytes);
        for (std::size_t i = 0; i < count; ++i) {
            const ProbeStep step = probe_feed(scanner, bytes[i]);
            keep_as_typed(step.keys, step.key_count);
        }
    }
    keep_as_typed(scanner.held, scanner.held_length);
    send_text(charset_probe_erase);
    caller.charset_by = scanner.answered ? CharsetDecision::probe : CharsetDecision::guessed;
    return probed_charset(scanner);
}

// On the caller's line a CR goes out as CR NUL.
FarewellText as_the_line_carries_it(const char* text, char* line, std::size_t capacity) {
    std::size_t length = 0;
    for (; *text != '\0' && length + 2 <= capacity; ++text) {
        line[length++] = *text;
        if (*text == '\r' && telnet_on()) line[length++] = '\0';
    }
    return {line, length};
}

// What the caller is told at the end: the cursor goes below the screen, so
// that what the client prints next starts on a row of its own, and a limit
// that closes the line says so there.
void set_farewell(const CallerSettings& settings) {
    char idle_text[80];
    snprintf(idle_text, sizeof idle_text, "No key for %d second%s: the line is closed.\r\n",
             settings.idle_seconds, settings.idle_seconds == 1 ? "" : "s");
    char below[32];
    char idle_words[96];
    char time_words[64];
    posix_set_farewell(
        as_the_line_carries_it("\x1b[25;1H\r\n", below, sizeof below),
        as_the_line_carries_it(idle_text, idle_words, sizeof idle_words),
        as_the_line_carries_it("Your time on the board is up.\r\n", time_words, sizeof time_words));
}

TerminalOpen caller_open_terminal(void* context, TerminalTraits* keys, int* error_number) {
    const CallerSettings& settings = caller.settings;
    posix_set_limits(static_cast<long>(settings.idle_seconds) * 1000,
                     static_cast<long>(settings.minutes_left) * 60 * 1000);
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
    caller.filter = make_telnet_filter(settings.telnet == TelnetFraming::negotiate,
                                       static_cast<uint8_t>(interrupt));
    if (settings.telnet == TelnetFraming::negotiate) {
        write_terminal_bytes(telnet_greeting, sizeof telnet_greeting);
    }
    if (settings.charset == Charset::automatic) {
        if (client_locale_is_utf8()) {
            keys->charset = TerminalCharset::utf8;
            caller.charset_by = CharsetDecision::locale;
        } else {
            keys->charset = probe_charset();
        }
    }
    caller.charset = keys->charset;
    caller.opened = true;
    keys->erase_display = true;
    set_farewell(settings);
    return TerminalOpen::opened;
}

// Whether the bytes hold a whole UTF-8 character of more than one byte;
// *unfinished tells where a character begun at their end starts, if one is.
bool holds_utf8_character(const uint8_t* bytes, std::size_t count, std::size_t* unfinished) {
    Utf8Decoder decoder{};
    std::size_t begun = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!utf8_in_character(decoder)) begun = i;
        const Utf8Step step = utf8_feed(decoder, bytes[i]);
        if (step.result == Utf8Result::complete && step.code_point >= 0x80) return true;
        if (step.result == Utf8Result::interrupted) begun = i;
    }
    *unfinished = utf8_in_character(decoder) ? begun : count;
    return false;
}

// A charset only guessed: the keys that come are read ahead, and a whole
// UTF-8 character among them shows the caller's terminal speaks UTF-8.
// A character begun at the end of a read waits for the rest.
TerminalWait read_ahead_while_guessing(void* context, int timeout_ms) {
    for (;;) {
        const TerminalWait wait = posix_wait_for_input(context, timeout_ms);
        if (wait == TerminalWait::timed_out && caller.held_length > 0) {
            keep_as_typed(caller.held, caller.held_length);  // the rest never came
            caller.held_length = 0;
            return TerminalWait::input;
        }
        if (wait != TerminalWait::input) return wait;
        uint8_t bytes[1024 + sizeof caller.held];
        memcpy(bytes, caller.held, caller.held_length);
        const std::size_t count = caller.held_length + receive(bytes + caller.held_length, 1024);
        caller.held_length = 0;
        std::size_t unfinished = count;
        if (holds_utf8_character(bytes, count, &unfinished)) {
            keep_as_typed(bytes, count);
            caller.charset = TerminalCharset::utf8;
            caller.charset_by = CharsetDecision::typed;
            caller.charset_switched = true;
            return TerminalWait::resized;
        }
        keep_as_typed(bytes, unfinished);
        caller.held_length = count - unfinished;
        memcpy(caller.held, bytes + unfinished, caller.held_length);
        if (caller.pending_next < caller.pending_end) return TerminalWait::input;
    }
}

TerminalWait caller_wait_for_input(void* context, int timeout_ms) {
    if (caller.pending_next < caller.pending_end) return TerminalWait::input;
    if (caller.resize_pending) {
        caller.resize_pending = false;
        return TerminalWait::resized;
    }
    if (caller.charset_by == CharsetDecision::guessed && caller.charset == TerminalCharset::cp437) {
        return read_ahead_while_guessing(context, timeout_ms);
    }
    return posix_wait_for_input(context, timeout_ms);
}

bool caller_charset_changed(void*, TerminalCharset* now) {
    if (!caller.charset_switched) return false;
    caller.charset_switched = false;
    *now = caller.charset;
    return true;
}

// The size a telnet client last reported, or a pty's.
TerminalSize caller_terminal_size(void* context) {
    caller.window = caller.columns != 0 || caller.rows != 0
                        ? TerminalSize{caller.columns, caller.rows}
                        : posix_terminal_size(context);
    return caller.window;
}

size_t caller_read_input(void*, uint8_t* buffer, size_t capacity) {
    if (caller.pending_next < caller.pending_end) {
        std::size_t count = 0;
        while (count < capacity && caller.pending_next < caller.pending_end)
            buffer[count++] = caller.pending[caller.pending_next++];
        return count;
    }
    return receive(buffer, capacity < 1024 ? capacity : 1024);
}

void caller_discard_input(void* context) {
    caller.pending_next = caller.pending_end = 0;
    posix_discard_input(context);
}

void caller_write_terminal(void*, const uint8_t* bytes, size_t count) {
    send(bytes, count);
}

void caller_field_reached(void*, int entry) {
    caller.field = entry;
}

// Async-signal-safe: what is known of the call now.
CallerLogFacts facts_now(CallerEnding ending) {
    CallerLogFacts facts{};
    facts.ending = ending;
    facts.peer = caller.peer[0] != '\0' ? caller.peer : nullptr;
    facts.node = caller.settings.node;
    facts.alias = &caller.settings.alias;
    facts.terminal_type = &caller.terminal_type;
    facts.charset_known = caller.opened;
    facts.charset = caller.charset;
    facts.charset_by = caller.charset_by;
    facts.columns = caller.window.columns;
    facts.rows = caller.window.rows;
    facts.field = caller.field;
    facts.seconds = milliseconds_since(caller.started) / 1000;
    const PosixOutcome outcome = posix_outcome();
    facts.saved_as = outcome.saved ? outcome.saved_as : nullptr;
    return facts;
}

struct SignalName {
    int number;
    const char* name;
};

constexpr SignalName signal_names[] = {
    {SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},       {SIGQUIT, "QUIT"},
    {SIGSEGV, "SEGV"}, {SIGBUS, "BUS"},   {SIGILL, "ILL"},       {SIGABRT, "ABRT"},
    {SIGTRAP, "TRAP"}, {SIGSYS, "SYS"},   {SIGUSR1, "USR1"},     {SIGUSR2, "USR2"},
    {SIGALRM, "ALRM"}, {SIGXCPU, "XCPU"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
    {SIGIO, "IO"},     {SIGPWR, "PWR"},   {SIGSTKFLT, "STKFLT"}, {SIGFPE, "FPE"},
};

const char* name_of_signal(int number) {
    for (const SignalName& entry : signal_names) {
        if (entry.number == number) return entry.name;
    }
    return "unknown";
}

// Said in the signal handler: only what is safe there (no allocation, no
// stdio, a send without waiting).
void caller_last_words(int signal_number, int status) {
    static char line[1024];
    const bool arithmetic = status == arithmetic_fault_exit_status;
    CallerLogFacts facts =
        facts_now(arithmetic ? CallerEnding::run_time_error : CallerEnding::signal);
    facts.signal_name = name_of_signal(signal_number);
    facts.code = status;
    posix_log(line, format_caller_log(facts, line, sizeof line), false);
}

void caller_exit_process(void* context, uint8_t status) {
    const PosixOutcome outcome = posix_outcome();
    CallerLogFacts facts = facts_now(caller_ending(outcome.hang_up, outcome.saved, status));
    facts.code = status;
    static char line[1024];
    posix_log(line, format_caller_log(facts, line, sizeof line), true);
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
    .restore_terminal = posix_restore_terminal,
    .write_standard_output = posix_write_standard_output,
    .write_standard_error = posix_write_standard_error,
    .create_file = posix_create_file,
    .write_file = posix_write_file,
    .close_file = posix_close_file,
    .field_reached = caller_field_reached,
    .exit_process = caller_exit_process,
};

// Where the caller is: the socket's peer, or what sshd says of it.
void find_peer(const CallerSettings& settings) {
    const int line =
        settings.transport == CallerTransport::descriptor ? settings.descriptor : STDIN_FILENO;
    if (posix_peer_of(line, caller.peer, sizeof caller.peer)) return;
    caller.peer[0] = '\0';
    const char* ssh = getenv("SSH_CLIENT");  // "address port local-port"
    if (ssh == nullptr) return;
    std::size_t address = 0;
    while (ssh[address] != '\0' && strchr("0123456789abcdefABCDEF.:", ssh[address]) != nullptr)
        ++address;
    std::size_t port = address + 1;
    while (ssh[address] == ' ' && ssh[port] >= '0' && ssh[port] <= '9')
        ++port;
    // Only a well-formed address and port: the variable comes from outside.
    if (address == 0 || address > 45 || port == address + 1 || port - address > 6) return;
    const bool six = memchr(ssh, ':', address) != nullptr;
    snprintf(caller.peer, sizeof caller.peer, six ? "[%.*s]:%.*s" : "%.*s:%.*s",
             static_cast<int>(address), ssh, static_cast<int>(port - address - 1),
             ssh + address + 1);
}

// The start of every caller's run, refused or not: the clock, the log and
// where the caller is.
void begin_call(const CallerSettings& settings) {
    caller.settings = settings;
    clock_gettime(CLOCK_MONOTONIC, &caller.started);
    posix_open_log();
    find_peer(settings);
}

}  // namespace

void log_caller_refusal(const CallerSettings& settings, const char* reason) {
    begin_call(settings);
    CallerLogFacts facts = facts_now(CallerEnding::refused);
    facts.reason = reason;
    static char line[1024];
    posix_log(line, format_caller_log(facts, line, sizeof line), true);
}

Host caller_host(const CallerSettings& settings) {
    // The caller's state is static and starts at zero: it is not cleared
    // here, so the pages of its buffers that a run never uses stay untouched.
    begin_call(settings);
    posix_set_last_words(caller_last_words);
    if (settings.spool_directory != nullptr) {
        char tag[24];
        snprintf(tag, sizeof tag, "%d",
                 settings.node >= 0 ? settings.node : static_cast<int>(getpid()));
        posix_set_spool(settings.spool_directory, tag);
    }
    return {&caller_operations, nullptr};
}
