// The text screen: 80 columns by 25 rows of cells, each a code-page-437
// character and a colour attribute. Columns and rows count from 1.
#pragma once

#include <cstdint>

// Bits 0-3 foreground (0-15), bits 4-6 background (0-7), bit 7 blink.
using TextAttribute = uint8_t;

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr int screen_cell_count = screen_columns * screen_rows;

struct ScreenCell {
    uint8_t character;
    TextAttribute attribute;
};

struct ScreenBuffer {
    ScreenCell cells[screen_cell_count];
};

inline constexpr int cell_index(int column, int row) {
    return (row - 1) * screen_columns + (column - 1);
}

inline constexpr uint8_t foreground_of(TextAttribute attribute) {
    return attribute & 0x0F;
}
inline constexpr uint8_t background_of(TextAttribute attribute) {
    return (attribute >> 4) & 0x07;
}
inline constexpr bool blinks(TextAttribute attribute) {
    return (attribute & 0x80) != 0;
}
