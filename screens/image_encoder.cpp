#include "console/cp437.h"
#include "console/utf8.h"
#include "screens/image_codes.h"
#include "screens/screen_layout.h"

namespace {

constexpr uint8_t blank = ' ';
constexpr int green = 2;
constexpr int cyan = 3;
constexpr int dark_grey = 8;
constexpr int light_green = 10;
constexpr int yellow = 14;
constexpr int white = 15;
constexpr int unknown_colour = -2;  // a colour letter the layouts do not use

int colour_of(char letter, uint8_t character) {
    switch (letter) {
        case 'W':
            return white;
        case 'L':
            return light_green;
        case 'G':
            return green;
        case 'C':
            return cyan;
        case 'Y':
            return yellow;
        case 'D':
            return dark_grey;
        case '*':
            return character >= 'a' && character <= 'z' ? green : light_green;
        default:
            return unknown_colour;
    }
}

bool row_cells(const LayoutRow& row, LayoutCell* cells) {
    Utf8Decoder decoder;
    int column = 0;
    for (const char* next = row.text; *next != '\0'; ++next) {
        const Utf8Step step = utf8_feed(decoder, static_cast<uint8_t>(*next));
        if (step.result == Utf8Result::need_more) continue;
        uint8_t character = 0;
        if (step.result != Utf8Result::complete || column == screen_columns ||
            !cp437_from_glyph(step.code_point, &character)) {
            return false;
        }
        const char letter = row.colours[column];
        if (letter == '\0') return false;
        if ((character == blank) != (letter == ' ')) return false;
        const int foreground = character == blank ? no_foreground : colour_of(letter, character);
        if (foreground == unknown_colour) return false;
        cells[column++] = {character, foreground};
    }
    return column == screen_columns && row.colours[column] == '\0';
}

struct ImageWriter {
    uint8_t* image;
    std::size_t capacity;
    std::size_t length;
    bool overflowed;
    void put(uint8_t byte) {
        if (length < capacity) {
            image[length++] = byte;
        } else {
            overflowed = true;
        }
    }
};

}  // namespace

bool layout_cells(const ScreenLayout& layout, LayoutCell* cells, std::size_t capacity) {
    if (static_cast<std::size_t>(layout.drawn_rows) * screen_columns > capacity) return false;
    for (int row = 0; row < layout.drawn_rows; ++row) {
        if (!row_cells(layout.rows[row], cells + row * screen_columns)) return false;
    }
    return true;
}

// The codes are chosen by six rules, applied where their numbers stand:
//   1. the image begins with white on black, before its first cell;
//   2. a colour code stands only directly before a visible cell whose
//      foreground differs from the one in force; blanks take what is in force;
//   3. three or more blanks are one blank run, four or more equal visible
//      characters one character run; a control character (below 32) is a
//      run of one, as only a run can place it; shorter repeats go cell by cell;
//   4. every row ends with one row advance, empty rows included, and a drawn
//      row is stored in full, all 80 cells;
//   5. the rows past the drawn ones are row advances alone;
//   6. a layout that asks for it ends with foreground 0.
std::size_t encode_screen_layout(const ScreenLayout& layout, uint8_t* image, std::size_t capacity) {
    LayoutCell cells[screen_cell_count * 2];
    if (layout.drawn_rows > screen_rows * 2 ||
        !layout_cells(layout, cells, sizeof cells / sizeof cells[0])) {
        return 0;
    }
    ImageWriter out{image, capacity, 0, false};
    out.put(white);  // rule 1
    out.put(code_first_background);
    int running = white;
    for (int row = 0; row < layout.total_rows; ++row) {
        const LayoutCell* line = cells + row * screen_columns;
        for (int column = 0; row < layout.drawn_rows && column < screen_columns;) {
            const LayoutCell cell = line[column];
            int same = 1;
            while (column + same < screen_columns &&
                   line[column + same].character == cell.character &&
                   line[column + same].foreground == cell.foreground) {
                ++same;
            }
            if (cell.character == blank) {
                if (same >= 3) {  // rule 3
                    out.put(code_blank_run);
                    out.put(static_cast<uint8_t>(same - 1));
                } else {
                    for (int i = 0; i < same; ++i)
                        out.put(blank);
                }
                column += same;
                continue;
            }
            if (cell.foreground != running) {  // rule 2
                out.put(static_cast<uint8_t>(cell.foreground));
                running = cell.foreground;
            }
            if (same >= 4 || cell.character < code_first_character) {  // rule 3
                const int count = same >= 4 ? same : 1;
                out.put(code_character_run);
                out.put(static_cast<uint8_t>(count - 1));
                out.put(cell.character);
                column += count;
            } else {
                out.put(cell.character);
                ++column;
            }
        }
        out.put(code_row_advance);  // rules 4 and 5
    }
    if (layout.ends_with_foreground_zero) out.put(0);  // rule 6
    return out.overflowed ? 0 : out.length;
}
