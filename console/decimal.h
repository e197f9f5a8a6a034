// A number's decimal digits, the one way the program writes them itself:
// without stdio, so safe in a signal handler too.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecimalDigits {
    char digits[20];  // the most significant first
    std::size_t count;
};

// The digits of a number from 0 up; a negative one counts as 0. 64 bits
// on every system, whatever its long.
inline DecimalDigits decimal_digits(int64_t value) {
    char reversed[20];
    std::size_t count = 0;
    uint64_t left = value > 0 ? static_cast<uint64_t>(value) : 0;
    do {
        reversed[count++] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left > 0 && count < sizeof reversed);
    DecimalDigits result{};
    result.count = count;
    for (std::size_t i = 0; i < count; ++i)
        result.digits[i] = reversed[count - 1 - i];
    return result;
}
