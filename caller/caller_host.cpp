#include "caller/caller_host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "caller/caller_log.h"
#include "caller/charset_probe.h"
#include "caller/door32.h"
#include "posix/posix_host.h"
#include "posix/posix_state.h"
#include "caller/telnet_filter.h"
#include "console/terminal_output.h"

namespace {

constexpr std::size_t largest_drop_file = 8192;

struct CallerState {
    CallerSettings settings;
    TelnetFilter filter;
    TelnetEvents events;
    uint8_t pending[512];  // keys that came during the probe, read first
    std::size_t pending_next;
    std::size_t pending_end;
    bool resize_pending;
    int columns;  // as the caller's telnet client last reported, 0 before
    int rows;
    TerminalCharset charset;
    int field;  // the field being asked, 0 before the first
};

CallerState caller;

bool telnet_on() {
    return caller.settings.telnet != TelnetFraming::none;
}

void keep_as_typed(const uint8_t* bytes, std::size_t count) {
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
    const struct timespec last_key = posix_terminal.last_input;
    const std::size_t count = posix_read_input(nullptr, buffer, capacity);
    if (!telnet_on()) return count;
    TelnetEvents& events = caller.events;
    events.data_length = events.replies_length = 0;
    events.resized = events.terminal_type_given = false;
    for (std::size_t i = 0; i < count; ++i)
        telnet_receive(caller.filter, buffer[i], events);
    if (events.replies_length > 0) write_terminal_bytes(events.replies, events.replies_length);
    if (events.resized) {
        // The first report is news only where the screen does not fit the
        // 80x25 assumed until then; a later one, whenever it changes.
        const bool first = caller.columns == 0 && caller.rows == 0;
        const bool fits_as_assumed = events.columns == screen_columns &&
                                     events.rows >= least_rows && events.rows <= screen_rows;
        if ((events.columns != caller.columns || events.rows != caller.rows) &&
            (!first || !fits_as_assumed)) {
            caller.resize_pending = true;
        }
        caller.columns = events.columns;
        caller.rows = events.rows;
    }
    // The idle limit counts keys: telnet commands alone, a client's
    // keep-alive NOPs among them, do not keep a caller on.
    if (events.data_length == 0) posix_terminal.last_input = last_key;
    memcpy(buffer, events.data, events.data_length);  // never more than arrived
    return events.data_length;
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
    return probed_charset(scanner);
}

TerminalOpen caller_open_terminal(void* context, KeySettings* keys, int* error_number) {
    const CallerSettings& settings = caller.settings;
    posix_terminal.idle_ms = static_cast<long>(settings.idle_seconds) * 1000;
    posix_terminal.deadline_ms = static_cast<long>(settings.minutes_left) * 60 * 1000;
    posix_terminal.charset =
        settings.charset == Charset::cp437 ? TerminalCharset::cp437 : TerminalCharset::utf8;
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
    const int interrupt = keys->interrupt_character >= 0 ? keys->interrupt_character : 3;
    caller.filter = make_telnet_filter(settings.telnet == TelnetFraming::negotiate,
                                       static_cast<uint8_t>(interrupt));
    if (settings.telnet == TelnetFraming::negotiate) {
        write_terminal_bytes(telnet_greeting, sizeof telnet_greeting);
    }
    if (settings.charset == Charset::automatic) keys->charset = probe_charset();
    caller.charset = keys->charset;
    keys->erase_display = true;
    return TerminalOpen::opened;
}

TerminalWait caller_wait_for_input(void* context, int timeout_ms) {
    if (caller.pending_next < caller.pending_end) return TerminalWait::input;
    if (caller.resize_pending) {
        caller.resize_pending = false;
        return TerminalWait::resized;
    }
    return posix_wait_for_input(context, timeout_ms);
}

// The size a telnet client last reported, or a pty's.
TerminalSize caller_terminal_size(void* context) {
    if (caller.columns != 0 || caller.rows != 0) return {caller.columns, caller.rows};
    return posix_terminal_size(context);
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

const char* caller_error_text(void*, int error_number) {
    return strerror(error_number);
}

void caller_write_standard_output(void*, const char* bytes, size_t count) {
    write_all(STDOUT_FILENO, bytes, count);
}

void caller_write_standard_error(void*, const char* bytes, size_t count) {
    write_all(STDERR_FILENO, bytes, count);
}

CallerEnding ending_of(uint8_t status) {
    switch (posix_terminal.reason) {
        case HangUpReason::closed:
            return CallerEnding::hang_up;
        case HangUpReason::idle:
            return CallerEnding::idle;
        case HangUpReason::time_limit:
            return CallerEnding::time_limit;
        case HangUpReason::none:
            break;
    }
    if (posix_replacement.committed) {
        return status == 255 ? CallerEnding::saved_then_broken : CallerEnding::saved;
    }
    if (status == 255) return CallerEnding::broken_off;
    if (status == caller_refused_exit_status) return CallerEnding::no_terminal;
    return CallerEnding::run_time_error;
}

void caller_exit_process(void* context, uint8_t status) {
    const CallerLogFacts facts = {caller.settings.node,
                                  &caller.settings.alias,
                                  caller.charset,
                                  caller.columns,
                                  caller.rows,
                                  ending_of(status),
                                  caller.field,
                                  status,
                                  posix_replacement.final_path};
    char line[PATH_MAX + 512];
    format_caller_log(facts, line, sizeof line);
    openlog("appform", LOG_PID, LOG_USER);
    syslog(LOG_INFO, "%s", line);
    closelog();
    posix_exit_process(context, status);
}

constexpr HostOperations caller_operations = {
    .start_process = posix_start_process,
    .open_terminal = caller_open_terminal,
    .error_text = caller_error_text,
    .wait_for_input = caller_wait_for_input,
    .read_input = caller_read_input,
    .terminal_size = caller_terminal_size,
    .discard_input = caller_discard_input,
    .write_terminal = caller_write_terminal,
    .restore_terminal = posix_restore_terminal,
    .write_standard_output = caller_write_standard_output,
    .write_standard_error = caller_write_standard_error,
    .create_file = posix_create_file,
    .write_file = posix_write_file,
    .close_file = posix_close_file,
    .field_reached = caller_field_reached,
    .exit_process = caller_exit_process,
};

bool refuse(FixedString<200>* message, const char* what, const char* name, const char* why) {
    char text[200];
    snprintf(text, sizeof text, "appform: %s '%s': %s\n", what, name, why);
    store_bytes(message->slot(), text, strlen(text));
    if (message->length == message->capacity()) message->bytes[message->length - 1] = '\n';
    return false;
}

bool check_spool_directory(const char* directory, FixedString<200>* message) {
    struct stat status {};
    if (stat(directory, &status) != 0) {
        return refuse(message, "spool directory", directory, strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return refuse(message, "spool directory", directory, strerror(ENOTDIR));
    }
    if (access(directory, W_OK | X_OK) != 0) {
        return refuse(message, "spool directory", directory, strerror(errno));
    }
    return true;
}

bool is_open_socket(int descriptor) {
    struct stat status {};
    return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool take_drop_file(const char* path, CallerSettings* settings, FixedString<200>* message) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refuse(message, "cannot read drop file", path, strerror(errno));
    static char text[largest_drop_file];
    ssize_t length = 0;
    for (;;) {
        length = read(fd, text, sizeof text);
        if (length >= 0 || errno != EINTR) break;
    }
    const int read_error = errno;
    close(fd);
    if (length < 0) return refuse(message, "cannot read drop file", path, strerror(read_error));
    DropFile drop{};
    const DropFileReading reading = read_door32(text, static_cast<std::size_t>(length), &drop);
    if (!reading.read) {
        char why[64];
        if (reading.bad_line == 0) {
            snprintf(why, sizeof why, "fewer than 11 lines");
        } else {
            snprintf(why, sizeof why, "line %d is malformed", reading.bad_line);
        }
        return refuse(message, "drop file", path, why);
    }
    switch (drop.comm_type) {
        case CommType::local:
            settings->transport = CallerTransport::local_terminal;
            settings->telnet = TelnetFraming::none;
            break;
        case CommType::serial:
            if (drop.handle < 0 || !isatty(drop.handle)) {
                return refuse(message, "drop file", path, "its serial handle is no open terminal");
            }
            settings->transport = CallerTransport::descriptor;
            settings->descriptor = drop.handle;
            settings->telnet = TelnetFraming::none;
            break;
        case CommType::telnet:
            // The board has negotiated on its socket; without one, it has
            // done telnet for standard input and output as well.
            if (is_open_socket(drop.handle)) {
                settings->transport = CallerTransport::descriptor;
                settings->descriptor = drop.handle;
                settings->telnet = TelnetFraming::framing_only;
            } else {
                settings->transport = CallerTransport::standard_io;
                settings->telnet = TelnetFraming::none;
            }
            break;
    }
    settings->minutes_left = drop.minutes_left;
    settings->ansi = drop.emulation != ascii_emulation;
    settings->node = drop.node;
    settings->alias = drop.alias;
    return true;
}

}  // namespace

bool prepare_caller(const CommandLine& command, CallerSettings* settings,
                    FixedString<200>* message) {
    *settings = {};
    settings->transport =
        command.stdio ? CallerTransport::standard_io : CallerTransport::local_terminal;
    settings->descriptor = -1;
    settings->telnet = command.telnet ? TelnetFraming::negotiate : TelnetFraming::none;
    settings->charset = command.charset;
    settings->idle_seconds = command.idle_seconds;
    settings->ansi = true;
    settings->node = -1;
    if (command.spool.given) {
        if (!check_spool_directory(command.spool.text, message)) return false;
        settings->spool_directory = command.spool.text;
    }
    return !command.door32.given || take_drop_file(command.door32.text, settings, message);
}

void refuse_caller(const CallerSettings& settings) {
    static constexpr char refusal[] = "This form needs an ANSI terminal.\r\n";
    const int output =
        settings.transport == CallerTransport::descriptor ? settings.descriptor : STDOUT_FILENO;
    write_all(output, refusal, sizeof refusal - 1);
}

Host caller_host(const CallerSettings& settings) {
    // The caller's state is static and starts at zero: it is not cleared
    // here, so the pages of its buffers that a run never uses stay untouched.
    caller.settings = settings;
    PosixReplacement& file = posix_replacement;
    file.spool_directory[0] = '\0';
    if (settings.spool_directory != nullptr) {
        snprintf(file.spool_directory, sizeof file.spool_directory, "%s", settings.spool_directory);
        if (settings.node >= 0) {
            snprintf(file.spool_tag, sizeof file.spool_tag, "%d", settings.node);
        } else {
            snprintf(file.spool_tag, sizeof file.spool_tag, "%d", static_cast<int>(getpid()));
        }
    }
    return {&caller_operations, nullptr};
}
