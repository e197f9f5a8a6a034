// What a caller is told at the end, and the words said on the last row:
// the farewell set for the window's rows, anew whenever the window changes,
// each text as the caller's line carries it.
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "caller/caller_line.h"
#include "caller/caller_rules.h"
#include "caller/telnet_filter.h"
#include "posix/posix_host.h"

namespace {

// The text as the caller's line carries it: escaped as telnet escapes all
// that is sent, where the line is telnet; cut to the capacity.
FarewellText as_the_line_carries_it(const char* text, char* line, std::size_t capacity) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const std::size_t count = strlen(text);
    TelnetPiece whole[1] = {{bytes, count}};
    TelnetPiece escaped[16];
    std::size_t used = 1;
    const TelnetPiece* pieces = whole;
    if (telnet_on()) {
        telnet_escape(bytes, count, escaped, std::size(escaped), &used);
        pieces = escaped;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < used; ++i) {
        for (std::size_t j = 0; j < pieces[i].count && length < capacity; ++j)
            line[length++] = static_cast<char>(pieces[i].bytes[j]);
    }
    return {line, length};
}

}  // namespace

// What the caller is told at the end, for the window's rows as last
// reported: the cursor to where nothing scrolls the screen, and the words
// of a limit that closes the line. Set anew whenever the window changes.
void set_farewell(int rows) {
    const CallerSettings& settings = current_call.settings;
    char idle_text[64];
    snprintf(idle_text, sizeof idle_text, "No key for %d second%s: the line is closed.",
             settings.idle_seconds, settings.idle_seconds == 1 ? "" : "s");
    char text[96];
    char below[32];
    char idle_words[96];
    char time_words[96];
    last_words_text(rows, nullptr, text, sizeof text);
    const FarewellText end = as_the_line_carries_it(text, below, sizeof below);
    last_words_text(rows, idle_text, text, sizeof text);
    const FarewellText idle = as_the_line_carries_it(text, idle_words, sizeof idle_words);
    last_words_text(rows, "Your time on the board is up.", text, sizeof text);
    posix_set_farewell(end, idle, as_the_line_carries_it(text, time_words, sizeof time_words));
}

// The window's size as the line reported it, for the log and the farewell.
void note_window(TerminalSize size) {
    if (size.columns == current_call.window.columns && size.rows == current_call.window.rows)
        return;
    current_call.window = size;
    set_farewell(size.rows);
}

// Words on the row the last words use, in the terminal's own colours,
// the cursor then on the last row.
void say_on_last_words_row(const char* words) {
    char text[96];
    char carried[96];
    last_words_text(current_call.window.rows, words, text, sizeof text);
    const FarewellText line = as_the_line_carries_it(text, carried, sizeof carried);
    send_text("\x1b[0m");
    current_call.below.write_bytes(current_call.below.context,
                                   reinterpret_cast<const uint8_t*>(line.bytes), line.length);
}
