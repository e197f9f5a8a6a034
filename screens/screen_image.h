// Crunched screen images and their decoder.
//
// An image is a sequence of one-byte codes, the two run codes followed by
// operand bytes:
//   0-15    foreground: bits 0-3 of the running attribute
//   16-23   background: bits 4-6 become the code minus 16
//   24      row advance: the row start moves down one screen row
//   25 k    blank run: k + 1 blanks
//   26 k c  character run: k + 1 cells of character c, any value
//   27      blink toggle: bit 7 is inverted
//   28-31   nothing
//   32-255  one cell of that character
// The running attribute starts at 0 for every image. A row of more than
// 80 cells goes on in the next screen row; a row advance is measured from
// the row start. Cells past the end of the screen are dropped.
#pragma once

#include <cstdint>

#include "console/screen.h"

struct ScreenImage {
    const uint8_t* bytes;
    uint16_t length;  // the decoder reads this many bytes and never more
};

// Paints the image into the screen in one forward pass; every row of the
// image begins in the origin's column.
void decode_screen_image(const ScreenImage& image, ScreenBuffer& screen, int origin_column,
                         int origin_row);

struct Console;

// Paints the image at column 1, row 1 of the console's screen and shows the
// painted cells in one write; the cursor and the console's attribute stay.
void paint_screen_image(Console& console, const ScreenImage& image);
