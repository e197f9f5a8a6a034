// The end of a run: the run-time error report's fixed form, and the check
// that passes only while nothing has failed.
#include "console/run_end.h"

#include <gtest/gtest.h>

#include <string>

#include "console/run_time_error.h"
#include "tests/support/console_fixture.h"

namespace {

struct ReportCase {
    uint16_t code;
    ErrorLocation location;
    const char* text;
};

TEST(RunTimeErrorReport, HasTheFixedForm) {
    const ReportCase cases[] = {
        {5, {0x0000, 0x0124}, "Runtime error 005 at 0000:0124.\r\n"},
        {101, {0x0001, 0x00AB}, "Runtime error 101 at 0001:00AB.\r\n"},
        {150, {0xFFFF, 0xABCD}, "Runtime error 150 at FFFF:ABCD.\r\n"},
        {200, {0x1234, 0x0000}, "Runtime error 200 at 1234:0000.\r\n"},
        {3, {0x000F, 0xF000}, "Runtime error 003 at 000F:F000.\r\n"},
        {256 + 4, {0, 0}, "Runtime error 004 at 0000:0000.\r\n"},  // the low 8 bits
    };
    for (const ReportCase& c : cases) {
        const RunTimeErrorReport report = format_run_time_error(c.code, c.location);
        EXPECT_EQ(std::string(report.text, report.length), c.text);
    }
}

TEST(CheckIo, PassesOnlyWhileNothingFailed) {
    // The same ending goes through both checks: a state of 0 must leave it as it was, while 150
    // must fill in status, code and location.
    RunEnding ending = normal_ending(0);
    EXPECT_TRUE(check_io(IoState{0}, {1, 2}, &ending));
    EXPECT_EQ(ending.exit_status, 0);
    EXPECT_FALSE(check_io(IoState{150}, {0x0001, 0x0042}, &ending));
    EXPECT_EQ(ending.exit_status, 150);
    EXPECT_TRUE(ending.report_due);
    EXPECT_EQ(ending.code, 150);
    EXPECT_EQ(ending.location.segment, 0x0001);
    EXPECT_EQ(ending.location.offset, 0x0042);
}

using RunEnd = ConsoleFixture;

TEST_F(RunEnd, ANormalEndWritesNothingAndExitsWithItsStatus) {
    place_cursor(*console, 20, 20);
    // Taken after the cursor move, so that only output from end_run itself would change the
    // length.
    const std::size_t shown = memory->terminal_output_length;
    EXPECT_EQ(end_run(*console, true, normal_ending(0)), 0);
    EXPECT_TRUE(memory->exited);
    EXPECT_EQ(memory->exit_status, 0);
    EXPECT_TRUE(memory->terminal_restored);
    EXPECT_EQ(standard_output(*memory), "");
    EXPECT_EQ(memory->terminal_output_length, shown);
}

TEST_F(RunEnd, AFailedCheckPrintsTheReportAfterTheTerminalIsGivenBack) {
    RunEnding ending{};
    ASSERT_FALSE(check_io(IoState{5}, {0x0001, 0x0020}, &ending));
    EXPECT_EQ(end_run(*console, true, ending), 5);
    EXPECT_EQ(memory->exit_status, 5);
    EXPECT_TRUE(memory->terminal_restored);
    EXPECT_EQ(standard_output(*memory), "Runtime error 005 at 0001:0020.\r\n");
}

TEST_F(RunEnd, ABreakWaitingAtTheEndTurnsAnyEndingInto255WithoutAReport) {
    place_cursor(*console, 20, 20);
    // The fixture's interrupt character is 3, so this byte is a break that nobody has read when
    // the run ends.
    script("\x03");
    RunEnding ending{};
    ASSERT_FALSE(check_io(IoState{101}, {0x0001, 0x0300}, &ending));
    EXPECT_EQ(end_run(*console, true, ending), 255);
    EXPECT_EQ(memory->exit_status, 255);
    EXPECT_EQ(standard_output(*memory), "");
    EXPECT_EQ(row_text(20, 20, 21), "^C");
}

TEST_F(RunEnd, ARunAlreadyBrokenOffShowsCaretCOnce) {
    place_cursor(*console, 10, 5);
    script("ab\x03");
    // The pause keeps this second break apart from the first, because the host's discard_input
    // drops bytes only up to the next pause.
    script("|\x03");
    FixedString<10> answer;
    ASSERT_EQ(read_answer(*console, 10, answer.slot()), ReadOutcome::broken);
    EXPECT_EQ(end_run(*console, true, normal_ending(break_exit_status)), 255);
    // The line was being read on row 5, so a second "^C" on a line of its own would show here.
    EXPECT_EQ(row_text(6, 1, 2), "  ");
    EXPECT_EQ(memory->exit_status, 255);
}

}  // namespace
