// The text console: the program's copy of the 80x25 screen, the cursor,
// the keyboard with its line editor, and the break key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"
#include "console/host.h"
#include "console/key_decoder.h"
#include "console/screen.h"
#include "console/terminal_output.h"

inline constexpr int line_capacity = 126;  // characters, before CR LF
inline constexpr int key_pause_ms = 50;    // how long a lone Esc waits

struct InputQueue {
    uint8_t bytes[256];
    std::size_t next;
    std::size_t end;
};

struct PendingKeys {
    DecodedKeys keys;
    uint8_t next;
};

struct Console {
    Host host;
    ScreenBuffer screen;
    TerminalImage shown;
    ChangedRows changed;  // the rows written since they were last shown
    int cursor_column;
    int cursor_row;
    TextAttribute current_attribute;
    uint8_t line[line_capacity + 2];  // shared by all reads, never cleared
    int line_length;                  // of the line being edited
    uint8_t recall_limit;
    bool pending_break;
    KeyDecoder decoder;
    InputQueue input;
    PendingKeys pending;
    int start_error;     // the system's error number when the start failed
    bool erase_display;  // clear the terminal with ESC [ 2 J
    // The terminal's size (one not known counts as 80x25); too small for
    // the screen, it shows a notice in its place and the run goes on.
    TerminalSize size;
    bool too_small;
    bool notice_shown;
    TextAttribute cleared_in;  // the attribute of the last clear
    // Last, so that the pages of it an update never reaches lie after
    // everything else a run uses, and are never touched.
    OutputBuffer output;
};

enum class ConsoleStart : uint8_t {
    ready,
    no_terminal,
    failed,  // the system refused the terminal: Console::start_error says why
};

enum class ReadOutcome : uint8_t {
    completed,  // Enter ended the line
    broken,     // the break key: "^C" shown, the run is to end with 255
    hung_up,    // the terminal is gone: the run is to end with 255
};

ConsoleStart start_console(Console& console, Host host);

// Blanks the screen in the current attribute and homes the cursor; the
// terminal follows with the next show, together with what is painted.
void clear_screen(Console& console);

// Columns 1-80 and rows 1-25 move the cursor; anything else is ignored.
void place_cursor(Console& console, int column, int row);

// One line from the cursor with the line editor; its first max_length
// characters go to answer, the rest is dropped.
ReadOutcome read_answer(Console& console, uint8_t max_length, ByteStringSlot answer);

// Sends the changed cells, and the cursor if asked, in one write.
void show_console(Console& console, bool place_cursor);

// Notes that cells were written into the screen from outside the console
// (by painting): all of them are looked at when the screen is next shown.
void mark_screen_changed(Console& console);

// The end of the console's output: keys still waiting are looked at for a
// break, which is then acted on ("^C"); all of them are discarded. Returns
// true when a break was found and acted on.
bool close_console_output(Console& console, bool look_for_break);
