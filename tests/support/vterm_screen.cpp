#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include "console/cp437.h"

namespace {

// ANSI has red in bit 0 and blue in bit 2, the PC the reverse: ANSI 1 (red) becomes 4 and 3
// (yellow) becomes 6, while 0, 2, 5 and 7 stay as they are.
constexpr int pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bright colours keep their offset of 8, so index 9 gives 8 + 4 = 12. A colour that is not
// indexed, or has an index of 16 or more, reads as the default.
int pc_colour(const VTermColor& colour, int default_colour) {
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return default_colour;
    const int index = colour.indexed.idx;
    if (index < 8) return pc_colour_of_ansi[index];
    if (index < 16) return 8 + pc_colour_of_ansi[index - 8];
    return default_colour;
}

}  // namespace

std::string cp437_as_utf8(std::string_view bytes) {
    std::string text;
    for (char byte : bytes) {
        const auto code = static_cast<uint8_t>(byte);
        // ASCII goes through unchanged, control codes included, so escape sequences still work.
        if (code < 128) {
            text += byte;
            continue;
        }
        const Utf8Glyph& glyph = cp437_glyph(code);
        text.append(reinterpret_cast<const char*>(glyph.bytes), glyph.length);
    }
    return text;
}

uint8_t cp437_of_glyph(uint32_t code_point) {
    // Set beforehand, because the result of the lookup is ignored: a code point that sets nothing
    // leaves '?'.
    uint8_t character = '?';
    cp437_from_glyph(code_point, &character);
    return character;
}

EmulatedTerminal::EmulatedTerminal(int rows, int columns, bool light)
    : terminal_(vterm_new(rows, columns)),
      screen_(nullptr),
      default_foreground_(light ? 0 : 7),
      default_background_(light ? 7 : 0) {
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_reset(screen_, 1);
    // libvterm keeps the address of replies_, so this object must stay where it was built.
    vterm_output_set_callback(
        terminal_,
        [](const char* bytes, size_t length, void* user) {
            static_cast<std::string*>(user)->append(bytes, length);
        },
        &replies_);
}

std::string EmulatedTerminal::take_replies() {
    std::string replies;
    // The swap leaves replies_ empty, so each reply is handed out once.
    replies.swap(replies_);
    return replies;
}

EmulatedTerminal::~EmulatedTerminal() {
    // This frees the screen layer too, so screen_ needs no call of its own.
    vterm_free(terminal_);
}

void EmulatedTerminal::resize(int rows, int columns) {
    vterm_set_size(terminal_, rows, columns);
    vterm_screen_flush_damage(screen_);
}

int EmulatedTerminal::rows() const {
    int rows = 0, columns = 0;
    vterm_get_size(terminal_, &rows, &columns);
    return rows;
}

int EmulatedTerminal::columns() const {
    int rows = 0, columns = 0;
    vterm_get_size(terminal_, &rows, &columns);
    return columns;
}

void EmulatedTerminal::feed(std::string_view bytes) {
    vterm_input_write(terminal_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

ScreenCell EmulatedTerminal::cell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const uint32_t code_point = cell.chars[0] == 0 ? 0x20 : cell.chars[0];
    const int foreground = pc_colour(cell.fg, default_foreground_);
    // An attribute has three bits for the background, as bit 7 is blink; a bright one loses its
    // brightness here. Blinking light grey on blue is 7 | 1 << 4 | 0x80 = 0x97.
    const int background = pc_colour(cell.bg, default_background_) & 7;
    const int attribute = foreground | (background << 4) | (cell.attrs.blink ? 0x80 : 0);
    return {cp437_of_glyph(code_point), static_cast<TextAttribute>(attribute)};
}

std::string EmulatedTerminal::text(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(cell(column, row).character);
    }
    return text;
}

int EmulatedTerminal::cursor_column() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position.col + 1;
}

int EmulatedTerminal::cursor_row() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return position.row + 1;
}

std::string EmulatedTerminal::differences_from(const ScreenBuffer& screen) const {
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const ScreenCell shown = cell(column, row);
            ScreenCell wanted = screen.cells[cell_index(column, row)];
            if (wanted.character == 0) wanted.character = 32;  // its glyph is a blank
            // The foreground of a blank cannot be seen, so blanks may differ in it.
            const bool same = shown.character == wanted.character &&
                              (shown.attribute == wanted.attribute ||
                               (wanted.character == 32 &&
                                background_of(shown.attribute) == background_of(wanted.attribute)));
            if (!same) {
                return "column " + std::to_string(column) + " row " + std::to_string(row) +
                       ": shown " + std::to_string(shown.character) + "/" +
                       std::to_string(shown.attribute) + ", wanted " +
                       std::to_string(wanted.character) + "/" + std::to_string(wanted.attribute);
            }
        }
    }
    return "";
}

namespace {

struct GlyphWatch {
    int rows;
    int columns;
    std::string fault;
};

}  // namespace

std::string faults_on_strict_terminals(std::string_view bytes, int rows, int columns) {
    VTerm* terminal = vterm_new(rows, columns);
    vterm_set_utf8(terminal, 1);
    VTermState* state = vterm_obtain_state(terminal);
    GlyphWatch watch{rows, columns, ""};
    static const VTermStateCallbacks callbacks = [] {
        VTermStateCallbacks each{};
        each.putglyph = [](VTermGlyphInfo*, VTermPos position, void* user) {
            auto* seen = static_cast<GlyphWatch*>(user);
            if (seen->fault.empty() && position.row == seen->rows - 1 &&
                position.col == seen->columns - 1) {
                seen->fault = "a glyph written in the last cell of the last row";
            }
            return 1;
        };
        // Every other event is taken as done: nothing else is watched.
        each.movecursor = [](VTermPos, VTermPos, int, void*) { return 1; };
        each.scrollrect = [](VTermRect, int, int, void*) { return 1; };
        each.moverect = [](VTermRect, VTermRect, void*) { return 1; };
        each.erase = [](VTermRect, int, void*) { return 1; };
        each.initpen = [](void*) { return 1; };
        each.setpenattr = [](VTermAttr, VTermValue*, void*) { return 1; };
        each.settermprop = [](VTermProp, VTermValue*, void*) { return 1; };
        each.bell = [](void*) { return 1; };
        each.resize = [](int, int, VTermPos*, void*) { return 1; };
        each.setlineinfo = [](int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; };
        return each;
    }();
    vterm_state_set_callbacks(state, &callbacks, &watch);
    vterm_state_reset(state, 1);
    std::size_t fed = 0;
    // The emulator's cursor where each ECH starts tells the cells it erases.
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789", at + 2);
        if (end == std::string_view::npos || bytes[end] != 'X') continue;
        vterm_input_write(terminal, bytes.data() + fed, at - fed);
        fed = at;
        const int count =
            end > at + 2 ? std::stoi(std::string(bytes.substr(at + 2, end - at - 2))) : 1;
        VTermPos cursor{};
        vterm_state_get_cursorpos(state, &cursor);
        if (watch.fault.empty() && cursor.col + count >= columns) {
            watch.fault = "ECH of " + std::to_string(count) + " at column " +
                          std::to_string(cursor.col + 1) + " of row " +
                          std::to_string(cursor.row + 1) + " reaches the last column";
        }
    }
    vterm_input_write(terminal, bytes.data() + fed, bytes.size() - fed);
    vterm_free(terminal);
    return watch.fault;
}
