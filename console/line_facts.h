// What a host knows of a caller's line that the layers above it read: why
// the line ended, and the address of an internet peer. Plain values, the
// same on every host.
#pragma once

#include <cstdint>

// Why the terminal's line ended, where it did.
enum class HangUpReason : uint8_t { none, closed, idle, time_limit, input_limit };

// An internet address as bytes: 4 of them for IPv4 (an IPv4 caller of a
// dual-stack socket included), 16 for IPv6.
struct NetworkAddress {
    uint8_t length;  // 4 or 16
    uint8_t bytes[16];
};
