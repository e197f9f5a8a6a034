/*
 * Translates between code page 437 bytes and what a terminal sends or shows, using constant tables
 * built at compile time, so no call order or setup is needed. The code point table is the one
 * source: the UTF-8 glyphs are encoded from it and both reverse lookups search it. A second table
 * holds one-byte glyphs for terminals that take code page 437 directly. Composition turns a letter
 * and its mark into a Latin-1 code point, then asks the same reverse lookup whether the code page
 * has it.
 */
#include "console/cp437.h"

#include <array>
#include <cstddef>

namespace {

// The position is the character code, so the order must not change. Only 0x0020 occurs twice, at 0
// and at 32; a further duplicate would make the reverse search find just one of its codes.
constexpr uint16_t glyph_code_points[256] = {
    // 0x00-0x1F: the PC's glyphs for the control codes (0 shows blank).
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20-0x7F: ASCII, with the house glyph for 0x7F.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80-0xFF
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Covers one to three bytes, which is enough because the table's entries are 16 bits wide; a code
// point above 0xFFFF would need a fourth. For example 0xE9 becomes C3 A9, and 0x2592 becomes E2 96
// 92.
constexpr Utf8Glyph encode_utf8(uint32_t code_point) {
    Utf8Glyph glyph{};
    if (code_point < 0x80) {
        glyph.length = 1;
        glyph.bytes[0] = static_cast<uint8_t>(code_point);
    } else if (code_point < 0x800) {
        glyph.length = 2;
        glyph.bytes[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
        glyph.bytes[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    } else {
        glyph.length = 3;
        glyph.bytes[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
        glyph.bytes[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    }
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> make_glyphs() {
    std::array<Utf8Glyph, 256> glyphs{};
    for (std::size_t i = 0; i < 256; ++i)
        glyphs[i] = encode_utf8(glyph_code_points[i]);
    return glyphs;
}

// Lives as long as the program, so the references handed out by cp437_glyph never dangle.
constexpr std::array<Utf8Glyph, 256> glyphs = make_glyphs();

}  // namespace

uint32_t cp437_code_point(uint8_t character) {
    return glyph_code_points[character];
}

const Utf8Glyph& cp437_glyph(uint8_t character) {
    return glyphs[character];
}

// Leaves *character untouched when nothing matches.
bool cp437_from_glyph(uint32_t code_point, uint8_t* character) {
    // The blank glyph of 0 is also the space's: the space wins.
    for (int code = 32; code < 256 + 32; ++code) {
        if (glyph_code_points[code % 256] == code_point) {
            *character = static_cast<uint8_t>(code % 256);
            return true;
        }
    }
    return false;
}

bool cp437_from_code_point(uint32_t code_point, uint8_t* character) {
    uint8_t found = 0;
    // A control code's glyph is found but refused: U+263A gives 1, so the result is false and
    // *character keeps its old value.
    if (!cp437_from_glyph(code_point, &found) || found < 32) return false;
    *character = found;
    return true;
}

namespace {

// Look-alikes for the glyphs of the control codes and of 127, from the
// printable part of the code page.
constexpr uint8_t control_look_alikes[32] = {
    ' ',  'o', 'o',  'v', '*',  '*', '*',  0xF9,  // blank, faces, suits, bullet
    0xDB, 'o', 0xDB, 'm', 'f',  'd', 'd',  '*',   // inverse bullet, circles, signs, notes, sun
    '>',  '<', '|',  '!', 'P',  'S', 0xDC, '|',   // pointers, arrows, pilcrow, section
    '^',  'v', '>',  '<', 0xC0, '-', '^',  'v',   // arrows, right angle, triangles
};
constexpr uint8_t house_look_alike = '^';

// The struct wraps the array because a function cannot return a plain array by value.
struct ByteGlyphs {
    Utf8Glyph glyphs[256];
};

constexpr ByteGlyphs make_byte_glyphs() {
    ByteGlyphs table{};
    for (int character = 0; character < 256; ++character) {
        // Codes from 128 up pass through unchanged, as the terminal itself draws them. Code 13,
        // for instance, goes out as 'd', and 127 as '^'.
        const uint8_t byte = character < 32     ? control_look_alikes[character]
                             : character == 127 ? house_look_alike
                                                : static_cast<uint8_t>(character);
        table.glyphs[character] = {1, {byte, 0, 0}};
    }
    return table;
}

constexpr ByteGlyphs byte_glyphs = make_byte_glyphs();

}  // namespace

uint8_t cp437_safe_byte(uint8_t character) {
    return byte_glyphs.glyphs[character].bytes[0];
}

const Utf8Glyph& cp437_byte_glyph(uint8_t character) {
    return byte_glyphs.glyphs[character];
}

namespace {

// The Latin-1 letters made of a base letter and one mark: their capital
// forms, the small ones 0x20 above. Which of them code page 437 has is
// for its own table to say.
struct Composition {
    uint8_t capital;
    uint16_t mark;
    uint16_t capital_code_point;
};

constexpr uint16_t grave = 0x300, acute = 0x301, circumflex = 0x302, tilde = 0x303,
                   diaeresis = 0x308, ring = 0x30A, cedilla = 0x327;

constexpr Composition compositions[] = {
    {'A', grave, 0xC0},      {'A', acute, 0xC1},      {'A', circumflex, 0xC2},
    {'A', tilde, 0xC3},      {'A', diaeresis, 0xC4},  {'A', ring, 0xC5},
    {'C', cedilla, 0xC7},    {'E', grave, 0xC8},      {'E', acute, 0xC9},
    {'E', circumflex, 0xCA}, {'E', diaeresis, 0xCB},  {'I', grave, 0xCC},
    {'I', acute, 0xCD},      {'I', circumflex, 0xCE}, {'I', diaeresis, 0xCF},
    {'N', tilde, 0xD1},      {'O', grave, 0xD2},      {'O', acute, 0xD3},
    {'O', circumflex, 0xD4}, {'O', tilde, 0xD5},      {'O', diaeresis, 0xD6},
    {'U', grave, 0xD9},      {'U', acute, 0xDA},      {'U', circumflex, 0xDB},
    {'U', diaeresis, 0xDC},  {'Y', acute, 0xDD},
};

constexpr uint32_t small_y_with_diaeresis = 0xFF;  // its capital is not Latin-1

}  // namespace

bool cp437_compose(uint8_t letter, uint32_t combining_mark, uint8_t* character) {
    const bool small = letter >= 'a' && letter <= 'z';
    const uint8_t capital = small ? static_cast<uint8_t>(letter - 0x20) : letter;
    // Needs its own case: the table has no Y with diaeresis, and 0x20 below 0xFF is 0xDF, a
    // different letter.
    if (letter == 'y' && combining_mark == diaeresis) {
        return cp437_from_code_point(small_y_with_diaeresis, character);
    }
    for (const Composition& entry : compositions) {
        if (entry.capital == capital && entry.mark == combining_mark) {
            // 'e' with 0x301 matches the entry for 'E', 0xC9; adding 0x20 gives 0xE9, which the
            // code page has at 0x82. 'A' with 0x300 gives 0xC0, which it lacks, so the result is
            // false.
            const uint32_t code_point = entry.capital_code_point + (small ? 0x20u : 0u);
            return cp437_from_code_point(code_point, character);
        }
    }
    return false;
}
