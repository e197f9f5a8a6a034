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
constexpr QuirkRow quirk_rows[] = {
    {"xterm", {true, true}},     {"rxvt", {true, true}},    {"linux", {true, true}},
    {"putty", {true, true}},     {"konsole", {true, true}}, {"gnome", {true, true}},
    {"vte", {true, true}},       {"st", {true, true}},      {"alacritty", {true, true}},
    {"screen", {false, true}},   {"tmux", {false, true}},   {"vt100", {false, true}},
    {"vt102", {false, true}},    {"vt220", {false, true}},  {"syncterm", {true, false}},
    {"ansi-bbs", {true, false}},
};

constexpr TerminalQuirks careful = {false, false};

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
