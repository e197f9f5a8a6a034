#include "caller/charset_probe.h"

namespace {

constexpr uint8_t escape_byte = 27;
constexpr int utf8_column = 2;

// The reply's shape: ESC [ digits ; digits R. Returns whether the held
// bytes plus this one can still be, or are, a reply.
bool still_a_reply(const ProbeScanner& scanner, uint8_t byte) {
    const std::size_t at = scanner.held_length;
    if (at == 0) return byte == escape_byte;
    if (at == 1) return byte == '[';
    if (byte >= '0' && byte <= '9') return at < sizeof scanner.held - 1;
    bool semicolon_seen = false;
    bool digits_after = false;
    for (std::size_t i = 2; i < at; ++i) {
        if (scanner.held[i] == ';') semicolon_seen = true;
        if (semicolon_seen && scanner.held[i] != ';') digits_after = true;
    }
    if (byte == ';') return !semicolon_seen && at > 2;
    return byte == 'R' && digits_after;
}

constexpr int most_column = 100000;

int reply_column(const ProbeScanner& scanner) {
    int column = 0;
    bool after_semicolon = false;
    for (std::size_t i = 2; i + 1 < scanner.held_length; ++i) {
        if (scanner.held[i] == ';') {
            after_semicolon = true;
        } else if (after_semicolon && column < most_column) {
            // A column past any terminal's stays past it, and never overflows.
            column = column * 10 + (scanner.held[i] - '0');
        }
    }
    return column;
}

}  // namespace

ProbeStep probe_feed(ProbeScanner& scanner, uint8_t byte) {
    ProbeStep step{};
    if (scanner.answered) {
        step.keys[step.key_count++] = byte;
        return step;
    }
    if (still_a_reply(scanner, byte)) {
        scanner.held[scanner.held_length++] = byte;
        if (byte == 'R') {
            scanner.answered = true;
            scanner.column = reply_column(scanner);
            scanner.held_length = 0;
        }
        return step;
    }
    // Not the reply after all: what was held, and this byte, were typed,
    // unless this byte starts a reply of its own.
    for (std::size_t i = 0; i < scanner.held_length; ++i)
        step.keys[step.key_count++] = scanner.held[i];
    scanner.held_length = 0;
    if (byte == escape_byte) {
        scanner.held[scanner.held_length++] = byte;
    } else {
        step.keys[step.key_count++] = byte;
    }
    return step;
}

TerminalCharset probed_charset(const ProbeScanner& scanner) {
    return scanner.answered && scanner.column == utf8_column ? TerminalCharset::utf8
                                                             : TerminalCharset::cp437;
}
