// The window reports an rlogin client sends in line once the server has
// asked (and again at every change): FF FF 73 73, then rows, columns, x and
// y pixels, 16 bits each in network order. Only the whole 12 bytes are a
// report: a code-page-437 caller types 0xFF as a letter, and every byte
// that is no report stays the caller's, in order. Pure: bytes in, keys and
// the last report out.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t rlogin_window_report_length = 12;

struct RloginWindowFilter {
    // The start of a report that a read cut off, held for the next.
    uint8_t held[rlogin_window_report_length - 1];
    std::size_t held_length;
};

struct RloginWindow {
    bool reported;
    int columns;
    int rows;
};

// Filters count bytes at buffer in place, the bytes held from before put
// in front of them; buffer must have room for count plus what is held (at
// most rlogin_window_report_length - 1). Returns how many of the caller's
// bytes the buffer holds now, and the last whole report in window.
std::size_t filter_rlogin_window(RloginWindowFilter& filter, uint8_t* buffer, std::size_t count,
                                 RloginWindow* window);
