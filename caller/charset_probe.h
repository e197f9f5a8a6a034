// Telling a UTF-8 terminal from a code-page-437 one: at column 1 the
// program sends one UTF-8 box-drawing character (three bytes) and asks
// where the cursor is (ESC [ 6 n). The reply ESC [ row ; column R at
// column 2 means the three bytes made one glyph: UTF-8; at column 4, three:
// code page 437. No reply in time means code page 437, as board callers
// expect. The scanner takes the reply out of what arrives and gives every
// other byte back, in order, as typed keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/terminal_traits.h"

// Column 1, the probe, the question.
inline constexpr char charset_probe[] = "\r\xe2\x94\x80\x1b[6n";
// Column 1, the probe's cells blank again, column 1.
inline constexpr char charset_probe_erase[] = "\r   \r";
inline constexpr int charset_probe_wait_ms = 1000;

struct ProbeScanner {
    uint8_t held[16];  // the bytes of what may be the reply
    std::size_t held_length;
    bool answered;
    int column;
};

struct ProbeStep {
    uint8_t keys[17];  // bytes that were not the reply, to be read as keys
    std::size_t key_count;
};

ProbeStep probe_feed(ProbeScanner& scanner, uint8_t byte);

// What the terminal speaks, from the scanner after the wait.
TerminalCharset probed_charset(const ProbeScanner& scanner);
