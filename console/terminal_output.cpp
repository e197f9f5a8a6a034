#include "console/terminal_output.h"

#include "console/cp437.h"
#include "console/decimal.h"

namespace {

// The PC numbers colours blue-green-red; ANSI numbers them red-green-blue.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Erasing a run with ECH and moving past it costs about nine bytes, so
// shorter runs of blanks go out as spaces.
constexpr int shortest_erased_run = 9;

constexpr uint8_t blank = 32;

void append_byte(OutputBuffer& output, uint8_t byte) {
    if (output.length < OutputBuffer::capacity) output.bytes[output.length++] = byte;
}

void append_text(OutputBuffer& output, const char* text) {
    while (*text != '\0')
        append_byte(output, static_cast<uint8_t>(*text++));
}

void append_number(OutputBuffer& output, int value) {
    const DecimalDigits number = decimal_digits(value);
    for (std::size_t i = 0; i < number.count; ++i)
        append_byte(output, static_cast<uint8_t>(number.digits[i]));
}

int number_length(int value) {
    return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

// The start of every control sequence sent: ESC [.
void append_csi(OutputBuffer& output) {
    append_byte(output, 0x1b);
    append_byte(output, '[');
}

// ESC [ n F; the number is left out where it is 0, for the sequence's
// default of 1.
void append_control(OutputBuffer& output, int number, char final_byte) {
    append_csi(output);
    if (number > 0) append_number(output, number);
    append_byte(output, static_cast<uint8_t>(final_byte));
}

bool looks_same(ScreenCell shown, ScreenCell wanted) {
    if (shown.character != wanted.character) return false;
    if (shown.attribute == wanted.attribute) return true;
    // A blank shows only its background.
    return wanted.character == blank &&
           background_of(shown.attribute) == background_of(wanted.attribute);
}

// With the pen in these colours, does writing the wanted cell show it?
bool pen_shows(TextAttribute pen, ScreenCell wanted) {
    return pen == wanted.attribute ||
           (wanted.character == blank && background_of(pen) == background_of(wanted.attribute));
}

void set_pen(TerminalImage& shown, TextAttribute wanted, OutputBuffer& output) {
    if (shown.pen_known && shown.pen == wanted) return;
    const int foreground = sgr_foreground(foreground_of(wanted));
    const int background = sgr_background(background_of(wanted));
    append_csi(output);
    if (!shown.pen_known) {
        append_text(output, "0;");
        append_number(output, foreground);
        append_byte(output, ';');
        append_number(output, background);
        if (blinks(wanted)) append_text(output, ";5");
    } else {
        bool first = true;
        auto part = [&](int number) {
            if (!first) append_byte(output, ';');
            append_number(output, number);
            first = false;
        };
        if (foreground_of(shown.pen) != foreground_of(wanted)) part(foreground);
        if (background_of(shown.pen) != background_of(wanted)) part(background);
        if (blinks(shown.pen) != blinks(wanted)) part(blinks(wanted) ? 5 : 25);
    }
    append_byte(output, 'm');
    shown.pen = wanted;
    shown.pen_known = true;
}

// A cell's character as the terminal takes it: its UTF-8 glyph, or its
// code-page-437 byte.
const Utf8Glyph& glyph_of(const TerminalImage& shown, uint8_t character) {
    return shown.charset == TerminalCharset::cp437 ? cp437_byte_glyph(character)
                                                   : cp437_glyph(character);
}

// The longest move forward along a row, ESC [ 7 9 C, takes five bytes: a
// rewrite that costs more never wins against it, so its count stops there.
constexpr int longest_forward_move = 5;

// The bytes of re-sending the cells between the cursor and the target, if
// they can be re-sent unchanged with the pen as it is; -1 if not, or if
// they cost more than any move forward.
int rewrite_cost(const ScreenBuffer& screen, const TerminalImage& shown, int row, int from,
                 int to) {
    int cost = 0;
    for (int column = from; column < to; ++column) {
        const int index = cell_index(column, row);
        if (!cell_known(shown, index) || !shown.pen_known) return -1;
        if (!pen_shows(shown.pen, screen.cells[index])) return -1;
        cost += glyph_of(shown, screen.cells[index].character).length;
        if (cost > longest_forward_move) return -1;
    }
    return cost;
}

void append_glyph(const TerminalImage& shown, OutputBuffer& output, uint8_t character) {
    const Utf8Glyph& glyph = glyph_of(shown, character);
    for (int i = 0; i < glyph.length; ++i)
        append_byte(output, glyph.bytes[i]);
}

// Forward along the row: the cells between sent again where that is no
// longer than CUF (they show as they are), else CUF.
void move_forward(const ScreenBuffer& screen, const TerminalImage& shown, int column, int row,
                  OutputBuffer& output) {
    const int distance = column - shown.cursor_column;
    const int forward_cost = distance == 1 ? 3 : 3 + number_length(distance);
    const int rewrite = rewrite_cost(screen, shown, row, shown.cursor_column, column);
    if (rewrite >= 0 && rewrite <= forward_cost) {
        for (int c = shown.cursor_column; c < column; ++c)
            append_glyph(shown, output, screen.cells[cell_index(c, row)].character);
    } else {
        append_control(output, distance > 1 ? distance : 0, 'C');
    }
}

// Back along the row: one or two backspaces are shorter than CUB.
void move_back(const TerminalImage& shown, int column, OutputBuffer& output) {
    const int distance = shown.cursor_column - column;
    if (distance <= 2) {
        for (int i = 0; i < distance; ++i)
            append_byte(output, '\b');
    } else {
        append_control(output, distance, 'D');
    }
}

// CUP, with the parts that are 1 left out.
void move_to_place(int column, int row, OutputBuffer& output) {
    append_csi(output);
    if (row > 1 || column > 1) append_number(output, row);
    if (column > 1) {
        append_byte(output, ';');
        append_number(output, column);
    }
    append_byte(output, 'H');
}

void move_cursor(const ScreenBuffer& screen, TerminalImage& shown, int column, int row,
                 OutputBuffer& output) {
    if (shown.cursor_row == row && shown.cursor_column == column) return;
    // Column 0 is a cursor whose column is not known (past the last one).
    const bool column_known = shown.cursor_column != 0 && shown.cursor_column <= screen_columns;
    if (shown.cursor_row != row) {
        move_to_place(column, row, output);
    } else if (column == 1) {
        append_byte(output, '\r');
    } else if (column_known && column > shown.cursor_column) {
        move_forward(screen, shown, column, row, output);
    } else if (column_known && column < shown.cursor_column) {
        move_back(shown, column, output);
    } else {
        append_control(output, column, 'G');
    }
    shown.cursor_column = column;
    shown.cursor_row = row;
}

void send_cell(const ScreenBuffer& screen, TerminalImage& shown, int column, int row,
               OutputBuffer& output) {
    const int index = cell_index(column, row);
    const ScreenCell wanted = screen.cells[index];
    move_cursor(screen, shown, column, row, output);
    if (!shown.pen_known || !pen_shows(shown.pen, wanted)) set_pen(shown, wanted.attribute, output);
    append_glyph(shown, output, wanted.character);
    shown.cells[index] = {wanted.character,
                          wanted.character == blank ? shown.pen : wanted.attribute};
    set_cell_known(shown, index, true);
    // After the last column a terminal of 80 columns waits to wrap and a
    // wider one stands in column 81: either way only the row is sure.
    shown.cursor_column = column < screen_columns ? column + 1 : 0;
}

// The last cell of a run of wanted blanks in one background from column
// on that still needs changing, or 0 if the run is too short to erase.
int erasable_run_end(const ScreenBuffer& screen, const TerminalImage& shown, int column, int row) {
    const ScreenCell first = screen.cells[cell_index(column, row)];
    if (first.character != blank || !shown.erases_in_colour) return 0;
    int last_changed = column;
    for (int c = column + 1; c <= screen_columns; ++c) {
        const int index = cell_index(c, row);
        const ScreenCell wanted = screen.cells[index];
        if (wanted.character != blank ||
            background_of(wanted.attribute) != background_of(first.attribute)) {
            break;
        }
        if (!cell_known(shown, index) || !looks_same(shown.cells[index], wanted)) last_changed = c;
    }
    return last_changed - column + 1 >= shortest_erased_run ? last_changed : 0;
}

void erase_run(const ScreenBuffer& screen, TerminalImage& shown, int column, int last, int row,
               OutputBuffer& output) {
    move_cursor(screen, shown, column, row, output);
    const ScreenCell first = screen.cells[cell_index(column, row)];
    if (!shown.pen_known || !pen_shows(shown.pen, first)) set_pen(shown, first.attribute, output);
    if (last == screen_columns && shown.erases_row_end) {
        append_control(output, 0, 'K');
    } else {
        append_control(output, last - column + 1, 'X');
    }
    for (int c = column; c <= last; ++c) {
        shown.cells[cell_index(c, row)] = {blank, shown.pen};
        set_cell_known(shown, cell_index(c, row), true);
    }
}

}  // namespace

int sgr_foreground(uint8_t colour) {
    return colour < 8 ? 30 + ansi_colour[colour] : 90 + ansi_colour[(colour - 8) & 7];
}

int sgr_background(uint8_t colour) {
    return 40 + ansi_colour[colour & 7];
}

void forget_terminal_image(TerminalImage& shown) {
    for (uint8_t& known : shown.known)
        known = 0;
    shown.cursor_column = 0;
    shown.cursor_row = 0;
    shown.pen_known = false;
}

bool terminal_image_whole(const TerminalImage& shown) {
    for (const uint8_t known : shown.known) {
        if (known != 0xff) return false;
    }
    return true;
}

void erase_display(TerminalImage& shown, TextAttribute attribute, OutputBuffer& output) {
    set_pen(shown, attribute, output);
    append_control(output, 2, 'J');
    append_control(output, 0, 'H');
    // Without bce the cells show the terminal's own background: they are
    // written again.
    for (ScreenCell& cell : shown.cells)
        cell = {blank, shown.pen};
    for (uint8_t& known : shown.known)
        known = shown.erases_in_colour ? 0xff : 0;
    shown.cursor_column = 1;
    shown.cursor_row = 1;
}

void blank_outside_screen(TerminalImage& shown, TextAttribute attribute, TerminalSize size, int row,
                          OutputBuffer& output) {
    const int first_column = row <= screen_rows ? screen_columns + 1 : 1;
    int last_column =
        size.columns < largest_blanked.columns ? size.columns : largest_blanked.columns;
    if (row == size.rows && size.columns <= largest_blanked.columns && shown.wraps_at_once) {
        --last_column;  // the terminal's last cell: written, it would scroll
    }
    if (row > size.rows || row > largest_blanked.rows || first_column > last_column) return;
    set_pen(shown, attribute, output);
    move_to_place(first_column, row, output);
    for (int column = first_column; column <= last_column; ++column)
        append_byte(output, blank);
    shown.cursor_column = 0;
    shown.cursor_row = 0;  // past the screen: the next move is a CUP
}

void size_notice(TerminalImage& shown, TerminalSize size, OutputBuffer& output) {
    append_text(output, "\x1b[0m");
    append_control(output, 2, 'J');
    append_control(output, 0, 'H');
    append_text(output, "The form needs ");
    append_number(output, least_columns);
    append_byte(output, 'x');
    append_number(output, least_rows);
    append_text(output, "; this terminal is ");
    append_number(output, size.columns < 9999 ? size.columns : 9999);
    append_byte(output, 'x');
    append_number(output, size.rows < 9999 ? size.rows : 9999);
    // The cursor waits on the next row, where a shell would go on after it.
    append_text(output, ".\r\n");
    forget_terminal_image(shown);
}

void render_screen(const ScreenBuffer& screen, TerminalImage& shown, ChangedRows rows,
                   bool place_cursor, int cursor_column, int cursor_row, OutputBuffer& output) {
    const int first_row = rows.first_row < 1 ? screen_rows + 1 : rows.first_row;
    const int last_row = rows.last_row > shown.rows_shown ? shown.rows_shown : rows.last_row;
    for (int row = first_row; row <= last_row; ++row) {
        int column = 1;
        while (column <= screen_columns) {
            const int index = cell_index(column, row);
            if (cell_known(shown, index) && looks_same(shown.cells[index], screen.cells[index])) {
                ++column;
                continue;
            }
            if (shown.last_cell_scrolls && row == shown.rows_shown && column == screen_columns) {
                // Written, the cell would scroll the screen: it stays as the
                // erase left it, and is taken as shown so that it is not
                // tried again.
                shown.cells[index] = screen.cells[index];
                set_cell_known(shown, index, true);
                ++column;
                continue;
            }
            const int run_end = erasable_run_end(screen, shown, column, row);
            if (run_end > 0) {
                erase_run(screen, shown, column, run_end, row, output);
                column = run_end + 1;
                continue;
            }
            send_cell(screen, shown, column, row, output);
            ++column;
        }
    }
    if (place_cursor && cursor_row <= shown.rows_shown) {
        move_cursor(screen, shown, cursor_column, cursor_row, output);
    }
}
