#include "console/key_decoder.h"

#include <iterator>

#include "console/cp437.h"
#include "console/key_codes.h"

namespace {

DecodedKeys none() {
    return {0, {}};
}
DecodedKeys one(Key key) {
    return {1, {key, {}}};
}
Key code_key(uint8_t code) {
    return {KeyKind::code, code, 0};
}
Key extended_key() {
    return {KeyKind::extended, 0, 0};
}

bool is_ascii_letter(uint8_t code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

bool is_combining_mark(uint32_t code_point) {
    return code_point >= 0x300 && code_point <= 0x36F;
}

void append_keys(DecodedKeys& keys, const DecodedKeys& more) {
    for (uint8_t i = 0; i < more.count && keys.count < std::size(keys.keys); ++i)
        keys.keys[keys.count++] = more.keys[i];
}

// The bytes of a UTF-8 character that broke off, each as its code-page-437
// character.
DecodedKeys held_as_cp437(KeyDecoder& decoder) {
    DecodedKeys keys{0, {}};
    for (uint8_t i = 0; i < decoder.held_length; ++i)
        keys.keys[keys.count++] = code_key(decoder.held[i]);
    decoder.held_length = 0;
    return keys;
}

// The final bytes that keyboards send after SS3: cursor keys, Home, End,
// F1-F4. (Keypad application mode, which sends others, is never set.)
bool keyboard_ss3_final(uint8_t byte) {
    return (byte >= 'A' && byte <= 'D') || byte == 'H' || byte == 'F' ||
           (byte >= 'P' && byte <= 'S');
}

bool is_interrupt(const KeyDecoder& decoder, uint8_t byte) {
    return decoder.settings.interrupt_character == byte;
}

DecodedKeys feed_ground(KeyDecoder& decoder, uint8_t byte);

// A control code met inside an escape sequence acts as the key it is and
// the sequence goes on, as terminals themselves treat it. Enter is the
// exception: a terminal sends a sequence whole, so one still open at an
// Enter was cut off (Alt with '[', say), and the Enter ends it.
DecodedKeys control_inside_sequence(KeyDecoder& decoder, uint8_t byte) {
    if (byte == carriage_return || byte == line_feed) {
        decoder.state = DecoderState::ground;
        return feed_ground(decoder, byte);
    }
    if (byte == escape_byte) {
        decoder.state = DecoderState::escape;
        return none();
    }
    if (byte == cancel || byte == substitute) {
        decoder.state = DecoderState::ground;
        return none();
    }
    const DecoderState kept = decoder.state;
    decoder.state = DecoderState::ground;
    const DecodedKeys keys = feed_ground(decoder, byte);
    decoder.state = kept;
    return keys;
}

// The byte after a lone Esc or in the ground state that starts a character.
DecodedKeys start_utf8(KeyDecoder& decoder, uint8_t byte, bool discard) {
    decoder.utf8 = {};
    decoder.held_length = 0;
    const bool either = decoder.settings.typed_either_charset && !discard;
    if (utf8_feed(decoder.utf8, byte).result != Utf8Result::need_more) {
        decoder.state = DecoderState::ground;
        if (either) return one(code_key(byte));
        return discard ? one(extended_key()) : none();
    }
    if (either) decoder.held[decoder.held_length++] = byte;
    decoder.state = DecoderState::utf8;
    decoder.discard_character = discard;
    return none();
}

DecodedKeys feed_utf8(KeyDecoder& decoder, uint8_t byte) {
    const Utf8Step step = utf8_feed(decoder.utf8, byte);
    const bool either = decoder.held_length > 0;
    if (step.result == Utf8Result::need_more) {
        if (either) decoder.held[decoder.held_length++] = byte;
        return none();
    }
    decoder.state = DecoderState::ground;
    if (either && step.result != Utf8Result::complete) {
        // No UTF-8 after all: the bytes are code page 437, the byte that
        // showed it among them, or counted anew where it begins afresh.
        DecodedKeys keys = held_as_cp437(decoder);
        if (step.result == Utf8Result::invalid) {
            keys.keys[keys.count++] = code_key(byte);
            return keys;
        }
        append_keys(keys, feed_ground(decoder, byte));
        return keys;
    }
    decoder.held_length = 0;
    // A broken character is dropped; the byte that broke it counts anew.
    if (step.result == Utf8Result::interrupted) return feed_ground(decoder, byte);
    if (decoder.discard_character) return one(extended_key());
    uint8_t character = 0;
    if (step.result != Utf8Result::complete) return none();
    if (cp437_from_code_point(step.code_point, &character)) return one(code_key(character));
    if (is_combining_mark(step.code_point) && decoder.last_letter != 0 &&
        cp437_compose(decoder.last_letter, step.code_point, &character)) {
        return one({KeyKind::composed, character, decoder.last_letter});
    }
    return none();
}

// Esc, then the byte as typed.
DecodedKeys escape_then(KeyDecoder& decoder, uint8_t byte) {
    decoder.state = DecoderState::ground;
    DecodedKeys keys{1, {code_key(key_escape), {}, {}, {}}};
    append_keys(keys, feed_ground(decoder, byte));
    return keys;
}

DecodedKeys feed_escape(KeyDecoder& decoder, uint8_t byte) {
    if (byte == '[') {
        decoder.state = DecoderState::csi;
        decoder.csi_has_parameters = false;
        return none();
    }
    if (byte == 'O') {
        decoder.state = DecoderState::ss3;
        return none();
    }
    // A client that glues an Esc to the key typed next sends only CSI and
    // SS3 sequences of its own: anything else after Esc was typed.
    if (decoder.settings.escape_may_be_glued) return escape_then(decoder, byte);
    if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        decoder.state = DecoderState::control_string;
        return none();
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        decoder.state = DecoderState::escape_intermediate;
        return none();
    }
    if (byte >= 0x30 && byte <= 0x7E) {  // an Alt key or a two-byte sequence
        decoder.state = DecoderState::ground;
        return one(extended_key());
    }
    if (byte == 0x7F) {  // Alt with Backspace
        decoder.state = DecoderState::ground;
        return one(extended_key());
    }
    if (byte >= 0x80) {  // Alt with a character
        if (decoder.settings.charset == TerminalCharset::cp437) {
            decoder.state = DecoderState::ground;
            return one(extended_key());
        }
        return start_utf8(decoder, byte, true);
    }
    // Esc cut short by another control code, or by a second Esc.
    return escape_then(decoder, byte);
}

// The final byte of a sequence: all of it was one extended key.
DecodedKeys end_sequence(KeyDecoder& decoder) {
    decoder.state = DecoderState::ground;
    return one(extended_key());
}

// A byte outside a sequence's own ranges: a control code acts and the
// sequence goes on, DEL is passed over, anything else ends the sequence
// and counts anew.
DecodedKeys foreign_byte(KeyDecoder& decoder, uint8_t byte) {
    if (byte < 0x20) return control_inside_sequence(decoder, byte);
    if (byte == 0x7F) return none();
    decoder.state = DecoderState::ground;
    return feed_ground(decoder, byte);
}

DecodedKeys feed_csi(KeyDecoder& decoder, uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x3F) {
        decoder.csi_has_parameters = true;
        return none();
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        if (byte == 'M' && !decoder.csi_has_parameters) {  // a legacy mouse report
            decoder.state = DecoderState::mouse_report;
            decoder.bytes_still_needed = 3;
            return none();
        }
        return end_sequence(decoder);
    }
    return foreign_byte(decoder, byte);
}

// Esc and "O", glued to a byte that no keyboard sends after them: all
// three typed.
DecodedKeys escape_o_then(KeyDecoder& decoder, uint8_t byte) {
    decoder.state = DecoderState::ground;
    DecodedKeys keys{2, {code_key(key_escape), code_key('O'), {}, {}}};
    append_keys(keys, feed_ground(decoder, byte));
    return keys;
}

DecodedKeys feed_ss3(KeyDecoder& decoder, uint8_t byte) {
    if (decoder.settings.escape_may_be_glued && !keyboard_ss3_final(byte) &&
        !is_interrupt(decoder, byte)) {
        return escape_o_then(decoder, byte);
    }
    if (byte >= 0x20 && byte <= 0x3F) return none();  // modifier parameters
    if (byte >= 0x40 && byte <= 0x7E) return end_sequence(decoder);
    return foreign_byte(decoder, byte);
}

DecodedKeys feed_escape_intermediate(KeyDecoder& decoder, uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x2F) return none();
    if (byte >= 0x30 && byte <= 0x7E) return end_sequence(decoder);
    return foreign_byte(decoder, byte);
}

// The three bytes of a report are 32 or more; a control code means the
// report was cut off, and it counts as typed.
DecodedKeys feed_mouse_report(KeyDecoder& decoder, uint8_t byte) {
    if (byte < 0x20) {
        decoder.state = DecoderState::ground;
        return feed_ground(decoder, byte);
    }
    if (--decoder.bytes_still_needed > 0) return none();
    return end_sequence(decoder);
}

// A string ends at BEL or ST. Any other control code means it was never
// a string a terminal sent, so it ends there and the code counts as typed.
DecodedKeys feed_control_string(KeyDecoder& decoder, uint8_t byte) {
    if (byte == escape_byte) {
        decoder.state = DecoderState::control_string_escape;
        return none();
    }
    if (byte == bell) return end_sequence(decoder);
    if (byte < 0x20) {
        decoder.state = DecoderState::ground;
        if (byte == cancel || byte == substitute) return none();
        return feed_ground(decoder, byte);
    }
    return none();
}

DecodedKeys feed_control_string_escape(KeyDecoder& decoder, uint8_t byte) {
    if (byte == '\\') return end_sequence(decoder);
    decoder.state = DecoderState::escape;
    return feed_escape(decoder, byte);
}

DecodedKeys feed_ground(KeyDecoder& decoder, uint8_t byte) {
    const bool after_carriage_return = decoder.after_carriage_return;
    decoder.after_carriage_return = false;
    if (byte == escape_byte) {
        decoder.state = DecoderState::escape;
        return none();
    }
    if (decoder.settings.erase_character == byte || byte == backspace) {
        return one(code_key(key_backspace));
    }
    if (byte == carriage_return) {
        decoder.after_carriage_return = true;
        return one(code_key(key_enter));
    }
    if (byte == line_feed) {
        if (after_carriage_return) return none();  // CR LF is one Enter
        return one(code_key(key_enter));
    }
    if (byte < 0x80) return one(code_key(byte));
    // A code-page-437 terminal sends each character as its own byte.
    if (decoder.settings.charset == TerminalCharset::cp437 &&
        !decoder.settings.typed_either_charset) {
        return one(code_key(byte));
    }
    return start_utf8(decoder, byte, false);
}

}  // namespace

KeyDecoder make_key_decoder(TerminalTraits settings) {
    KeyDecoder decoder{};
    decoder.settings = settings;
    return decoder;
}

namespace {

DecodedKeys feed_state(KeyDecoder& decoder, uint8_t byte) {
    if (is_interrupt(decoder, byte)) {
        decoder.state = DecoderState::ground;
        decoder.after_carriage_return = false;
        return one({KeyKind::break_key, 0, 0});
    }
    switch (decoder.state) {
        case DecoderState::ground:
            return feed_ground(decoder, byte);
        case DecoderState::escape:
            return feed_escape(decoder, byte);
        case DecoderState::escape_intermediate:
            return feed_escape_intermediate(decoder, byte);
        case DecoderState::csi:
            return feed_csi(decoder, byte);
        case DecoderState::ss3:
            return feed_ss3(decoder, byte);
        case DecoderState::mouse_report:
            return feed_mouse_report(decoder, byte);
        case DecoderState::control_string:
            return feed_control_string(decoder, byte);
        case DecoderState::control_string_escape:
            return feed_control_string_escape(decoder, byte);
        case DecoderState::utf8:
            return feed_utf8(decoder, byte);
    }
    return none();
}

// A mark composes with the key decoded just before it, if that was a
// letter; any key, a composed one too, ends that chance.
DecodedKeys noting_last_letter(KeyDecoder& decoder, DecodedKeys keys) {
    if (keys.count == 0) return keys;
    const Key& last = keys.keys[keys.count - 1];
    const bool letter = last.kind == KeyKind::code && is_ascii_letter(last.code);
    decoder.last_letter = letter ? last.code : 0;
    return keys;
}

}  // namespace

DecodedKeys decoder_feed(KeyDecoder& decoder, uint8_t byte) {
    return noting_last_letter(decoder, feed_state(decoder, byte));
}

DecodedKeys decoder_timeout(KeyDecoder& decoder) {
    const DecoderState cut_off = decoder.state;
    decoder.state = DecoderState::ground;
    if (cut_off == DecoderState::escape)
        return noting_last_letter(decoder, one(code_key(key_escape)));
    // An Esc and "O" with nothing after them, where they may have been typed.
    if (cut_off == DecoderState::ss3 && decoder.settings.escape_may_be_glued) {
        return noting_last_letter(decoder, {2, {code_key(key_escape), code_key('O'), {}, {}}});
    }
    // A character begun, where its bytes may be code page 437: they are.
    if (cut_off == DecoderState::utf8 && decoder.held_length > 0) {
        return noting_last_letter(decoder, held_as_cp437(decoder));
    }
    // A sequence or character still unfinished after a pause was cut off;
    // it is dropped, and what is typed next counts anew.
    return none();
}

bool decoder_awaits_pause(const KeyDecoder& decoder) {
    return decoder.state != DecoderState::ground;
}
