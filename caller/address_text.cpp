#include "caller/address_text.h"

#include <cstring>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t write_decimal_byte(uint8_t byte, char* text) {
    std::size_t length = 0;
    if (byte >= 100) text[length++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10) text[length++] = static_cast<char>('0' + byte / 10 % 10);
    text[length++] = static_cast<char>('0' + byte % 10);
    return length;
}

}  // namespace

bool read_ipv4_text(const char* text, std::size_t length, uint8_t bytes[4]) {
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= length || text[at] != '.') return false;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        bytes[part] = static_cast<uint8_t>(value);
    }
    return at == length;
}

bool read_ipv6_text(const char* text, std::size_t length, uint8_t bytes[16]) {
    uint8_t groups[16] = {};
    std::size_t filled = 0;   // bytes written so far
    std::size_t gap_at = 16;  // where "::" stands, in bytes; 16 for none
    std::size_t at = 0;
    if (length >= 2 && text[0] == ':' && text[1] == ':') {
        gap_at = 0;
        at = 2;
        if (at == length) {
            std::memset(bytes, 0, 16);
            return true;
        }
    } else if (length > 0 && text[0] == ':') {
        return false;
    }
    for (;;) {
        const std::size_t start = at;
        unsigned value = 0;
        while (at < length && hex_value(text[at]) >= 0 && at - start < 4) {
            value = value * 16 + static_cast<unsigned>(hex_value(text[at]));
            ++at;
        }
        // An IPv4 tail: the last 32 bits in dotted decimal.
        if (at < length && text[at] == '.') {
            if (filled + 4 > 16 || !read_ipv4_text(text + start, length - start, groups + filled)) {
                return false;
            }
            filled += 4;
            at = length;
            break;
        }
        if (at == start || filled + 2 > 16) return false;
        groups[filled++] = static_cast<uint8_t>(value >> 8);
        groups[filled++] = static_cast<uint8_t>(value & 0xFF);
        if (at == length) break;
        if (text[at] != ':') return false;
        ++at;
        if (at < length && text[at] == ':') {
            if (gap_at != 16) return false;  // a second "::"
            gap_at = filled;
            ++at;
            if (at == length) break;
        } else if (at == length) {
            return false;  // a colon at the end, alone
        }
    }
    if (gap_at == 16) {
        if (filled != 16) return false;
        std::memcpy(bytes, groups, 16);
        return true;
    }
    // "::" stands for at least one group of zeros.
    if (filled > 14) return false;
    const std::size_t tail = filled - gap_at;
    std::memset(bytes, 0, 16);
    std::memcpy(bytes, groups, gap_at);
    std::memcpy(bytes + 16 - tail, groups + gap_at, tail);
    return true;
}

std::size_t write_ipv4_text(const uint8_t bytes[4], char* text) {
    std::size_t length = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) text[length++] = '.';
        length += write_decimal_byte(bytes[part], text + length);
    }
    text[length] = '\0';
    return length;
}

std::size_t write_ipv6_text(const uint8_t bytes[16], char* text) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // The longest run of two or more zero groups, the first of equals.
    int best = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0)
            ++end;
        if (end - i > best_length && end - i >= 2) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    // An IPv4-mapped address, or an IPv4-compatible one with something in
    // both of its last groups, ends in its IPv4 address, as the C library's
    // inet_ntop writes it.
    const bool mapped = best == 0 && best_length == 5 && groups[5] == 0xFFFF;
    const bool compatible = best == 0 && best_length == 6;
    constexpr char hex[] = "0123456789abcdef";
    std::size_t length = 0;
    const int groups_written = mapped || compatible ? 6 : 8;
    for (int i = 0; i < groups_written;) {
        if (i == best) {
            text[length++] = ':';
            text[length++] = ':';
            i += best_length;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = groups[i] >> shift & 0xF;
            if (digit != 0 || started || shift == 0) {
                text[length++] = hex[digit];
                started = true;
            }
        }
        ++i;
        if (i < groups_written && i != best) text[length++] = ':';
        if (i == groups_written && (mapped || compatible) && text[length - 1] != ':') {
            text[length++] = ':';
        }
    }
    if (mapped || compatible) return length + write_ipv4_text(bytes + 12, text + length);
    text[length] = '\0';
    return length;
}
