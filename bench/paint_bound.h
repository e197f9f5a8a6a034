// The least bytes that can bring a terminal from one screen to another, in
// the control sequences a terminal of any width understands:
//   - the cells that must change: every cell where what the terminal shows
//     is not known, else those that differ (a blank by its background);
//   - the fewest colour changes: in reading order, one SGR of five bytes
//     (ESC [ 9 x m) each time the next changed cell's colours are not the
//     pen's, a blank needing only its background;
//   - the cheapest cursor moves: within a row, the gap's cells sent again or
//     CUF, whichever is shorter; to another row, CUP or CR and LFs (and CUF
//     from column 1), whichever is shorter. No move relies on the wrap at
//     the last column, which a wider terminal does not make.
// On a terminal that erases in colour an unknown display is erased first,
// for its ED and an SGR for the black background, leaving every cell a
// black blank; and a run of blanks in one background may be erased by ECH
// where that is shorter than writing them.
#pragma once

#include <algorithm>
#include <cstddef>

#include "console/cp437.h"
#include "console/screen.h"
#include "console/terminal_traits.h"

namespace paint_bound {

// What the terminal's erase may do: nothing (no bce), runs of blanks with
// ECH (the local terminal, never erased whole), or the whole display
// first as well (a caller's).
enum class Erase { none, runs, display };

inline int digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

inline int forward_cost(int gap) {
    return gap == 1 ? 3 : 3 + digits(gap);
}

inline int place_cost(int column, int row) {
    if (row == 1 && column == 1) return 3;
    if (column == 1) return 3 + digits(row);
    return 4 + digits(row) + digits(column);
}

inline int glyph_bytes(TerminalCharset charset, uint8_t character) {
    return charset == TerminalCharset::cp437 ? 1 : cp437_glyph(character).length;
}

inline bool shows_as(ScreenCell shown, ScreenCell wanted) {
    if (shown.character != wanted.character) return false;
    return shown.attribute == wanted.attribute ||
           (wanted.character == ' ' &&
            background_of(shown.attribute) == background_of(wanted.attribute));
}

struct Cursor {
    int column;  // 0 when not known
    int row;
};

// The cheapest move from the cursor to (column, row) over the target's
// cells.
inline int move_cost(const ScreenBuffer& target, TerminalCharset charset, Cursor from, int column,
                     int row) {
    const int placed = place_cost(column, row);
    if (from.row == 0) return placed;
    if (from.row == row) {
        if (from.column == column) return 0;
        if (column == 1) return 1;  // CR
        if (from.column == 0) return std::min(3 + digits(column), 1 + forward_cost(column - 1));
        if (column < from.column) {
            const int back = from.column - column;  // BS each, or CUB
            return std::min(back, 3 + digits(back));
        }
        int rewrite = 0;
        for (int c = from.column; c < column; ++c)
            rewrite += glyph_bytes(charset, target.cells[cell_index(c, row)].character);
        return std::min(rewrite, forward_cost(column - from.column));
    }
    if (row < from.row) return placed;
    // LF keeps the column; CR first where it is another.
    int by_lines = row - from.row;
    if (from.column != column) by_lines += 1 + (column > 1 ? forward_cost(column - 1) : 0);
    return std::min(by_lines, placed);
}

// before nullptr: what the terminal shows is not known. Ends with the
// cursor at (cursor_column, cursor_row).
inline std::size_t bytes_between(const ScreenBuffer* before, const ScreenBuffer& target,
                                 TerminalCharset charset, Erase erase, int cursor_column,
                                 int cursor_row) {
    std::size_t bytes = 0;
    ScreenBuffer erased;
    bool pen_known = false;
    TextAttribute pen = 0x07;
    const bool erases = erase != Erase::none;
    if (erase == Erase::display && before == nullptr) {
        for (ScreenCell& cell : erased.cells)
            cell = {' ', 0x07};
        before = &erased;
        bytes += 5 + 4;  // ESC [ 4 0 m, ESC [ 2 J
        pen_known = true;
    }
    Cursor cursor = {0, 0};
    auto must_change = [&](int column, int row) {
        return before == nullptr || !shows_as(before->cells[cell_index(column, row)],
                                              target.cells[cell_index(column, row)]);
    };
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const ScreenCell wanted = target.cells[cell_index(column, row)];
            if (!must_change(column, row)) continue;
            bytes += move_cost(target, charset, cursor, column, row);
            // On a terminal that erases in colour, a run of blanks in one
            // background that must change is erased by ECH where that is
            // shorter than writing it; the cursor stays at its start.
            int last_changed = column;
            for (int c = column + 1; erases && c <= screen_columns; ++c) {
                const ScreenCell next = target.cells[cell_index(c, row)];
                if (wanted.character != ' ' || next.character != ' ' ||
                    background_of(next.attribute) != background_of(wanted.attribute)) {
                    break;
                }
                if (must_change(c, row)) last_changed = c;
            }
            const int run = last_changed - column + 1;
            if (erases && run > 3 + digits(run)) {
                if (!pen_known || background_of(pen) != background_of(wanted.attribute)) {
                    bytes += 5;
                    pen = wanted.attribute;
                    pen_known = true;
                }
                bytes += static_cast<std::size_t>(3 + digits(run));
                cursor = {column, row};
                column = last_changed;
                continue;
            }
            if (!pen_known || !shows_as({wanted.character, pen}, wanted)) {
                bytes += 5;
                pen = wanted.attribute;
                pen_known = true;
            }
            bytes += glyph_bytes(charset, wanted.character);
            cursor = {column < screen_columns ? column + 1 : 0, row};
        }
    }
    return bytes + move_cost(target, charset, cursor, cursor_column, cursor_row);
}

}  // namespace paint_bound
