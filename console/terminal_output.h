// Shows the program's copy of the screen in the terminal's top-left 80x25
// cells. It keeps what the terminal is known to show and sends only the
// cells that differ, in reading order, into one buffer for one write.
//
// Everything it sends (the screen's part of what a run sends: a caller's
// line also gets the charset probe, caller/charset_probe.h, its telnet
// negotiation and the farewell line its ending writes, both from the
// caller's host):
//   UTF-8 text      the glyph of each cell's code-page-437 character
//   ESC [ Ps ; ... m   SGR: 0 reset, 30-37 and 90-97 foreground,
//                      40-47 background, 5 blink on, 25 blink off
//   ESC [ r ; c H   CUP, cursor position (ESC [ r H for column 1, ESC [ H home)
//   ESC [ n C       CUF, cursor forward
//   ESC [ n D       CUB, cursor backward
//   ESC [ c G       CHA, cursor to a column of the same row
//   ESC [ n X       ECH, erase n cells from the cursor in the current colours
//   ESC [ K         EL, erase to the row's end (a caller's line, for a run
//                   of blanks that reaches the last column)
//   ESC [ 2 J, ESC [ H   ED, erase the display, then home (a caller's
//                   terminal, or one larger than 80x25)
//   ESC [ 0 m, ESC [ 2 J, ESC [ H, text, CR LF   the notice on a terminal too small
//   BS, CR          one column back, column 1
//
// ECH and ED leave their cells in the colours set only on a terminal that
// erases in them (bce); on any other the blanks go out as spaces, and the
// cells of a larger terminal outside the screen are written with spaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/screen.h"
#include "console/terminal_traits.h"

struct OutputBuffer {
    // The worst case, every cell changed with a move and a colour change
    // before it, fits; see the test of that case.
    static constexpr std::size_t capacity = 48 * 1024;
    // First, so that an update touches only the pages of the bytes it uses.
    std::size_t length;
    uint8_t bytes[capacity];
};

struct TerminalImage {
    ScreenCell cells[screen_cell_count];
    uint8_t known[screen_cell_count / 8];  // a bit a cell: its entry in cells is sure
    int cursor_column;                     // 0 when unknown, 81 past the last column
    int cursor_row;                        // 0 when unknown
    TextAttribute pen;
    bool pen_known;
    // Kept when the rest is forgotten: how cells go out, whether an erase
    // shows the colours set, and the rows the terminal has of the screen's.
    TerminalCharset charset;
    bool erases_in_colour;
    bool erases_row_end;
    bool wraps_at_once;
    int rows_shown;
    // The terminal would scroll if the last cell of its last row were
    // written (it does not defer the wrap, and that cell is the screen's):
    // the cell is left as the last erase left it.
    bool last_cell_scrolls;
};

// The least a terminal must have to show the screens whole: their last
// drawn row is 22, and 80x24 is the default of many terminals.
inline constexpr int least_columns = screen_columns;
inline constexpr int least_rows = 24;

// Nothing is known of the terminal: the next render sends every cell.
void forget_terminal_image(TerminalImage& shown);

inline bool cell_known(const TerminalImage& shown, int index) {
    return (shown.known[index >> 3] >> (index & 7) & 1) != 0;
}

inline void set_cell_known(TerminalImage& shown, int index, bool known) {
    const auto bit = static_cast<uint8_t>(1u << (index & 7));
    if (known) {
        shown.known[index >> 3] |= bit;
    } else {
        shown.known[index >> 3] &= static_cast<uint8_t>(~bit);
    }
}

// Whether every cell of the screen is known as the terminal shows it.
bool terminal_image_whole(const TerminalImage& shown);

// Erases the whole display in the attribute's colours and homes the
// cursor (ESC [ H after ESC [ 2 J, which some clients do not home on).
void erase_display(TerminalImage& shown, TextAttribute attribute, OutputBuffer& output);

// A terminal is blanked this far at most: further than any window shows,
// and a caller who reports a window of 65535 by 65535 gets no more than
// some 32 KB of spaces for it.
inline constexpr TerminalSize largest_blanked = {256, 128};

// Spaces in the attribute's colours over one row's cells outside the
// screen, of a terminal the size given: from column 81 in rows 1-25, the
// whole row below them, as far as largest_blanked. For a terminal that
// does not erase in colour.
void blank_outside_screen(TerminalImage& shown, TextAttribute attribute, TerminalSize size, int row,
                          OutputBuffer& output);

// In place of the screen on a terminal too small for it: the default
// colours, the display erased, and one line saying what size is needed.
void size_notice(TerminalImage& shown, TerminalSize size, OutputBuffer& output);

// The rows that may differ from what the terminal shows; first_row 0 when
// none may.
struct ChangedRows {
    int first_row;
    int last_row;
};

inline constexpr ChangedRows all_rows = {1, screen_rows};

// Appends to output the bytes that bring the terminal from what it shows
// to the screen in the changed rows; with place_cursor, the cursor is then
// moved to (cursor_column, cursor_row) as well.
void render_screen(const ScreenBuffer& screen, TerminalImage& shown, ChangedRows rows,
                   bool place_cursor, int cursor_column, int cursor_row, OutputBuffer& output);

// The SGR foreground and background numbers of the PC's text colours.
int sgr_foreground(uint8_t colour);
int sgr_background(uint8_t colour);
