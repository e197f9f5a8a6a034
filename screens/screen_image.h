// Crunched screen images and their decoder; the format's codes are in
// screens/image_codes.h. A row of more than 80 cells goes on in the next
// screen row; a row advance is measured from the row start. Cells past the
// end of the screen are dropped.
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

// Paints the image at column 1, row 1 of the console's screen; the cursor
// and the console's attribute stay. The painted cells go out with the next
// show, the cursor's move to where the run goes on, in one write.
void paint_screen_image(Console& console, const ScreenImage& image);
