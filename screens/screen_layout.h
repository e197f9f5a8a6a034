// The two screens as readable rows of text with their colours, and the
// encoder that crunches a layout into a screen image. The program itself
// carries only the crunched images; these are for making and checking them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/screen.h"

// One drawn row: 80 cells of UTF-8 text, and one colour letter a cell:
//   W white  L light green  G green  C cyan  Y yellow  D dark grey
//   *  by the case rule: a lower-case letter green, anything else light green
//   (blank) a blank, which has no colour of its own
struct LayoutRow {
    const char* text;
    const char* colours;
};

struct ScreenLayout {
    const LayoutRow* rows;
    int drawn_rows;  // stored in full, 80 cells each
    int total_rows;  // the rest are row advances alone
    bool ends_with_foreground_zero;
};

extern const ScreenLayout form_screen_layout;
extern const ScreenLayout closing_screen_layout;

// A layout cell: its character, and its foreground, or no_foreground for
// a blank.
inline constexpr int no_foreground = -1;
struct LayoutCell {
    uint8_t character;
    int foreground;
};

// The drawn rows' cells, row after row; false when a row is not 80 cells
// of known glyphs and colours.
bool layout_cells(const ScreenLayout& layout, LayoutCell* cells, std::size_t capacity);

// Crunches the layout by the six rules; returns the image's length, or 0
// when it does not fit or the layout is not well formed.
std::size_t encode_screen_layout(const ScreenLayout& layout, uint8_t* image, std::size_t capacity);
