// The terminal's own editing keys, as its modes set them: what the host
// reports and the key decoder honours.
#pragma once

inline constexpr int no_character = -1;

struct KeySettings {
    int erase_character;      // no_character when the terminal has none
    int interrupt_character;  // no_character when the terminal has none
};
