// The one UTF-8 decoder of the program, fed a byte at a time. Strict:
// overlong forms, surrogates, code points past U+10FFFF and stray
// continuation bytes are all invalid.
#pragma once

#include <cstdint>

struct Utf8Decoder {
    uint8_t bytes_still_needed = 0;
    uint32_t code_point = 0;
    uint32_t smallest_code_point = 0;
};

enum class Utf8Result : uint8_t {
    need_more,   // a character has begun
    complete,    // the character is in code_point
    invalid,     // the byte and what came before it are no character
    interrupted  // a character was cut short: the byte starts anew
};

struct Utf8Step {
    Utf8Result result;
    uint32_t code_point;
};

Utf8Step utf8_feed(Utf8Decoder& decoder, uint8_t byte);

inline bool utf8_in_character(const Utf8Decoder& decoder) {
    return decoder.bytes_still_needed > 0;
}
