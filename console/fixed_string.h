// Byte strings of code page 437 with a fixed capacity: what is stored into
// one keeps its first characters up to the capacity, never more.
#pragma once

#include <cstddef>
#include <cstdint>

// A view of any fixed string, so code that fills strings of different
// capacities (the answers, the file lines) can be written once.
struct ByteStringSlot {
    char* bytes;
    uint8_t* length;
    uint8_t capacity;
};

template <std::size_t Capacity>
struct FixedString {
    static_assert(Capacity >= 1 && Capacity <= 255);
    uint8_t length = 0;
    char bytes[Capacity] = {};

    static constexpr uint8_t capacity() { return static_cast<uint8_t>(Capacity); }
    ByteStringSlot slot() { return {bytes, &length, static_cast<uint8_t>(Capacity)}; }
};

// A message for standard error (a refusal's line or two, its usage hint
// included): room enough for the longest, cut whole past it.
using MessageText = FixedString<200>;

// Stores the first capacity bytes of the source; returns how many were kept.
inline uint8_t store_bytes(ByteStringSlot target, const char* source, std::size_t count) {
    const std::size_t kept = count < target.capacity ? count : target.capacity;
    for (std::size_t i = 0; i < kept; ++i)
        target.bytes[i] = source[i];
    *target.length = static_cast<uint8_t>(kept);
    return static_cast<uint8_t>(kept);
}

// Appends as much of the source as still fits.
inline void append_bytes(ByteStringSlot target, const char* source, std::size_t count) {
    std::size_t length = *target.length;
    for (std::size_t i = 0; i < count && length < target.capacity; ++i) {
        target.bytes[length++] = source[i];
    }
    *target.length = static_cast<uint8_t>(length);
}
