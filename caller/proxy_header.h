// The PROXY protocol header a TCP balancer (HAProxy's send-proxy and
// send-proxy-v2) sends before the caller's bytes: version 1, one text line
// of at most 107 bytes, and version 2, 16 binary bytes and the address
// block they announce. Pure: the bytes are handed in as they arrive, and
// the reader says how many more it needs, never more than the header has,
// so that no byte of the caller's is ever taken for the header's.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t proxy_v1_longest = 107;
// The v2 header and the longest address block taken: the addresses of a
// unix socket (216 bytes) and room for the TLVs a balancer adds.
inline constexpr std::size_t proxy_v2_longest = 16 + 216 + 256;
inline constexpr std::size_t proxy_header_capacity = proxy_v2_longest;

enum class ProxyReading : uint8_t {
    more,       // the header goes on: read wanted more bytes
    complete,   // the header is whole: its length, and the source if it had one
    malformed,  // no header, or a broken one: why
};

struct ProxyHeader {
    ProxyReading reading;
    std::size_t wanted;  // for more: how many bytes to read next, at most
    std::size_t length;  // for complete: the header's bytes, all of them read
    // For complete: the caller's address and port as the log shows a peer
    // ("192.0.2.7:50123", "[2001:db8::7]:50123"); empty where the balancer
    // speaks for itself (its health check: LOCAL, UNKNOWN, or an address
    // family that is not the internet's).
    char source[64];
    const char* why;  // for malformed
};

// Reads the header at the start of bytes (count of them, all that came so
// far); begin with none, to learn how many to read first.
ProxyHeader read_proxy_header(const uint8_t* bytes, std::size_t count);
