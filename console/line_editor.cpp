// The line editor: one line from the cursor, typed, erased and recalled
// over the shared line buffer, its echo through the console's own steps.
#include "console/console.h"
#include "console/console_steps.h"
#include "console/key_codes.h"

namespace {

constexpr uint8_t blank = 32;

void erase_one(Console& console) {
    if (console.line_length == 0) return;
    echo_backspace(console);
    echo_character(console, blank);
    echo_backspace(console);
    --console.line_length;
}

bool recall_one(Console& console) {
    const int length = console.line_length;
    if (length >= console.recall_limit || length >= line_capacity) return false;
    const uint8_t character = console.line[length];
    if (character < 32) return false;
    echo_character(console, character);
    ++console.line_length;
    return true;
}

void type_character(Console& console, uint8_t character) {
    if (console.line_length == line_capacity) return;
    console.line[console.line_length] = character;
    echo_character(console, character);
    ++console.line_length;
    if (console.line_length > console.recall_limit) {
        console.recall_limit = static_cast<uint8_t>(console.line_length);
    }
}

// A mark typed after a letter: the letter, if it is still the last of the
// line, becomes the accented one.
void compose_last(Console& console, const Key& key) {
    const int last = console.line_length - 1;
    if (last < 0 || console.line[last] != key.replaces) return;
    echo_backspace(console);
    --console.line_length;
    type_character(console, key.code);
}

// The line editor's keys: codes 32-255 are typed; of the others only these
// act, the rest (Ctrl-Z among them) are ignored.
enum class EditAction : uint8_t {
    ignore,
    type,
    erase_one,
    erase_line,
    recall_one,
    recall_all,
    end_line
};

struct KeyAction {
    uint8_t code;
    EditAction action;
};

constexpr KeyAction control_key_actions[] = {
    {key_backspace, EditAction::erase_one}, {key_ctrl_s, EditAction::erase_one},
    {key_escape, EditAction::erase_line},   {key_ctrl_a, EditAction::erase_line},
    {key_ctrl_d, EditAction::recall_one},   {key_ctrl_f, EditAction::recall_all},
    {key_enter, EditAction::end_line},
};

EditAction action_for(uint8_t code) {
    if (code >= 32) return EditAction::type;
    for (const KeyAction& entry : control_key_actions) {
        if (entry.code == code) return entry.action;
    }
    return EditAction::ignore;
}

// Carries out one key's action; true when it ended the line.
bool edit_line(Console& console, EditAction action, uint8_t code) {
    switch (action) {
        case EditAction::ignore:
            break;
        case EditAction::type:
            type_character(console, code);
            break;
        case EditAction::erase_one:
            erase_one(console);
            break;
        case EditAction::erase_line:
            while (console.line_length > 0)
                erase_one(console);
            break;
        case EditAction::recall_one:
            recall_one(console);
            break;
        case EditAction::recall_all:
            while (recall_one(console)) {
            }
            break;
        case EditAction::end_line:
            echo_line_end(console);
            console.line[console.line_length] = carriage_return;
            console.line[console.line_length + 1] = line_feed;
            // The next read may recall this line, CR LF included.
            console.recall_limit = static_cast<uint8_t>(console.line_length + 2);
            return true;
    }
    return false;
}

}  // namespace

ReadOutcome read_answer(Console& console, uint8_t max_length, ByteStringSlot answer) {
    if (console.pending_break) {
        act_on_break(console);
        return ReadOutcome::broken;
    }
    console.line_length = 0;
    bool typed = false;  // the last key put its character at the line's end
    for (;;) {
        Key key{};
        if (next_key(console, &key) == KeyWait::hung_up) return ReadOutcome::hung_up;
        if (key.kind == KeyKind::break_key) {
            console.pending_break = true;
            act_on_break(console);
            return ReadOutcome::broken;
        }
        // A mark joins only a letter the line took: one typed into a full
        // line was dropped, and so is its mark.
        if (key.kind == KeyKind::composed && typed) compose_last(console, key);
        typed = false;
        if (key.kind != KeyKind::code) continue;  // extended keys do nothing
        const int length_before = console.line_length;
        const EditAction action = action_for(key.code);
        if (edit_line(console, action, key.code)) break;
        typed = action == EditAction::type && console.line_length > length_before;
    }
    // The echo is on the terminal; the cursor follows with the next move.
    show_console(console, false);
    const int length = console.line_length;
    const int kept = length < max_length ? length : max_length;
    store_bytes(answer, reinterpret_cast<const char*>(console.line),
                static_cast<std::size_t>(kept));
    return ReadOutcome::completed;
}
