#include "caller/proxy_header.h"

#include <stdio.h>

#include <cstring>

#include "caller/address_text.h"

namespace {

constexpr uint8_t v2_signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                      0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr char v1_start[] = "PROXY ";
constexpr std::size_t v1_start_length = sizeof v1_start - 1;
// The shortest header of either version: "PROXY UNKNOWN\r\n". Reading that
// many first can never reach past a header.
constexpr std::size_t shortest_header = 15;
// The signature takes bytes 0 to 11, version and command share byte 12, family and protocol byte
// 13, and the block's length fills bytes 14 and 15.
constexpr std::size_t v2_fixed = 16;

ProxyHeader more(std::size_t wanted) {
    ProxyHeader header{};
    header.reading = ProxyReading::more;
    header.wanted = wanted;
    return header;
}

ProxyHeader malformed(const char* why) {
    ProxyHeader header{};
    header.reading = ProxyReading::malformed;
    header.why = why;
    return header;
}

ProxyHeader complete(std::size_t length) {
    ProxyHeader header{};
    header.reading = ProxyReading::complete;
    header.length = length;
    return header;
}

bool starts_as(const uint8_t* bytes, std::size_t count, const void* prefix, std::size_t length) {
    // Compares only what has arrived, so a partial start still matches: "PRO" fits version 1, and
    // no bytes at all fit both.
    return std::memcmp(bytes, prefix, count < length ? count : length) == 0;
}

// A port as version 1 writes it: decimal, 0 to 65535, no heading zero.
bool read_port(const char* text, std::size_t length, unsigned* port) {
    // Five digits keep the sum at 99999 or below, so it cannot overflow before the range check.
    // "0" passes; "080" and "65536" do not, and port is then left unwritten.
    if (length == 0 || length > 5 || (text[0] == '0' && length > 1)) return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (value > 65535) return false;
    *port = value;
    return true;
}

void write_source(ProxyHeader& header, bool ipv6, const uint8_t* address, unsigned port) {
    char text[longest_address_text + 1];
    if (ipv6) {
        write_ipv6_text(address, text);
    } else {
        write_ipv4_text(address, text);
    }
    snprintf(header.source, sizeof header.source, ipv6 ? "[%s]:%u" : "%s:%u", text, port);
}

// "PROXY TCP4 src dst sport dport", "PROXY TCP6 ...", or "PROXY UNKNOWN...",
// without its CR LF.
ProxyHeader read_v1_line(const char* line, std::size_t length, std::size_t header_length) {
    // UNKNOWN: the balancer speaks for itself; what follows is ignored.
    constexpr char unknown[] = "PROXY UNKNOWN";
    constexpr std::size_t unknown_length = sizeof unknown - 1;
    if (length >= unknown_length && std::memcmp(line, unknown, unknown_length) == 0 &&
        (length == unknown_length || line[unknown_length] == ' ')) {
        return complete(header_length);
    }
    const char* fields[6];
    std::size_t sizes[6];
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= length; ++at) {
        if (at < length && line[at] != ' ') continue;
        if (count == 6) return malformed("a PROXY line with more than six fields");
        fields[count] = line + start;
        sizes[count++] = at - start;
        start = at + 1;
    }
    const bool four = count >= 2 && sizes[1] == 4 && std::strncmp(fields[1], "TCP4", 4) == 0;
    const bool six = count >= 2 && sizes[1] == 4 && std::strncmp(fields[1], "TCP6", 4) == 0;
    if (!four && !six) return malformed("a PROXY line of no known family");
    if (count != 6) return malformed("a PROXY line without its four fields");
    uint8_t addresses[2][16];
    for (int i = 0; i < 2; ++i) {
        const bool read = four ? read_ipv4_text(fields[2 + i], sizes[2 + i], addresses[i])
                               : read_ipv6_text(fields[2 + i], sizes[2 + i], addresses[i]);
        if (!read) return malformed("a PROXY line with a bad address");
    }
    unsigned ports[2];
    if (!read_port(fields[4], sizes[4], &ports[0]) || !read_port(fields[5], sizes[5], &ports[1])) {
        return malformed("a PROXY line with a bad port");
    }
    ProxyHeader header = complete(header_length);
    write_source(header, six, addresses[0], ports[0]);
    return header;
}

ProxyHeader read_v1(const uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at + 1 < count; ++at) {
        if (bytes[at] == '\r' && bytes[at + 1] == '\n') {
            return read_v1_line(reinterpret_cast<const char*>(bytes), at, at + 2);
        }
    }
    // Tested after the search, so that a line whose CR LF are its 106th and 107th bytes is still
    // taken.
    if (count >= proxy_v1_longest) return malformed("a PROXY line longer than 107 bytes");
    // A line may end at any byte: one at a time, so as not to read past it.
    return more(1);
}

ProxyHeader read_v2(const uint8_t* bytes, std::size_t count) {
    if (count < v2_fixed) return more(v2_fixed - count);
    const std::size_t block = static_cast<std::size_t>(bytes[14] << 8 | bytes[15]);
    if (v2_fixed + block > proxy_v2_longest) return malformed("a PROXY v2 header too long");
    if (count < v2_fixed + block) return more(v2_fixed + block - count);
    const unsigned version = bytes[12] >> 4;
    const unsigned command = bytes[12] & 0x0F;
    const unsigned family = bytes[13] >> 4;
    const unsigned protocol = bytes[13] & 0x0F;
    if (version != 2) return malformed("a PROXY v2 header of another version");
    if (command > 1) return malformed("a PROXY v2 header with an unknown command");
    if (family > 3 || protocol > 2) return malformed("a PROXY v2 header of no known family");
    ProxyHeader header = complete(v2_fixed + block);
    if (command == 0) return header;  // LOCAL: the balancer's own connection
    const uint8_t* address = bytes + v2_fixed;
    if (family == 1) {
        if (block < 12) return malformed("a PROXY v2 header too short for its addresses");
        write_source(header, false, address, static_cast<unsigned>(address[8] << 8 | address[9]));
    } else if (family == 2) {
        if (block < 36) return malformed("a PROXY v2 header too short for its addresses");
        write_source(header, true, address, static_cast<unsigned>(address[32] << 8 | address[33]));
    }
    return header;  // UNSPEC or a unix socket: no address to take
}

}  // namespace

ProxyHeader read_proxy_header(const uint8_t* bytes, std::size_t count) {
    const bool may_be_v1 = starts_as(bytes, count, v1_start, v1_start_length);
    const bool may_be_v2 = starts_as(bytes, count, v2_signature, sizeof v2_signature);
    if (!may_be_v1 && !may_be_v2) return malformed("no PROXY header");
    if (count < shortest_header) return more(shortest_header - count);
    return may_be_v2 ? read_v2(bytes, count) : read_v1(bytes, count);
}
