// The terminal's traits: what it speaks, its own editing keys and how it
// erases, as its modes and the caller's options set them; what the host
// reports, and what the key decoder and the terminal output honour.
#pragma once

#include <cstdint>

inline constexpr int no_character = -1;

// UTF-8 (a glyph a cell, typed characters decoded), or code page 437 (a
// byte a cell, every typed byte from 128 a character as it stands).
enum class TerminalCharset : uint8_t { utf8, cp437 };

// What a run is told the terminal speaks: one of the two, or automatic,
// to be asked of the terminal itself.
enum class Charset : uint8_t { utf8, cp437, automatic };

// Every default is zero: the run's state, which holds these, starts all
// zero, so it takes no room in the program file and a run touches only the
// pages it writes.
struct TerminalTraits {
    int erase_character;      // no_character when the terminal has none
    int interrupt_character;  // no_character when the terminal has none
    TerminalCharset charset = TerminalCharset::utf8;
    // A caller's terminal is cleared whole with ESC [ 2 J, the local one
    // cell by cell as it always was.
    bool erase_display = false;
    // The terminal erases in the colours set (bce), so an erased cell shows
    // the PC's background; where that is not known, blanks are written.
    bool erases_in_colour = false;
    // Writing the last cell of the last row may scroll the screen at once
    // (the terminal is not known to defer the wrap: a caller's line, by its
    // type): that cell is never written.
    bool wraps_at_once = false;
    // A blank run to the row's end is erased with EL, not ECH, which some
    // terminals stop one cell short of the last column (a caller's line).
    bool erases_row_end = false;
    // An Esc glued to the next key, as some clients send one typed just
    // before it, is the Esc key and that key (a caller's line). Elsewhere
    // Esc and a key is what the Alt key sends.
    bool escape_may_be_glued = false;
    // Typed bytes are UTF-8 where they are well-formed UTF-8 and code page
    // 437 where not, whatever the screen speaks (a caller's line, behind
    // boards that convert the screen but not the keys).
    bool typed_either_charset = false;
};

// In cells; 0 for what the host cannot tell.
struct TerminalSize {
    int columns;
    int rows;
};
