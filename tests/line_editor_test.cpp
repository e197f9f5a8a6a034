// The line editor on the in-memory host: the answer and the echo for a
// table of typed keys, and the break key ending a read at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"
#include "tests/support/console_fixture.h"

namespace {

struct EditorCase {
    const char* name;
    const char* earlier_line;  // typed at an earlier read, or nullptr
    std::string keys;          // '|' is a pause
    // Limits the answer, not the typing or the echo: "Male" read with length 1 answers "M" and
    // still shows "Male".
    uint8_t max_length;
    std::string answer;
    std::string echo;   // the cells from the read's first column on
    // Reads start on row 5, so a short line leaves the cursor on row 6. A line of 126 characters
    // from column 10 puts 71 on row 5 and 55 on row 6, so Enter goes to row 7.
    int row_after = 6;  // where Enter leaves the cursor
};

class LineEditor : public ConsoleFixture, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(LineEditor, GivesTheAnswerAndTheEcho) {
    const EditorCase& c = GetParam();
    // The earlier line is read on row 3, which keeps its echo off row 5 while leaving its text to
    // be recalled.
    if (c.earlier_line != nullptr) {
        place_cursor(*console, 1, 3);
        read(std::string(c.earlier_line) + "\r");
    }
    place_cursor(*console, 10, 5);
    EXPECT_EQ(read(c.keys, c.max_length), c.answer);
    EXPECT_EQ(row_text(5, 10, 9 + static_cast<int>(c.echo.size())), c.echo);
    // The rest of the row must be blank, which catches leftovers of erased characters. From column
    // 10 there are 71 cells, so an echo may have at most 71 characters here; at 71 both sides are
    // empty.
    EXPECT_EQ(row_text(5, 10 + static_cast<int>(c.echo.size()), 80),
              std::string(71 - c.echo.size(), ' '));
    // Enter leaves the cursor at the start of the next row.
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, c.row_after);
}

// An echo leaves out trailing spaces, which look the same as blank cells. Recall works by
// position: after "abcdef", typing xy and erasing it replaces the first two characters, so Ctrl-F
// brings back "xycdef". The line itself holds 126 characters whatever the field's length: with 126
// x typed, a Backspace makes room for y, and z is dropped. A combining mark after a dropped letter
// must be dropped too, or it would change the last letter that was kept.
const EditorCase editor_cases[] = {
    {"Enter alone", nullptr, "\r", 31, "", ""},
    {"typed exactly to the length", nullptr, "abc\r", 3, "abc", "abc"},
    {"longer than the field: echoed, cut", nullptr, "abcdef\r", 3, "abc", "abcdef"},
    {"a word at a one-cell field", nullptr, "Male\r", 1, "M", "Male"},
    {"spaces are kept", nullptr, "  a b  \r", 31, "  a b  ", "  a b"},
    {"Backspace erases one", nullptr, "abc\b\r", 31, "ab", "ab"},
    {"Ctrl-S erases one", nullptr, "abc\x13\r", 31, "ab", "ab"},
    {"the terminal's erase character", nullptr, "abc\x7f\r", 31, "ab", "ab"},
    {"Backspace at the start does nothing", nullptr, "\b\ba\r", 31, "a", "a"},
    {"Esc erases the line", nullptr, "abc\x1b|d\r", 31, "d", "d"},
    {"Ctrl-A erases the line", nullptr,
     "abc\x01"
     "d\r",
     31, "d", "d"},
    {"Ctrl-D brings back one erased character", nullptr, "abcd\b\b\x04\r", 31, "abc", "abc"},
    {"Ctrl-F brings back all erased characters", nullptr, "abcd\x01\x06\r", 31, "abcd", "abcd"},
    {"Ctrl-D with nothing to recall", nullptr, "\x04\x06\r", 31, "", ""},
    {"Ctrl-F brings back the earlier line", "hello", "\x06\r", 31, "hello", "hello"},
    {"recall goes past the earlier field's length", "abcdefgh", "\x06\r", 3, "abc", "abcdefgh"},
    {"recall beyond what was erased", "abcdef", "xy\b\b\x06\r", 31, "xycdef", "xycdef"},
    {"recall stops at the earlier line's end", "ab", "\x06\x04\x04x\r", 31, "abx", "abx"},
    {"Ctrl-Z and other codes are ignored", nullptr, std::string("a\x1a\x02\x0b\0b\r", 7), 31, "ab",
     "ab"},
    {"arrows and function keys are ignored", nullptr, "a\x1b[D\x1bOP\x1b[3~b\r", 31, "ab", "ab"},
    {"code page 437 characters from UTF-8", nullptr, "\xc3\xa9t\xc3\xa9\r", 31, "\x82t\x82",
     "\x82t\x82"},
    {"the house character 127 from UTF-8", nullptr, "\xe2\x8c\x82\r", 31, "\x7f", "\x7f"},
    {"a decomposed e-acute is the one character", nullptr, "Jose\xcc\x81\r", 31, "Jos\x82",
     "Jos\x82"},
    {"a decomposed letter past the field's length", nullptr, "abu\xcc\x88\r", 2, "ab", "ab\x81"},
    {"a mark the code page cannot join is dropped", nullptr, "so\xcc\x83\r", 31, "so", "so"},
    {"a mark after an erased letter joins nothing", nullptr, "ab\x7f\xcc\x81\r", 31, "a", "a"},
    {"a letter the full line dropped takes its mark along", nullptr,
     std::string(126, 'e') + "e\xcc\x81\r", 255, std::string(126, 'e'), std::string(71, 'e'), 7},
    {"126 characters at most", nullptr, std::string(130, 'x') + "\r", 255, std::string(126, 'x'),
     std::string(71, 'x'), 7},
    {"erasing at the limit makes room again", nullptr, std::string(126, 'x') + "\byz\r", 255,
     std::string(125, 'x') + "y", std::string(71, 'x'), 7},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineEditor, ::testing::ValuesIn(editor_cases),
                         case_name<EditorCase>);

using Console_ = ConsoleFixture;

TEST_F(Console_, EchoesInTheCurrentAttributeOverWhatWasThere) {
    console->screen.cells[cell_index(5, 2)] = {'.', 0x08};
    console->screen.cells[cell_index(6, 2)] = {'.', 0x08};
    place_cursor(*console, 5, 2);
    read("a\r");
    EXPECT_EQ(cell(5, 2).character, 'a');
    EXPECT_EQ(cell(5, 2).attribute, 0x07);
    EXPECT_EQ(cell(6, 2).character, '.');  // the rest of the field stays
    EXPECT_EQ(cell(6, 2).attribute, 0x08);
}

TEST_F(Console_, ErasedCellsBecomeBlanksNotTheFormAgain) {
    console->screen.cells[cell_index(5, 2)] = {'.', 0x08};
    place_cursor(*console, 5, 2);
    // The form's '.' was overwritten by the echo, and erasing does not restore it: the cell gets a
    // space in the current attribute 0x07.
    read("a\b\r");
    EXPECT_EQ(cell(5, 2).character, ' ');
    EXPECT_EQ(cell(5, 2).attribute, 0x07);
}

TEST_F(Console_, EchoWrapsPastColumn80AndScrollsAtRow25) {
    console->screen.cells[cell_index(1, 1)] = {'T', 0x07};
    console->screen.cells[cell_index(1, 2)] = {'S', 0x07};
    place_cursor(*console, 78, 24);
    // The read ends without Enter, so the cursor shows where the echo alone left it: filling
    // column 80 moves it to the next row at once, before another character comes.
    EXPECT_EQ(read_until_hang_up("abc"), "");
    EXPECT_EQ(row_text(24, 78, 80), "abc");
    EXPECT_EQ(console->cursor_row, 25);
    EXPECT_EQ(console->cursor_column, 1);
    start();
    console->screen.cells[cell_index(1, 1)] = {'T', 0x07};
    console->screen.cells[cell_index(1, 2)] = {'S', 0x07};
    place_cursor(*console, 78, 24);
    EXPECT_EQ(read("abcdef\r"), "abcdef");
    // Enter on row 25 scrolled: the top row is gone, the new row 25 blank.
    EXPECT_EQ(row_text(1, 1, 1), "S");
    // Everything moved up one row: "abc" was echoed on row 24 and "def" on row 25.
    EXPECT_EQ(row_text(23, 78, 80), "abc");
    EXPECT_EQ(row_text(24, 1, 3), "def");
    EXPECT_EQ(row_text(25, 1, 80), std::string(80, ' '));
    EXPECT_EQ(cell(1, 25).attribute, 0x07);
    EXPECT_EQ(console->cursor_row, 25);
    EXPECT_EQ(console->cursor_column, 1);
}

TEST_F(Console_, BackspaceNeverGoesBackToTheRowAbove) {
    place_cursor(*console, 80, 10);
    // The a fills column 80 of row 10 and the b lands in column 1 of row 11, so the one Backspace
    // blanks b and ends at column 1.
    read_until_hang_up("ab\b");
    EXPECT_EQ(row_text(11, 1, 1), " ");
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 11);
    start();
    place_cursor(*console, 80, 10);
    read_until_hang_up("ab\b\b");
    // The cell at column 1 is blanked again; 'a' stays on the row above
    // though it is gone from the line.
    EXPECT_EQ(row_text(10, 80, 80), "a");
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 11);
}

TEST_F(Console_, PlaceCursorIgnoresPlacesOffTheScreen) {
    place_cursor(*console, 7, 9);
    // Each place breaks one bound by the least amount, apart from the last, which is far outside
    // both. A refused call must leave column and row both as they were, not clamp them.
    const int off_screen[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {255, 255}};
    for (const auto& place : off_screen) {
        place_cursor(*console, place[0], place[1]);
        EXPECT_EQ(console->cursor_column, 7);
        EXPECT_EQ(console->cursor_row, 9);
    }
    place_cursor(*console, 80, 25);
    EXPECT_EQ(console->cursor_column, 80);
    EXPECT_EQ(console->cursor_row, 25);
    place_cursor(*console, 1, 1);
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 1);
}

TEST_F(Console_, ClearScreenBlanksEveryCellAndHomesTheCursor) {
    place_cursor(*console, 30, 12);
    read("something\r");
    clear_screen(*console);
    // ASSERT stops at the first wrong cell, where EXPECT would report one failure after another
    // across the screen.
    for (const ScreenCell& c : console->screen.cells) {
        ASSERT_EQ(c.character, ' ');
        ASSERT_EQ(c.attribute, 0x07);
    }
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 1);
}

struct BreakCase {
    const char* name;
    std::string keys;
    std::string echo;  // the row from column 10, up to the "^C"
};

class BreakKey : public ConsoleFixture, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakKey, EndsTheReadAtOnceWithCaretC) {
    place_cursor(*console, 10, 5);
    script(GetParam().keys);
    // These keys wait behind the break. They must not become the answer to a later read, so the
    // script has to be used up when this read returns.
    script("more keys\r");
    FixedString<31> answer;
    EXPECT_EQ(read_answer(*console, 31, answer.slot()), ReadOutcome::broken);
    EXPECT_EQ(answer.length, 0);  // nothing of the line is kept
    EXPECT_EQ(row_text(5, 10, 9 + static_cast<int>(GetParam().echo.size())), GetParam().echo);
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 6);
    // A break left pending would end the next read before its first key.
    EXPECT_FALSE(console->pending_break);
    // The keys typed after the break are thrown away, on the terminal too.
    EXPECT_GE(memory->discards, 1);
    EXPECT_EQ(memory->script_next, memory->script_length);
    // The "^C" and the new line are on the terminal.
    EXPECT_NE(terminal_output(*memory).find("^C"), std::string_view::npos);
}

// The Esc case shows that a break drops an Esc still waiting for its pause: had it counted, it
// would have erased "ab" and the row would read "^C".
const BreakCase break_cases[] = {
    {"as the read begins", "\x03", "^C"},
    {"after typing", "abc\x03", "abc^C"},
    {"after erasing", "abc\b\b\x03", "a^C"},
    {"after a lone Esc", "ab\x1b\x03", "ab^C"},
    {"inside an escape sequence", "ab\x1b[1\x03", "ab^C"},
    {"after a pause", "ab|\x03", "ab^C"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BreakKey, ::testing::ValuesIn(break_cases), case_name<BreakCase>);

TEST_F(Console_, ABreakPendingAsAReadBeginsIsActedOnBeforeAnyKey) {
    place_cursor(*console, 30, 9);
    console->pending_break = true;
    script("typed\r");
    FixedString<10> answer;
    EXPECT_EQ(read_answer(*console, 10, answer.slot()), ReadOutcome::broken);
    // Seven cells hold "^C" and five blanks, the width of "typed", so an echo of the waiting keys
    // would show.
    EXPECT_EQ(row_text(9, 30, 36), "^C     ");
    EXPECT_FALSE(console->pending_break);
}

TEST_F(Console_, ABreakWaitingWhenTheOutputClosesIsActedOn) {
    place_cursor(*console, 20, 20);
    // No read takes these keys. Closing the output looks through them for a break, and the "^C"
    // stands right at the cursor because the text before it is not echoed.
    script("typed after the last answer\x03 and more");
    EXPECT_TRUE(close_console_output(*console, true));
    EXPECT_EQ(row_text(20, 20, 21), "^C");
    EXPECT_EQ(console->cursor_column, 1);
    EXPECT_EQ(console->cursor_row, 21);
}

TEST_F(Console_, KeysWaitingWithoutABreakAreDiscardedAtTheEnd) {
    place_cursor(*console, 20, 20);
    // Even a finished line with its Enter is dropped, without an echo, and the result is false
    // because no break was among the keys.
    script("abc\r\x1b[A");
    EXPECT_FALSE(close_console_output(*console, true));
    EXPECT_EQ(row_text(20, 20, 22), "   ");
    EXPECT_GE(memory->discards, 1);
}

TEST_F(Console_, AHungUpTerminalEndsTheRead) {
    script("ab");
    hang_up(*memory);
    std::string answer;
    // The keys "ab" came without an Enter, so the read cannot finish as a line and reports the
    // hang-up instead.
    EXPECT_EQ(read("", 31, &answer), ReadOutcome::hung_up);
}

TEST_F(Console_, TheInterruptCharacterIsTheTerminals) {
    // The traits are erase 127 and interrupt 7, set before start() so that the restarted console
    // uses them.
    keys = {127, 7};
    start();
    std::string answer;
    EXPECT_EQ(read("a\x03"
                   "b\x07",
                   31, &answer),
              ReadOutcome::broken);
}

}  // namespace
