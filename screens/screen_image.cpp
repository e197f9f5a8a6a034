/*
 * Turns a crunched image into screen cells in one pass over its bytes. A code writes cells at the
 * running position, changes the attribute that later cells take, or moves the position to the next
 * row. That state is local, so each image starts at attribute 0 and inherits nothing from the one
 * before. The position keeps counting past the last cell while the writes there are dropped.
 */
#include "screens/screen_image.h"

#include "console/console.h"
#include "screens/image_codes.h"

namespace {

// Writes count equal cells from the position on, dropping those past the
// screen's last cell.
void fill_cells(ScreenBuffer& screen, long position, long count, ScreenCell cell) {
    long end = position + count;
    if (end > screen_cell_count) end = screen_cell_count;
    ScreenCell* cells = screen.cells;
    for (long index = position; index < end; ++index)
        cells[index] = cell;
}

}  // namespace

void decode_screen_image(const ScreenImage& image, ScreenBuffer& screen, int origin_column,
                         int origin_row) {
    const uint8_t* next = image.bytes;
    const uint8_t* const end = image.bytes + image.length;
    TextAttribute attribute = 0;
    long row_start = cell_index(origin_column, origin_row);
    long position = row_start;
    while (next < end) {
        const uint8_t code = *next++;
        if (code >= code_first_character) {
            if (position < screen_cell_count) screen.cells[position] = {code, attribute};
            ++position;
        } else if (code < code_first_background) {
            // Keeps the high four bits, so background and blink survive a new foreground: 0x1F
            // with code 4 becomes 0x14.
            attribute = static_cast<TextAttribute>((attribute & 0xF0) | code);
        } else if (code < code_row_advance) {
            // The mask 0x8F keeps blink and foreground: background 4 turns 0x9E into 0xCE.
            attribute = static_cast<TextAttribute>((attribute & 0x8F) |
                                                   ((code - code_first_background) << 4));
        } else if (code == code_row_advance) {
            row_start += screen_columns;
            position = row_start;
        } else if (code == code_blank_run) {
            if (end - next < 1) break;  // an incomplete last code is passed over
            // The count byte holds one less than the run, so 0 means one cell and 255 means 256.
            const long count = long{*next++} + 1;
            fill_cells(screen, position, count, {' ', attribute});
            position += count;
        } else if (code == code_character_run) {
            if (end - next < 2) break;
            const long count = long{*next++} + 1;
            const uint8_t character = *next++;
            fill_cells(screen, position, count, {character, attribute});
            position += count;
        } else if (code == code_blink_toggle) {
            attribute ^= 0x80;
        }
        // 28-31 do nothing.
    }
}

void paint_screen_image(Console& console, const ScreenImage& image) {
    decode_screen_image(image, console.screen, 1, 1);
    mark_screen_changed(console);
}
