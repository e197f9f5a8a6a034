#include "console/cp437.h"
#include "console/utf8.h"
#include "screens/screen_layout.h"

namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t code_background_black = 16;
constexpr uint8_t code_row_advance = 24;
constexpr uint8_t code_blank_run = 25;
constexpr uint8_t code_character_run = 26;
constexpr int green = 2;
constexpr int light_green = 10;

int colour_of(char letter, uint8_t character) {
    switch (letter) {
        case 'W':
            return 15;
        case 'L':
            return light_green;
        case 'G':
            return green;
        case 'C':
            return 3;
        case 'Y':
            return 14;
        case 'D':
            return 8;
        case '*':
            return character >= 'a' && character <= 'z' ? green : light_green;
        default:
            return -2;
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
        const int foreground = character == blank ? -1 : colour_of(letter, character);
        if (foreground == -2) return false;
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

std::size_t encode_screen_layout(const ScreenLayout& layout, uint8_t* image, std::size_t capacity) {
    LayoutCell cells[screen_cell_count * 2];
    if (layout.drawn_rows > screen_rows * 2 ||
        !layout_cells(layout, cells, sizeof cells / sizeof cells[0])) {
        return 0;
    }
    ImageWriter out{image, capacity, 0, false};
    // Rule 1: white on black before the first cell.
    out.put(15);
    out.put(code_background_black);
    int running = 15;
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
                // Rule 3: three or more blanks are a run; they take the colour in force.
                if (same >= 3) {
                    out.put(code_blank_run);
                    out.put(static_cast<uint8_t>(same - 1));
                } else {
                    for (int i = 0; i < same; ++i)
                        out.put(blank);
                }
                column += same;
                continue;
            }
            // Rule 2: a colour code only before a visible cell of another colour.
            if (cell.foreground != running) {
                out.put(static_cast<uint8_t>(cell.foreground));
                running = cell.foreground;
            }
            // Rule 3: four or more equal characters are a run; a control
            // character can only be placed by a run.
            if (same >= 4 || cell.character < 32) {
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
        out.put(code_row_advance);  // Rules 4 and 5: one for every row
    }
    if (layout.ends_with_foreground_zero) out.put(0);  // Rule 6
    return out.overflowed ? 0 : out.length;
}
