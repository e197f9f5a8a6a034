// The terminal types the program knows: which erase in colour, which defer
// the wrap, and that only the given length of a name counts.
#include "console/terminal_type.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/terminal_traits.h"

namespace {

// A type's name, and whether it has the trait the test asks about.
struct TypeCase {
    const char* name;
    bool has_it;
};

// As TERM or a telnet client gives them: telnet clients often in capitals.
const TypeCase type_cases[] = {
    {"xterm", true},
    {"XTERM-256COLOR", true},
    {"xterm-direct", true},
    {"putty-256color", true},
    {"PuTTY", true},
    {"SyncTERM", true},
    {"ANSI-BBS", true},
    {"linux", true},
    {"st-256color", true},
    {"screen", false},
    {"screen.xterm-256color", false},
    {"tmux-256color", false},
    {"vt100", false},
    {"ansi", false},
    {"xtermx", false},
    {"xter", false},
    {"stterm", false},
    {"", false},
};

TEST(TerminalType, OnlyTypesKnownToEraseInColourDo) {
    for (const TypeCase& c : type_cases) {
        EXPECT_EQ(terminal_type_erases_in_colour(c.name, std::strlen(c.name)), c.has_it) << c.name;
    }
}

// Which terminals defer the wrap at the last cell: the emulators of the
// DEC terminals do; SyncTERM, the ANSI-BBS types, and any terminal not
// known, no name included, are taken to scroll there at once.
TEST(TerminalType, OnlyTypesKnownToDeferTheWrapDo) {
    const TypeCase defers_wrap[] = {
        {"xterm-256color", true}, {"XTERM", true},     {"linux", true},     {"putty", true},
        {"screen", true},         {"tmux", true},      {"vt100", true},     {"VT220", true},
        {"syncterm", false},      {"SyncTERM", false}, {"ansi-bbs", false}, {"ansi", false},
        {"pcansi", false},        {"", false},         {"unknown", false},
    };
    for (const TypeCase& c : defers_wrap) {
        EXPECT_EQ(terminal_quirks(c.name, std::strlen(c.name)).defers_wrap, c.has_it) << c.name;
    }
}

TEST(TerminalType, OnlyTheGivenLengthCounts) {
    // Only "xte" counts here, which must not pass for the whole name.
    EXPECT_FALSE(terminal_type_erases_in_colour("xterm", 3));
    // Length 5 stops right after "xterm".
    EXPECT_TRUE(terminal_type_erases_in_colour("xterm and more", 5));
}

// Only a terminal that says it cannot move the cursor is refused the form.
TEST(TerminalType, OnlyADumbTerminalCannotMoveTheCursor) {
    const TypeCase cases[] = {
        {"dumb", true}, {"DUMB", true}, {"dumber", false}, {"xterm", false}, {"", false},
    };
    for (const TypeCase& c : cases) {
        EXPECT_EQ(terminal_quirks(c.name, std::strlen(c.name)).cannot_move_cursor, c.has_it)
            << c.name;
    }
}

// A caller's line gets its type's quirks and, whatever the type, those of
// every caller's line.
TEST(TerminalType, ACallersLineGetsItsTypesQuirksAndEveryLines) {
    for (const char* name : {"SyncTERM", "xterm-256color", "tmux", ""}) {
        TerminalTraits traits{};
        set_caller_line_traits(name, std::strlen(name), &traits);
        const TerminalQuirks quirks = terminal_quirks(name, std::strlen(name));
        EXPECT_EQ(traits.erases_in_colour, quirks.erases_in_colour) << name;
        EXPECT_EQ(traits.wraps_at_once, !quirks.defers_wrap) << name;
        EXPECT_TRUE(traits.erases_row_end && traits.escape_may_be_glued &&
                    traits.typed_either_charset)
            << name;
    }
}

}  // namespace
