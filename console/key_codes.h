// The control codes terminals send, and the PC key codes the key decoder
// gives and the line editor acts on (the PC's are those same codes).
#pragma once

#include <cstdint>

inline constexpr uint8_t bell = 7;
inline constexpr uint8_t backspace = 8;
inline constexpr uint8_t line_feed = 10;
inline constexpr uint8_t carriage_return = 13;
inline constexpr uint8_t cancel = 24;  // CAN and SUB abort a sequence
inline constexpr uint8_t substitute = 26;
inline constexpr uint8_t escape_byte = 27;

inline constexpr uint8_t key_ctrl_a = 1;
inline constexpr uint8_t key_ctrl_d = 4;
inline constexpr uint8_t key_ctrl_f = 6;
inline constexpr uint8_t key_backspace = backspace;
inline constexpr uint8_t key_enter = carriage_return;
inline constexpr uint8_t key_ctrl_s = 19;
inline constexpr uint8_t key_escape = escape_byte;
