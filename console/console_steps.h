// The console's own steps that its line editor (line_editor.cpp) builds
// on: the echo at the cursor, the next key, and the break acted on.
#pragma once

#include <cstdint>

#include "console/console.h"

// Writes the character at the cursor in the current attribute and moves
// on, to the next row (scrolling at the bottom) after column 80.
void echo_character(Console& console, uint8_t character);
// One column back, never past column 1.
void echo_backspace(Console& console);
// Column 1 of the next row, scrolling at the bottom.
void echo_line_end(Console& console);

// The break key acted on: "^C" and a new line at the cursor, the keys
// still waiting thrown away.
void act_on_break(Console& console);

enum class KeyWait : uint8_t { key, hung_up };

// The next key typed: what is decoded first, then what waits unread, then
// a wait for more (the screen shown first). A resize is taken on the way.
KeyWait next_key(Console& console, Key* key);
