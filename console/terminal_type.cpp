#include "console/terminal_type.h"

namespace {

struct QuirkRow {
    const char* stem;
    TerminalQuirks quirks;
};

// Each terminal as it really behaves. Erasing in colour: xterm and the
// emulators that take its name (VTE, Konsole, xterm.js, libvterm), rxvt,
// the Linux console, PuTTY, st and Alacritty, whose terminfo entries say
// bce and whose erase shows it; SyncTERM and the ANSI-BBS types, which
// clear as the PC's ANSI driver does, in the current attribute. GNU
// screen and tmux erase in their own background unless set otherwise.
// Deferring the wrap: every emulator of the DEC terminals; not SyncTERM
// and the ANSI-BBS types, which scroll the moment the last cell of the
// last row is written, as ANSI.SYS did.
//
// Not in the table, and so answered carefully (blanks written out, the
// last cell of the last row never written): a bare "ansi", any other name,
// and no name at all (a raw line, a door whose board names none). A line
// without a name may well be SyncTERM.
//
// Quirks of every caller's line, whatever its type, kept by the parts
// that meet them:
// - SyncTERM's ECH stops one cell short of the last column (ESC [ 8 0 X
//   at column 1 erases 79 cells): an erase that runs to the row's end is
//   sent as EL, which every terminal takes to the last column
//   (terminal_output.cpp).
// - SyncTERM in curses sends an Esc typed just before another key glued
//   to it ("ESC Z"): on a caller's line an Esc followed by a byte that
//   starts no sequence is the Esc key and then that byte, and ESC O
//   followed by anything but a final a keyboard sends there (A-D, H, F,
//   P-S) is Esc, "O" and the byte (key_decoder.cpp). ESC [ and a letter
//   cannot be told from a cursor key's sequence: an Esc typed before "["
//   is lost with the key after it.
// - Boards that convert a door's output into the caller's charset but
//   pass the caller's keys unconverted: typed bytes are read as UTF-8
//   where they are well-formed UTF-8, as code page 437 where not,
//   whichever charset the screen speaks (key_decoder.cpp).
constexpr TerminalQuirks like_xterm = {
    .erases_in_colour = true, .defers_wrap = true, .cannot_move_cursor = false};
constexpr TerminalQuirks like_a_vt100 = {
    .erases_in_colour = false, .defers_wrap = true, .cannot_move_cursor = false};
constexpr TerminalQuirks like_ansi_sys = {
    .erases_in_colour = true, .defers_wrap = false, .cannot_move_cursor = false};

constexpr QuirkRow quirk_rows[] = {
    // bce in their terminfo entries and on the screen; a DEC terminal's wrap.
    {"xterm", like_xterm},
    {"rxvt", like_xterm},
    {"linux", like_xterm},
    {"putty", like_xterm},
    {"konsole", like_xterm},
    {"gnome", like_xterm},
    {"vte", like_xterm},
    {"st", like_xterm},
    {"alacritty", like_xterm},
    // Their own background where they erase, unless set otherwise; a DEC
    // terminal's wrap.
    {"screen", like_a_vt100},
    {"tmux", like_a_vt100},
    {"vt100", like_a_vt100},
    {"vt102", like_a_vt100},
    {"vt220", like_a_vt100},
    // The PC's ANSI driver: clears in the current attribute, scrolls the
    // moment the last cell of the last row is written.
    {"syncterm", like_ansi_sys},
    {"ansi-bbs", like_ansi_sys},
    // Says it cannot move the cursor.
    {"dumb", {.erases_in_colour = false, .defers_wrap = false, .cannot_move_cursor = true}},
};

constexpr TerminalQuirks careful = {
    .erases_in_colour = false, .defers_wrap = false, .cannot_move_cursor = false};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool named(const char* stem, const char* name, std::size_t length) {
    std::size_t i = 0;
    for (; stem[i] != '\0'; ++i) {
        if (i >= length || lower(name[i]) != stem[i]) return false;
    }
    return i == length || name[i] == '-';
}

}  // namespace

TerminalQuirks terminal_quirks(const char* name, std::size_t length) {
    for (const QuirkRow& row : quirk_rows) {
        if (named(row.stem, name, length)) return row.quirks;
    }
    return careful;
}

bool terminal_type_erases_in_colour(const char* name, std::size_t length) {
    return terminal_quirks(name, length).erases_in_colour;
}

void set_caller_line_traits(const char* name, std::size_t length, TerminalTraits* traits) {
    const TerminalQuirks quirks = terminal_quirks(name, length);
    traits->erases_in_colour = quirks.erases_in_colour;
    traits->wraps_at_once = !quirks.defers_wrap;
    // The quirks of every caller's line, whatever its type (the table's head).
    traits->erases_row_end = true;
    traits->escape_may_be_glued = true;
    traits->typed_either_charset = true;
}
