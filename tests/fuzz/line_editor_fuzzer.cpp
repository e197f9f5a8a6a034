// The key decoder and the line editor together: arbitrary bytes, with
// pauses and resizes between them, typed into read_answer at arbitrary
// places and field lengths, one byte a read so that every key is checked:
//   - the line holds at most 126 characters, the answer at most its length;
//   - the cursor stays on the 80x25 screen;
//   - nothing around the console's screen changes;
//   - what goes to the terminal is only cursor moves, SGR and text, and a
//     real terminal (libvterm) keeps everything outside the top-left 80x25.
// Input: column, row and length bytes, then chunks of one length byte and
// that many key bytes; a length of 0 is a pause, 255 a resize (the first;
// a later one is a pause). A column byte from 128 makes the line a
// caller's: Esc glued to keys, typed bytes read in either charset, EL at a
// row's end, the wrap not deferred (the screen in UTF-8, which the checking
// emulator reads). A row byte from 128 makes the terminal one that erases
// in the colours set. Each kind of terminal's first paint is made and
// checked once, and every input starts from it: a whole screen through the
// renderer is what an input cost most.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "tests/support/memory_host.h"

namespace {

struct GuardedConsole {
    uint8_t before[256];
    Console console;
    uint8_t after[256];
};

GuardedConsole guarded;
MemoryHost memory;
VTerm* parser = nullptr;    // checks what is sent
VTerm* emulator = nullptr;  // a terminal larger than the screen
std::size_t checked_output = 0;

void fail() {
    std::abort();
}

int on_text(const char*, size_t, void*) {
    return 1;
}
int on_control(unsigned char control, void*) {
    if (control != '\b' && control != '\r') fail();
    return 1;
}
int on_escape(const char*, size_t, void*) {
    fail();
    return 1;
}
bool allowed_sgr(long value) {
    return value == 0 || value == 5 || value == 25 || (value >= 30 && value <= 37) ||
           (value >= 40 && value <= 47) || (value >= 90 && value <= 97);
}
int on_csi(const char* leader, const long arguments[], int count, const char* intermediates,
           char command, void*) {
    if ((leader != nullptr && leader[0] != '\0') ||
        (intermediates != nullptr && intermediates[0] != '\0')) {
        fail();
    }
    if (std::strchr("HCDGmXKJ", command) == nullptr) fail();
    for (int i = 0; i < count; ++i) {
        const long value = CSI_ARG(arguments[i]);
        if (CSI_ARG_IS_MISSING(arguments[i])) continue;
        if (command == 'm' && !allowed_sgr(value)) fail();
        if (command != 'm' && (value < 1 || value > 80)) fail();
    }
    return 1;
}
int on_string(const char*, size_t, void*) {
    fail();
    return 1;
}

const VTermParserCallbacks checks = {on_text,   on_control, on_escape, on_csi,
                                     on_string, on_string,  nullptr};

void check_now(void*) {
    const Console& console = guarded.console;
    if (console.line_length < 0 || console.line_length > line_capacity) fail();
    if (console.cursor_column < 1 || console.cursor_column > 80) fail();
    if (console.cursor_row < 1 || console.cursor_row > 25) fail();
    for (uint8_t byte : guarded.before) {
        if (byte != 0xA5) fail();
    }
    for (uint8_t byte : guarded.after) {
        if (byte != 0xA5) fail();
    }
    const char* sent = reinterpret_cast<const char*>(memory.terminal_output) + checked_output;
    const std::size_t count = memory.terminal_output_length - checked_output;
    vterm_input_write(parser, sent, count);
    vterm_input_write(emulator, sent, count);
    checked_output = memory.terminal_output_length;
}

// Outside the screen nothing is written; a caller's line, which erases
// the whole display and its rows' ends, may leave cells there blank.
void check_outside_untouched(bool may_be_erased) {
    VTermScreen* screen = vterm_obtain_screen(emulator);
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 100; ++column) {
            if (row < 25 && column < 80) continue;
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            const bool erased = cell.chars[0] == 0 || cell.chars[0] == ' ';
            if (cell.chars[0] != '@' && !(may_be_erased && erased)) fail();
        }
    }
}

// The terminal's kind, from the input's first two bytes.
struct TerminalKind {
    bool callers_line;
    bool erases_in_colour;
};

TerminalKind kind_of(const uint8_t* data) {
    return {data[0] >= 128, data[1] >= 128};
}

void set_terminal(MemoryHost& host, TerminalKind kind) {
    host.read_chunk = 1;
    host.keys = {127, 3};
    host.keys.erases_in_colour = kind.erases_in_colour;
    if (kind.callers_line) {
        host.keys.erase_display = true;
        host.keys.escape_may_be_glued = true;
        host.keys.typed_either_charset = true;
        host.keys.erases_row_end = true;
        host.keys.wraps_at_once = true;
    }
}

// A fresh emulator, every cell '@', for what the program sends.
void new_emulator() {
    if (emulator != nullptr) vterm_free(emulator);
    emulator = vterm_new(30, 100);
    vterm_set_utf8(emulator, 1);
    vterm_screen_reset(vterm_obtain_screen(emulator), 1);
    for (int row = 1; row <= 30; ++row) {
        char fill[128];
        const int length = std::snprintf(fill, sizeof fill, "\x1b[%d;1H", row);
        vterm_input_write(emulator, fill, static_cast<std::size_t>(length));
        vterm_input_write(emulator, std::string(100, '@').c_str(), 100);
    }
}

// The console started, cleared and painted on each kind of terminal, and
// the host as that left it: made once, checked then, and taken as the
// start of every input of that kind. Painting the whole screen through the
// renderer is what an input cost most; the keys are what is fuzzed.
struct StartedConsole {
    bool made;
    MemoryHost host;
    Console console;
};
StartedConsole started[4];

const StartedConsole& started_console(TerminalKind kind) {
    StartedConsole& start = started[kind.callers_line * 2 + kind.erases_in_colour];
    if (start.made) return start;
    memory = MemoryHost{};
    set_terminal(memory, kind);
    memory.on_wait = check_now;
    checked_output = 0;
    new_emulator();
    std::memset(guarded.before, 0xA5, sizeof guarded.before);
    std::memset(guarded.after, 0xA5, sizeof guarded.after);
    Console& console = guarded.console;
    if (start_console(console, memory_host(memory)) != ConsoleStart::ready) fail();
    clear_screen(console);
    place_cursor(console, 1, 1);
    check_now(nullptr);
    check_outside_untouched(kind.callers_line);
    start.host = memory;
    start.console = console;
    start.made = true;
    return start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    if (parser == nullptr) {
        parser = vterm_new(25, 80);
        vterm_set_utf8(parser, 1);
        vterm_parser_set_callbacks(parser, &checks, nullptr);
    }
    const TerminalKind kind = kind_of(data);
    const StartedConsole& start = started_console(kind);
    memory = start.host;
    // The paint so far was checked when it was made: the emulator takes it
    // to stand where the terminal stands.
    new_emulator();
    vterm_input_write(emulator, reinterpret_cast<const char*>(memory.terminal_output),
                      memory.terminal_output_length);
    checked_output = memory.terminal_output_length;
    std::size_t at = 3;
    bool resized = false;
    while (at < size && memory.script_length < 1000) {
        const uint8_t length = data[at++];
        // One resize an input: each repaints the whole screen, as it must,
        // and a second adds nothing the first did not reach.
        if (length == 0 || (length == 255 && resized)) {
            pause_typing(memory);
        } else if (length == 255) {
            resize_window(memory);
            resized = true;
        } else {
            const std::size_t taken = length < size - at ? length : size - at;
            type_keys(memory, std::string_view(reinterpret_cast<const char*>(data + at), taken));
            at += taken;
        }
    }
    memory.on_wait = check_now;

    Console& console = guarded.console;
    console = start.console;
    place_cursor(console, data[0] % 80 + 1, data[1] % 25 + 1);
    uint8_t max_length = static_cast<uint8_t>(data[2] == 0 ? 1 : data[2]);
    for (;;) {
        FixedString<255> answer;
        const ReadOutcome outcome = read_answer(console, max_length, answer.slot());
        check_now(nullptr);
        if (outcome != ReadOutcome::completed) break;
        if (answer.length > max_length) fail();
        max_length = static_cast<uint8_t>(max_length * 7 % 74 + 1);
    }
    close_console_output(console, true);
    check_now(nullptr);
    check_outside_untouched(kind.callers_line);
    return 0;
}
