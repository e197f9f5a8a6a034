// A number's decimal digits, the one way the program writes them itself:
// without stdio, so safe in a signal handler too.
#pragma once

#include <cstddef>

struct DecimalDigits {
    char digits[20];  // the most significant first
    std::size_t count;
};

// The digits of a number from 0 up; a negative one counts as 0.
inline DecimalDigits decimal_digits(long value) {
    char reversed[20];
    std::size_t count = 0;
    unsigned long left = value > 0 ? static_cast<unsigned long>(value) : 0;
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
