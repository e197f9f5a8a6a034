// Prints the code points of the PC's 256 glyphs as the program sends them
// in UTF-8 ("U+0020,U+263A,..."), for cutting the web page's font down to
// what the screens and the caller's answers can show.
#include <cstdio>

#include "console/cp437.h"

int main() {
    for (int character = 0; character < 256; ++character) {
        const uint32_t code_point = cp437_code_point(static_cast<uint8_t>(character));
        if (std::printf("%sU+%04X", character == 0 ? "" : ",", code_point) < 0) return 1;
    }
    return std::printf("\n") < 0 ? 1 : 0;
}
