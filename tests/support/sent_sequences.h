// What is among the bytes a program sent to its terminal.
#pragma once

#include <string_view>

// Whether ECH (ESC [ n X) is among them: the program took the terminal for
// one that erases in the colours set.
inline bool erases_a_run(std::string_view sent) {
    for (std::size_t at = sent.find("\x1b["); at != std::string_view::npos;
         at = sent.find("\x1b[", at + 1)) {
        const std::size_t end = sent.find_first_not_of("0123456789", at + 2);
        if (end != std::string_view::npos && end > at + 2 && sent[end] == 'X') return true;
    }
    return false;
}
