#include "console/console.h"

#include "console/console_steps.h"
#include "console/key_codes.h"

namespace {

constexpr uint8_t blank = 32;

void note_changed_row(Console& console, int row) {
    ChangedRows& changed = console.changed;
    if (changed.first_row == 0 || row < changed.first_row) changed.first_row = row;
    if (row > changed.last_row) changed.last_row = row;
}

void scroll_up(Console& console) {
    ScreenCell* cells = console.screen.cells;
    for (int i = 0; i < screen_cell_count - screen_columns; ++i)
        cells[i] = cells[i + screen_columns];
    for (int i = screen_cell_count - screen_columns; i < screen_cell_count; ++i) {
        cells[i] = {blank, console.current_attribute};
    }
    console.changed = all_rows;
}

void move_down(Console& console) {
    if (console.cursor_row < screen_rows) {
        ++console.cursor_row;
    } else {
        scroll_up(console);
    }
}

}  // namespace

void echo_character(Console& console, uint8_t character) {
    console.screen.cells[cell_index(console.cursor_column, console.cursor_row)] = {
        character, console.current_attribute};
    note_changed_row(console, console.cursor_row);
    if (++console.cursor_column > screen_columns) {
        console.cursor_column = 1;
        move_down(console);
    }
}

void echo_backspace(Console& console) {
    if (console.cursor_column > 1) --console.cursor_column;
}

void echo_line_end(Console& console) {
    console.cursor_column = 1;
    move_down(console);
}

namespace {

void send_output(Console& console) {
    if (console.output.length == 0) return;
    console.host.operations->write_terminal(console.host.context, console.output.bytes,
                                            console.output.length);
    console.output.length = 0;
}

bool larger_than_screen(TerminalSize size) {
    return size.columns > screen_columns || size.rows > screen_rows;
}

// Erases the whole terminal where that is due: a caller's, and a larger
// one so that nothing of earlier output stays outside the screen. Once
// every cell of the screen is known the screen needs no erase, only what
// differs; outside it, a larger terminal keeps the blanks of the last
// erase while their background stays the same. Those outside cells are
// written with spaces where an erase does not leave them in the PC's
// background.
void erase_terminal(Console& console, TextAttribute attribute) {
    const bool larger = larger_than_screen(console.size);
    const bool screen_known = terminal_image_whole(console.shown);
    const bool outside_as_wanted =
        !larger || background_of(console.cleared_in) == background_of(attribute);
    console.cleared_in = attribute;
    if (!larger && !console.erase_display) return;
    if (screen_known && outside_as_wanted) return;
    erase_display(console.shown, attribute, console.output);
    if (!larger || console.shown.erases_in_colour) return;
    for (int row = 1; row <= console.size.rows && row <= largest_blanked.rows; ++row) {
        if (console.output.length > OutputBuffer::capacity / 2) send_output(console);
        blank_outside_screen(console.shown, attribute, console.size, row, console.output);
    }
}

// Takes the terminal's size as it is now. The whole screen is to be sent
// again: the terminal's cells are no longer known.
void adopt_terminal_size(Console& console) {
    TerminalSize size = console.host.operations->terminal_size(console.host.context);
    if (size.columns <= 0) size.columns = screen_columns;
    if (size.rows <= 0) size.rows = screen_rows;
    console.size = size;
    console.too_small = size.columns < least_columns || size.rows < least_rows;
    console.notice_shown = false;
    forget_terminal_image(console.shown);
    console.shown.rows_shown = size.rows < screen_rows ? size.rows : screen_rows;
    console.shown.last_cell_scrolls =
        console.shown.wraps_at_once && size.columns <= screen_columns && size.rows <= screen_rows;
    console.changed = all_rows;
}

// A terminal that turned out to speak another charset: keys are decoded,
// and the screen sent anew, in that one.
void adopt_charset(Console& console) {
    TerminalCharset now = console.shown.charset;
    if (!console.host.operations->charset_changed(console.host.context, &now)) return;
    console.shown.charset = now;
    console.decoder.settings.charset = now;
}

void discard_keys(Console& console) {
    console.input.next = console.input.end = 0;
    console.pending = {};
    console.decoder = make_key_decoder(console.decoder.settings);
    console.host.operations->discard_input(console.host.context);
}

}  // namespace

void act_on_break(Console& console) {
    console.pending_break = false;
    discard_keys(console);
    echo_character(console, '^');
    echo_character(console, 'C');
    echo_line_end(console);
    show_console(console, true);
}

KeyWait next_key(Console& console, Key* key) {
    for (;;) {
        if (console.pending.next < console.pending.keys.count) {
            *key = console.pending.keys.keys[console.pending.next++];
            return KeyWait::key;
        }
        if (console.input.next < console.input.end) {
            console.pending = {
                decoder_feed(console.decoder, console.input.bytes[console.input.next++]), 0};
            continue;
        }
        // Everything typed so far is handled: show it before waiting.
        show_console(console, true);
        const int timeout = decoder_awaits_pause(console.decoder) ? key_pause_ms : -1;
        const HostOperations& host = *console.host.operations;
        switch (host.wait_for_input(console.host.context, timeout)) {
            case TerminalWait::input:
                console.input.next = 0;
                console.input.end = host.read_input(console.host.context, console.input.bytes,
                                                    sizeof console.input.bytes);
                break;
            case TerminalWait::timed_out:
                console.pending = {decoder_timeout(console.decoder), 0};
                break;
            case TerminalWait::resized:
                adopt_terminal_size(console);
                adopt_charset(console);
                if (!console.too_small) erase_terminal(console, console.cleared_in);
                break;
            case TerminalWait::hung_up:
                return KeyWait::hung_up;
        }
    }
}

ConsoleStart start_console(Console& console, Host host) {
    console.host = host;
    TerminalTraits keys{no_character, no_character};
    console.start_error = 0;
    switch (host.operations->open_terminal(host.context, &keys, &console.start_error)) {
        case TerminalOpen::opened:
            break;
        case TerminalOpen::no_terminal:
            return ConsoleStart::no_terminal;
        case TerminalOpen::failed:
            return ConsoleStart::failed;
    }
    console.decoder = make_key_decoder(keys);
    // A terminal cannot report a cell's colours: light grey on black.
    console.current_attribute = 0x07;
    for (ScreenCell& cell : console.screen.cells)
        cell = {blank, console.current_attribute};
    console.shown.charset = keys.charset;
    console.shown.erases_in_colour = keys.erases_in_colour;
    console.shown.erases_row_end = keys.erases_row_end;
    console.shown.wraps_at_once = keys.wraps_at_once;
    console.erase_display = keys.erase_display;
    console.cleared_in = console.current_attribute;
    adopt_terminal_size(console);
    console.changed = {0, 0};
    console.output.length = 0;
    console.cursor_column = 1;
    console.cursor_row = 1;
    console.recall_limit = 0;
    console.pending_break = false;
    console.input.next = console.input.end = 0;
    console.pending = {};
    return ConsoleStart::ready;
}

void show_console(Console& console, bool place_cursor) {
    if (console.too_small) {
        // The screen is kept up to date unseen, to be sent whole once the
        // terminal is large enough.
        if (!console.notice_shown) size_notice(console.shown, console.size, console.output);
        console.notice_shown = true;
    } else {
        render_screen(console.screen, console.shown, console.changed, place_cursor,
                      console.cursor_column, console.cursor_row, console.output);
    }
    console.changed = {0, 0};
    send_output(console);
}

void mark_screen_changed(Console& console) {
    console.changed = all_rows;
}

void clear_screen(Console& console) {
    for (ScreenCell& cell : console.screen.cells)
        cell = {blank, console.current_attribute};
    console.changed = all_rows;
    console.cursor_column = 1;
    console.cursor_row = 1;
    if (!console.too_small) erase_terminal(console, console.current_attribute);
    // Nothing is sent yet: the paint that follows goes out with the blanks
    // in one pass, each cell once.
}

void place_cursor(Console& console, int column, int row) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    console.cursor_column = column;
    console.cursor_row = row;
    show_console(console, true);
}

bool close_console_output(Console& console, bool look_for_break) {
    if (!look_for_break) {
        discard_keys(console);
        return false;
    }
    bool break_found = console.pending_break;
    for (uint8_t i = console.pending.next; i < console.pending.keys.count; ++i) {
        if (console.pending.keys.keys[i].kind == KeyKind::break_key) break_found = true;
    }
    const HostOperations& host = *console.host.operations;
    // What waits unread is bounded, so a stream of keys cannot hold up the end.
    for (int batch = 0; batch < 64 && !break_found; ++batch) {
        for (; console.input.next < console.input.end; ++console.input.next) {
            const DecodedKeys keys =
                decoder_feed(console.decoder, console.input.bytes[console.input.next]);
            for (uint8_t i = 0; i < keys.count; ++i) {
                if (keys.keys[i].kind == KeyKind::break_key) break_found = true;
            }
        }
        if (break_found) break;
        console.input.next = 0;
        console.input.end =
            host.read_input(console.host.context, console.input.bytes, sizeof console.input.bytes);
        if (console.input.end == 0) break;
    }
    if (break_found) {
        act_on_break(console);
    } else {
        discard_keys(console);
        show_console(console, true);
    }
    return break_found;
}
