#include "caller/caller_rules.h"

#include <cstdio>
#include <cstring>

#include "caller/address_text.h"
#include "console/exit_status.h"
#include "console/terminal_output.h"

CallerRoad road_for_drop_file(CommType comm_type, bool handle_is_terminal, bool handle_is_socket) {
    switch (comm_type) {
        case CommType::local:
            return {true, CallerTransport::local_terminal, TelnetFraming::none};
        case CommType::serial:
            return {handle_is_terminal, CallerTransport::descriptor, TelnetFraming::none};
        case CommType::telnet:
            if (handle_is_socket) {
                return {true, CallerTransport::descriptor, TelnetFraming::framing_only};
            }
            return {true, CallerTransport::standard_io, TelnetFraming::none};
    }
    // A comm type outside the enumeration falls through to here and is unusable.
    return {false, CallerTransport::local_terminal, TelnetFraming::none};
}

bool window_report_is_news(TerminalSize known, TerminalSize reported) {
    // This also drops a first report of 0x0, which equals the unknown size.
    if (reported.columns == known.columns && reported.rows == known.rows) return false;
    const bool first = known.columns == 0 && known.rows == 0;
    const bool fits_as_assumed = reported.columns == screen_columns &&
                                 reported.rows >= least_rows && reported.rows <= screen_rows;
    return !first || !fits_as_assumed;
}

std::size_t last_words_text(int rows, const char* words, char* text, std::size_t capacity) {
    if (rows <= 0) rows = screen_rows;
    int length = 0;
    if (rows > screen_rows) {
        length = snprintf(text, capacity, "\x1b[%d;1H\r\n%s%s", screen_rows,
                          words != nullptr ? words : "", words != nullptr ? "\r\n" : "");
    } else if (words == nullptr) {
        length = snprintf(text, capacity, "\x1b[%d;1H", rows);
    } else {
        const int words_row = rows > 1 ? rows - 1 : 1;
        length = snprintf(text, capacity, "\x1b[%d;1H%s\x1b[K\x1b[%d;1H", words_row, words, rows);
    }
    if (length < 0) return 0;
    return static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length)
                                                       : capacity - 1;
}

void spool_host_part(const char* host, std::size_t length, FixedString<spool_host_capacity>* part) {
    if (length == 0) {
        store_bytes(part->slot(), "localhost", 9);
        return;
    }
    part->length = 0;
    for (std::size_t i = 0; i < length && part->length < part->capacity(); ++i) {
        const char c = host[i];
        // Bytes are replaced one for one, so ".a/b" becomes "_a_b" and a two-byte UTF-8 letter
        // becomes two underscores.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || (c == '.' && i > 0);
        part->bytes[part->length++] = kept ? c : '_';
    }
}

bool read_network_address(const char* text, std::size_t length, NetworkAddress* address) {
    if (read_ipv4_text(text, length, address->bytes)) {
        address->length = 4;
        return true;
    }
    if (!read_ipv6_text(text, length, address->bytes)) return false;
    address->length = 16;
    // An IPv4 balancer written as IPv6 is the IPv4 one: peers are compared so.
    constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(address->bytes, mapped, sizeof mapped) == 0) {
        std::memmove(address->bytes, address->bytes + 12, 4);
        address->length = 4;
    }
    return true;
}

bool is_balancer(const BalancerList& balancers, const NetworkAddress& peer) {
    for (int i = 0; i < balancers.count; ++i) {
        const NetworkAddress& balancer = balancers.addresses[i];
        // The length goes first, so 4 bytes never match the start of a 16-byte address.
        if (balancer.length == peer.length &&
            std::memcmp(balancer.bytes, peer.bytes, peer.length) == 0) {
            return true;
        }
    }
    return false;
}

CallerEnding caller_ending(HangUpReason hang_up, bool saved, uint8_t status, bool anything_came) {
    switch (hang_up) {
        case HangUpReason::closed:
            return anything_came ? CallerEnding::hang_up : CallerEnding::probe;
        case HangUpReason::idle:
            return CallerEnding::idle;
        case HangUpReason::time_limit:
            return CallerEnding::time_limit;
        case HangUpReason::input_limit:
            return CallerEnding::input_limit;
        case HangUpReason::none:
            break;
    }
    if (saved) {
        return status == break_exit_status ? CallerEnding::saved_then_broken : CallerEnding::saved;
    }
    if (status == break_exit_status) return CallerEnding::broken_off;
    if (status == no_terminal_exit_status) return CallerEnding::no_terminal;
    return CallerEnding::run_time_error;
}
