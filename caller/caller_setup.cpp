#include "caller/caller_setup.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "caller/door32.h"
#include "caller/proxy_header.h"
#include "caller/rlogin_preamble.h"

namespace {

// Bytes past this are not read; only the first 11 lines matter.
constexpr std::size_t largest_drop_file = 8192;

bool refuse(MessageText* message, const char* what, const char* name, const char* why) {
    char text[MessageText::capacity()];
    snprintf(text, sizeof text, "appform: %s '%s': %s\n", what, name, why);
    store_bytes(message->slot(), text, strlen(text));
    if (message->length == message->capacity()) message->bytes[message->length - 1] = '\n';
    return false;
}

bool check_spool_directory(const CallerSystem& system, const char* directory,
                           MessageText* message) {
    const int error = system.check_directory(system.context, directory);
    if (error == 0) return true;
    return refuse(message, "spool directory", directory, system.error_text(system.context, error));
}

// Not inlined: its buffer is on the stack only while a drop file is read.
[[gnu::noinline]] bool take_drop_file(const CallerSystem& system, const char* path,
                                      CallerSettings* settings, MessageText* message) {
    char text[largest_drop_file];  // on the stack: a run without a drop file never touches it
    std::size_t length = 0;
    const int error = system.read_file(system.context, path, text, sizeof text, &length);
    if (error != 0) {
        return refuse(message, "cannot read drop file", path,
                      system.error_text(system.context, error));
    }
    DropFile drop{};
    const DropFileReading reading = read_door32(text, length, &drop);
    if (!reading.read) {
        char why[64];
        if (reading.bad_line == 0) {
            snprintf(why, sizeof why, "fewer than 11 lines");
        } else {
            snprintf(why, sizeof why, "line %d is malformed", reading.bad_line);
        }
        return refuse(message, "drop file", path, why);
    }
    // A handle this system can take as a descriptor; any other is none
    // open here (a Windows board's larger socket handles among them).
    const bool is_descriptor = drop.handle >= 0 && drop.handle <= INT_MAX;
    const int descriptor = is_descriptor ? static_cast<int>(drop.handle) : -1;
    const CallerRoad road = road_for_drop_file(
        drop.comm_type, is_descriptor && system.is_terminal(system.context, descriptor),
        is_descriptor && system.is_socket(system.context, descriptor));
    if (!road.usable) {
        return refuse(message, "drop file", path, "its serial handle is no open terminal");
    }
    settings->transport = road.transport;
    settings->telnet = road.telnet;
    if (road.transport == CallerTransport::descriptor) settings->descriptor = descriptor;
    settings->door = true;
    settings->minutes_left = drop.minutes_left;
    settings->ansi = drop.emulation != ascii_emulation;
    settings->node = drop.node;
    settings->alias = drop.alias;
    return true;
}

}  // namespace

bool prepare_caller(const CallerOptions& options, const CallerSystem& system,
                    CallerSettings* settings, MessageText* message) {
    *settings = {};
    settings->transport =
        options.stdio ? CallerTransport::standard_io : CallerTransport::local_terminal;
    settings->descriptor = -1;
    settings->telnet = options.telnet ? TelnetFraming::negotiate : TelnetFraming::none;
    settings->rlogin = options.rlogin;
    settings->charset = options.charset;
    settings->idle_seconds = options.idle_seconds;
    settings->ansi = true;
    settings->node = -1;
    if (options.terminal_type != nullptr) {
        store_bytes(settings->terminal_type.slot(), options.terminal_type,
                    strlen(options.terminal_type));
    }
    settings->balancers = options.balancers;
    settings->door_wait_seconds = options.door_wait_seconds;
    if (options.spool != nullptr) {
        if (!check_spool_directory(system, options.spool, message)) return false;
        settings->spool_directory = options.spool;
    }
    return options.door32 == nullptr || take_drop_file(system, options.door32, settings, message);
}

int caller_input(const CallerSettings& settings) {
    // The local terminal is read through standard input too.
    return settings.transport == CallerTransport::descriptor ? settings.descriptor : STDIN_FILENO;
}

int caller_output(const CallerSettings& settings) {
    return settings.transport == CallerTransport::descriptor ? settings.descriptor : STDOUT_FILENO;
}

namespace {

// A line's opening (a PROXY header, an rlogin preamble) read within its
// time, with why it failed where it did.
struct OpeningRead {
    const CallerSystem& system;
    int line;
    long started;
    int seconds;
    const char* too_late;
    const char* closed;  // after a byte or more; before any it is a probe
};

// Reads at most wanted more bytes of the opening, after count of them:
// taken where bytes came, else a probe or refused, with why.
LineOpening read_more(const OpeningRead& read, uint8_t* bytes, std::size_t* count,
                      std::size_t wanted, const char** why) {
    const CallerSystem& system = read.system;
    const long left = read.seconds * 1000L - (system.clock_ms(system.context) - read.started);
    const long got = left > 0 ? system.read_line(system.context, read.line, bytes + *count, wanted,
                                                 static_cast<int>(left))
                              : -1;
    if (got < 0) {
        *why = read.too_late;
        return LineOpening::refused;
    }
    // A balancer's connect check closes, with FIN or RST, before a byte.
    if (got == 0 && *count == 0) return LineOpening::probe;
    if (got == 0) {
        *why = read.closed;
        return LineOpening::refused;
    }
    *count += static_cast<std::size_t>(got);
    return LineOpening::taken;
}

// How many of the bytes waiting on the line belong to the rlogin preamble
// begun in preamble (count bytes of it, in a buffer of capacity): up to the
// NUL that ends its last string, the fourth of the preamble; 1 where none
// is seen waiting.
std::size_t rlogin_bytes_to_take(const CallerSystem& system, int line, const uint8_t* preamble,
                                 std::size_t count, std::size_t capacity) {
    uint8_t waiting[rlogin_preamble_longest];
    const std::size_t room = capacity - count < sizeof waiting ? capacity - count : sizeof waiting;
    const long seen = system.peek_line(system.context, line, waiting, room);
    if (seen <= 0) return 1;
    int nuls = 0;
    for (std::size_t i = 0; i < count; ++i)
        nuls += preamble[i] == 0 ? 1 : 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seen); ++i) {
        if (waiting[i] == 0 && ++nuls == 4) return i + 1;
    }
    return static_cast<std::size_t>(seen);
}

}  // namespace

LineOpening take_proxy_header(const CallerSystem& system, CallerSettings* settings,
                              const char** why) {
    if (settings->balancers.count == 0) return LineOpening::taken;
    const int line = caller_input(*settings);
    NetworkAddress peer{};
    if (!system.peer_address(system.context, line, &peer) ||
        !is_balancer(settings->balancers, peer)) {
        return LineOpening::taken;
    }
    uint8_t header[proxy_header_capacity];
    std::size_t count = 0;
    const OpeningRead opening{system,
                              line,
                              system.clock_ms(system.context),
                              proxy_header_seconds,
                              "no PROXY header from the balancer in time",
                              "the balancer closed the line before its PROXY header"};
    for (;;) {
        const ProxyHeader reading = read_proxy_header(header, count);
        if (reading.reading == ProxyReading::complete) {
            snprintf(settings->proxied_peer, sizeof settings->proxied_peer, "%s", reading.source);
            return LineOpening::taken;
        }
        if (reading.reading == ProxyReading::malformed) {
            *why = reading.why;
            return LineOpening::refused;
        }
        const LineOpening more = read_more(opening, header, &count, reading.wanted, why);
        if (more != LineOpening::taken) return more;
    }
}

LineOpening take_rlogin_preamble(const CallerSystem& system, CallerSettings* settings,
                                 const char** why) {
    if (!settings->rlogin) return LineOpening::taken;
    const int line = caller_input(*settings);
    uint8_t preamble[rlogin_preamble_longest];
    std::size_t count = 0;
    const OpeningRead opening{system,
                              line,
                              system.clock_ms(system.context),
                              rlogin_preamble_seconds,
                              "no rlogin preamble in time",
                              "the rlogin client closed the line inside its preamble"};
    for (;;) {
        const RloginPreamble reading = read_rlogin_preamble(preamble, count);
        if (reading.reading == RloginReading::malformed) {
            *why = reading.why;
            return LineOpening::refused;
        }
        if (reading.reading == RloginReading::complete) {
            if (reading.user.length > 0) settings->alias = reading.user;
            if (settings->terminal_type.length == 0)
                settings->terminal_type = reading.terminal_type;
            break;
        }
        // The caller's keys may follow in the same packet: what waits is
        // looked at, and read only up to the preamble's last NUL (one byte
        // where nothing waits yet, or the line cannot be looked at so).
        const LineOpening more =
            read_more(opening, preamble, &count,
                      rlogin_bytes_to_take(system, line, preamble, count, sizeof preamble), why);
        if (more != LineOpening::taken) return more;
    }
    const uint8_t accepted = 0;
    system.write_line(system.context, caller_output(*settings), &accepted, 1);
    // The window is asked for once; the client then reports it at every
    // change. A line without urgent data (a pipe, a pty, a unix socket)
    // is taken to be 80x25.
    constexpr uint8_t window_request = 0x80;
    settings->rlogin_window =
        system.send_urgent(system.context, caller_output(*settings), window_request);
    return LineOpening::taken;
}
