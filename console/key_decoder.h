// The key decoder: a pure state machine that turns the bytes a terminal
// sends into the PC key codes the line editor understands. It is fed one
// byte at a time, and told when a short pause followed a lone Esc, so every
// path through it can be tested without a terminal or a clock.
//
//   printable ASCII        the character itself
//   UTF-8                  the code-page-437 character, or nothing when the
//                          code page lacks it or the bytes are not UTF-8
//   a letter, then a combining mark (UTF-8)
//                          the letter, then a key that makes it the accented
//                          letter, where the code page has that; other
//                          marks are nothing
//   128-255 (cp437)        on a code-page-437 terminal, the character itself
//   either (a caller's line)  UTF-8 where the bytes are well-formed UTF-8,
//                          each byte its code-page-437 character where not,
//                          whatever the screen speaks
//   Esc glued to a key (a caller's line)   Esc, then the key; Esc O and
//                          a byte no keyboard sends there: Esc, "O", the byte
//   CR, LF, CR LF          Enter (13) once
//   erase character, 8     Backspace (8)
//   interrupt character    the break key, in any state
//   Esc and a pause        Esc (27)
//   CSI, SS3, other escape sequences, OSC/DCS strings, mouse reports
//                          one extended key, ignored whole however split
//                          into reads; a pause or an Enter ends one cut off
//   a pause in a UTF-8 character   drops it
//   other control codes    the code itself (the editor ignores most)
#pragma once

#include <cstdint>

#include "console/terminal_traits.h"
#include "console/utf8.h"

// composed: the letter just typed takes a mark and becomes the character
// code; the letter goes out at once, as the mark may never come.
enum class KeyKind : uint8_t { code, break_key, extended, composed };

struct Key {
    KeyKind kind;
    uint8_t code;      // for KeyKind::code: the PC key code, 0-255
    uint8_t replaces;  // for KeyKind::composed: the letter it replaces
};

// At most four keys come out of one byte: an Esc that a control code cut
// short, and that control code; on a caller's line an Esc glued to "O"
// and a key; or the bytes of a UTF-8 character that broke off, as the
// code-page-437 characters they are.
struct DecodedKeys {
    uint8_t count;
    Key keys[4];
};

enum class DecoderState : uint8_t {
    ground,
    escape,               // Esc seen: a sequence, an Alt key or a lone Esc
    escape_intermediate,  // Esc and intermediate bytes: a designation
    csi,                  // control sequence: parameters until the final byte
    ss3,                  // single shift three: the final byte
    mouse_report,         // the three raw bytes after CSI M
    control_string,       // OSC, DCS and their kin: until BEL or ST
    control_string_escape,
    utf8,
};

struct KeyDecoder {
    TerminalTraits settings;
    DecoderState state = DecoderState::ground;
    bool csi_has_parameters = false;
    bool discard_character = false;  // an Alt-modified UTF-8 character
    bool after_carriage_return = false;
    uint8_t last_letter = 0;         // the key just decoded, if an ASCII letter
    uint8_t bytes_still_needed = 0;  // of a mouse report
    Utf8Decoder utf8;
    // The bytes of a UTF-8 character begun, where the keys may be code
    // page 437 instead (a caller's line).
    uint8_t held[4];
    uint8_t held_length = 0;
};

KeyDecoder make_key_decoder(TerminalTraits settings);

DecodedKeys decoder_feed(KeyDecoder& decoder, uint8_t byte);

// No further byte came within the pause: a waiting lone Esc becomes Esc,
// and anything else unfinished is dropped.
DecodedKeys decoder_timeout(KeyDecoder& decoder);

// True while the decoder is inside a sequence or character: a lone Esc to
// be told apart from a sequence, or a sequence that may have been cut off.
bool decoder_awaits_pause(const KeyDecoder& decoder);
