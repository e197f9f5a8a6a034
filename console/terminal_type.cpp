#include "console/terminal_type.h"

namespace {

// Terminals that erase in the colours set, each as it really behaves:
// xterm and the emulators that take its name (VTE, Konsole, xterm.js,
// libvterm), rxvt, the Linux console, PuTTY, st and Alacritty, whose
// terminfo entries say bce and whose erase shows it; SyncTERM and the
// ANSI-BBS types, which clear as the PC's ANSI driver does, in the
// current attribute. Not here, and so written out blank by blank: GNU
// screen and tmux (bce off unless set), a bare "ansi" or "vt100", any
// other name, and no name at all.
constexpr const char* erasing_in_colour[] = {
    "xterm", "rxvt", "linux",     "putty",    "konsole",  "gnome",
    "vte",   "st",   "alacritty", "syncterm", "ansi-bbs",
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool named(const char* stem, const char* name, std::size_t length) {
    std::size_t i = 0;
    for (; stem[i] != '\0'; ++i) {
        if (i >= length || lower(name[i]) != stem[i]) return false;
    }
    return i == length || name[i] == '-';
}

}  // namespace

bool terminal_type_erases_in_colour(const char* name, std::size_t length) {
    for (const char* stem : erasing_in_colour) {
        if (named(stem, name, length)) return true;
    }
    return false;
}
