// A real terminal emulator (libvterm) reading what the program sent, and
// its cells seen as code-page-437 characters and PC text attributes.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

struct VTerm;
struct VTermScreen;

class EmulatedTerminal {
  public:
    // A light terminal shows its default colours as black on white, as
    // xterm -rv or a light theme does; a dark one as light grey on black.
    explicit EmulatedTerminal(int rows = 25, int columns = 80, bool light = false);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);
    int rows() const;
    int columns() const;
    // What the terminal said back since last asked: its answers to queries
    // such as the cursor position request.
    std::string take_replies();
    // A cell as the PC would hold it; a default colour reads as the
    // terminal shows it (light grey on black, or black on white on a light
    // terminal), an empty cell as a blank.
    ScreenCell cell(int column, int row) const;
    // The characters of columns from..to of a row, as code page 437.
    std::string text(int row, int from = 1, int to = 80) const;
    int cursor_column() const;
    int cursor_row() const;
    // Every cell of the top-left 80x25 equals the buffer's, blanks compared
    // by their background only; returns the first difference, or "".
    std::string differences_from(const ScreenBuffer& screen) const;

  private:
    VTerm* terminal_;
    VTermScreen* screen_;
    std::string replies_;
    int default_foreground_;
    int default_background_;
};

// What a code-page-437 terminal shows, for the emulator, which reads UTF-8:
// every byte from 128 is turned into its glyph.
std::string cp437_as_utf8(std::string_view bytes);

// The code-page-437 character whose glyph a code point is, or '?'.
uint8_t cp437_of_glyph(uint32_t code_point);

// What would scroll a terminal that wraps at once (SyncTERM, ANSI.SYS) or
// stops ECH short of the last column, found by a real emulator (libvterm)
// reading the bytes, UTF-8, on a screen of the size given: a glyph that
// lands in the last cell of the last row, or an ECH that reaches the last
// column. The first one found, described, or "".
std::string faults_on_strict_terminals(std::string_view bytes, int rows, int columns);
