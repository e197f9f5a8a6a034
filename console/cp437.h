// Code page 437 to Unicode, both ways. Every one of the 256 codes has a
// glyph, control codes included, so no cell byte is ever sent unmapped.
#pragma once

#include <cstdint>

struct Utf8Glyph {
    uint8_t length;  // 1 to 3
    uint8_t bytes[3];
};

// The Unicode code point that shows a code-page-437 character.
uint32_t cp437_code_point(uint8_t character);

// The UTF-8 form of a character's glyph, precomputed for all 256 codes.
const Utf8Glyph& cp437_glyph(uint8_t character);

// The byte that shows a character on a code-page-437 terminal: the
// character itself, but for 0-31 and 127, which such a terminal would take
// as control codes: those go out as a look-alike printable byte.
uint8_t cp437_safe_byte(uint8_t character);

// The same as a glyph of one byte, precomputed for all 256 codes.
const Utf8Glyph& cp437_byte_glyph(uint8_t character);

// The code-page-437 character that a typed code point stands for. Plain
// ASCII maps to itself; beyond it only the characters 127-255 are typeable,
// since the glyphs of 0-31 would otherwise act as editing keys. Returns
// false for a code point the code page lacks.
bool cp437_from_code_point(uint32_t code_point, uint8_t* character);

// The code-page-437 character whose glyph a code point is, any of the 256;
// false when no character has that glyph.
bool cp437_from_glyph(uint32_t code_point, uint8_t* character);

// The code-page-437 character that a letter followed by a combining mark
// (U+0300-U+036F) stands for, as a terminal sends an accented letter
// decomposed: "e" and U+0301 for e-acute. False when the code page has no
// such character.
bool cp437_compose(uint8_t letter, uint32_t combining_mark, uint8_t* character);
