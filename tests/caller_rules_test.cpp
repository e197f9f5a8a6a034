// The caller's session rules, in memory: which window report asks for a
// redraw, how a machine's name goes into a spool name, and how a run ended.
#include "caller/caller_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "console/exit_status.h"
#include "tests/support/case_names.h"

namespace {

// A known size of 0x0 stands for no report so far, which is what makes a row a first report.
struct WindowCase {
    const char* name;
    TerminalSize known;
    TerminalSize reported;
    bool news;
};

// A first report is measured against the screen the program already assumes, so 80x25 and 80x24
// pass quietly while a larger or smaller window counts. After that any difference from the known
// size is news, in columns or rows. That is why 80x24 appears with both results: false as the
// first report, true once 80x25 is known.
const WindowCase window_cases[] = {
    {"a first report of 80x25 changes nothing", {0, 0}, {80, 25}, false},
    {"a first report of 80x24 still fits", {0, 0}, {80, 24}, false},
    {"a first report of a larger window is news", {0, 0}, {132, 43}, true},
    {"a first report of a wider window is news", {0, 0}, {81, 25}, true},
    {"a first report of a taller window is news", {0, 0}, {80, 26}, true},
    {"a first report too small is news", {0, 0}, {60, 20}, true},
    {"the same size again is no news", {100, 30}, {100, 30}, false},
    {"a later change back to 80x25 is news", {100, 30}, {80, 25}, true},
    {"a later change of the rows alone is news", {80, 25}, {80, 24}, true},
    {"a report of 0x0 after a size is news", {80, 25}, {0, 0}, true},
};

class WindowReport : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowReport, IsNewsOnlyWhereTheScreenMustChange) {
    const WindowCase& c = GetParam();
    EXPECT_EQ(window_report_is_news(c.known, c.reported), c.news);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowReport, ::testing::ValuesIn(window_cases),
                         case_name<WindowCase>);

struct HostCase {
    const char* name;
    std::string host;
    std::string part;
};

// Replacement goes byte by byte, so the tab and the two UTF-8 bytes of one accented letter give
// three underscores. A dot is replaced only in first place, which turns two dots into "_." and
// leaves those inside a full name alone. Names longer than 63 bytes lose their end.
const HostCase host_cases[] = {
    {"a plain name stays", "board-a", "board-a"},
    {"a full name keeps its dots", "board-a.example.org", "board-a.example.org"},
    {"a slash and a colon cannot name a directory or a maildir flag", "a/b:c", "a_b_c"},
    {"a leading dot would hide the file", ".hidden", "_hidden"},
    {"a dot-dot is no way up", "..", "_."},
    {"spaces and other bytes", "my board\t\xc3\xa9", "my_board___"},
    {"no name at all", "", "localhost"},
    {"a long name is cut", std::string(100, 'h'), std::string(63, 'h')},
};

class SpoolHostPart : public ::testing::TestWithParam<HostCase> {};

TEST_P(SpoolHostPart, IsSafeInAFileName) {
    const HostCase& c = GetParam();
    FixedString<spool_host_capacity> part{};
    spool_host_part(c.host.data(), c.host.size(), &part);
    // The result is read by its length, so stray bytes behind the name or a missing cut would show
    // in the comparison.
    EXPECT_EQ(std::string(part.bytes, part.length), c.part);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolHostPart, ::testing::ValuesIn(host_cases),
                         case_name<HostCase>);

// The unnamed namespace keeps this type apart from the EndingCase in the caller log's tests. Rows
// that leave out anything_came describe a caller who sent at least one byte.
struct EndingCase {
    const char* name;
    HangUpReason hang_up;
    bool saved;
    uint8_t status;
    CallerEnding ending;
    bool anything_came = true;
};

const EndingCase ending_cases[] = {
    {"saved and complete", HangUpReason::none, true, complete_exit_status, CallerEnding::saved},
    {"saved, then the break key", HangUpReason::none, true, break_exit_status,
     CallerEnding::saved_then_broken},
    {"the break key before the end", HangUpReason::none, false, break_exit_status,
     CallerEnding::broken_off},
    {"the line closed", HangUpReason::closed, false, break_exit_status, CallerEnding::hang_up},
    {"the line closed before a byte came is a probe", HangUpReason::closed, false,
     break_exit_status, CallerEnding::probe, false},
    {"no key for the idle time, not a byte at all, is still idle", HangUpReason::idle, false,
     break_exit_status, CallerEnding::idle, false},
    {"the line closed after saving is still a hang-up", HangUpReason::closed, true,
     complete_exit_status, CallerEnding::hang_up},
    {"no key for the idle time", HangUpReason::idle, false, break_exit_status, CallerEnding::idle},
    {"the drop file's time ran out", HangUpReason::time_limit, false, break_exit_status,
     CallerEnding::time_limit},
    {"more input than any caller types", HangUpReason::input_limit, false, break_exit_status,
     CallerEnding::input_limit},
    {"no terminal to run on", HangUpReason::none, false, no_terminal_exit_status,
     CallerEnding::no_terminal},
    {"a run-time error", HangUpReason::none, false, 101, CallerEnding::run_time_error},
    {"an arithmetic fault", HangUpReason::none, false, arithmetic_fault_exit_status,
     CallerEnding::run_time_error},
};

class CallerEndingOf : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CallerEndingOf, NamesHowTheRunEnded) {
    const EndingCase& c = GetParam();
    EXPECT_EQ(caller_ending(c.hang_up, c.saved, c.status, c.anything_came), c.ending);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerEndingOf, ::testing::ValuesIn(ending_cases),
                         case_name<EndingCase>);

}  // namespace

namespace {

// Where a caller's run leaves its last words and the cursor, for the
// window's rows as reported (0: none reported).
TEST(LastWords, NeverScrollAScreenOf25RowsOrFewer) {
    struct WordsCase {
        int rows;
        const char* words;
        std::string_view text;
    };
    const WordsCase cases[] = {
        {0, nullptr, "\x1b[25;1H"},
        {25, nullptr, "\x1b[25;1H"},
        {24, nullptr, "\x1b[24;1H"},
        {0, "Up.", "\x1b[24;1HUp.\x1b[K\x1b[25;1H"},
        {24, "Up.", "\x1b[23;1HUp.\x1b[K\x1b[24;1H"},
        {1, "Up.", "\x1b[1;1HUp.\x1b[K\x1b[1;1H"},
        {26, nullptr, "\x1b[25;1H\r\n"},
        {50, "Up.", "\x1b[25;1H\r\nUp.\r\n"},
    };
    for (const WordsCase& c : cases) {
        char text[96];
        const std::size_t length = last_words_text(c.rows, c.words, text, sizeof text);
        EXPECT_EQ(std::string_view(text, length), c.text) << c.rows;
    }
    char small[8];
    EXPECT_EQ(last_words_text(25, "Up.", small, sizeof small), sizeof small - 1) << "cut";
}

}  // namespace
