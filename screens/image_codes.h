// The codes of the crunched screen-image format, for its decoder and its
// encoder. An image is a sequence of one-byte codes, the two run codes
// followed by operand bytes:
//   0-15    foreground: bits 0-3 of the running attribute
//   16-23   background: bits 4-6 become the code minus 16
//   24      row advance: the row start moves down one screen row
//   25 k    blank run: k + 1 blanks
//   26 k c  character run: k + 1 cells of character c, any value
//   27      blink toggle: bit 7 is inverted
//   28-31   nothing
//   32-255  one cell of that character
// The running attribute starts at 0 for every image.
#pragma once

#include <cstdint>

inline constexpr uint8_t code_first_background = 16;  // background 0, black
inline constexpr uint8_t code_row_advance = 24;
inline constexpr uint8_t code_blank_run = 25;
inline constexpr uint8_t code_character_run = 26;
inline constexpr uint8_t code_blink_toggle = 27;
inline constexpr uint8_t code_first_character = 32;
