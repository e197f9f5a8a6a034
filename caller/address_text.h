// Internet addresses as text, read and written by the program itself, the
// same on every system: IPv4 as four decimal bytes ("192.0.2.7", no byte
// with a heading zero), IPv6 as eight groups of hex with at most one "::"
// and perhaps an IPv4 tail ("2001:db8::7", "::ffff:192.0.2.7"), written
// in the shortest form (RFC 5952), as the C library's inet_ntop writes it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t longest_address_text = 45;  // without the NUL

bool read_ipv4_text(const char* text, std::size_t length, uint8_t bytes[4]);
bool read_ipv6_text(const char* text, std::size_t length, uint8_t bytes[16]);

// Writes the address and a NUL into text, which holds at least
// longest_address_text + 1 bytes; returns its length.
std::size_t write_ipv4_text(const uint8_t bytes[4], char* text);
std::size_t write_ipv6_text(const uint8_t bytes[16], char* text);
