#include "caller/caller_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

namespace {

struct LogCase {
    const char* name;
    std::string alias;
    CallerEnding ending;
    const char* line;
};

class CallerLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(CallerLog, SaysWhoHowAndHowItEnded) {
    const LogCase& c = GetParam();
    FixedString<80> alias;
    store_bytes(alias.slot(), c.alias.data(), c.alias.size());
    const CallerLogFacts facts = {3,  &alias, TerminalCharset::cp437,
                                  80, 25,     c.ending,
                                  7,  101,    "/var/spool/appform/APPLI-20261222T210000Z-3.TXT"};
    char text[256];
    const std::size_t length = format_caller_log(facts, text, sizeof text);
    EXPECT_EQ(std::string(text, length), c.line);
}

const LogCase log_cases[] = {
    {"a saved application", "Nighthawk", CallerEnding::saved,
     "node 3 alias Nighthawk charset cp437 window 80x25: saved "
     "/var/spool/appform/APPLI-20261222T210000Z-3.TXT"},
    {"a hang-up names the field", "Nighthawk", CallerEnding::hang_up,
     "node 3 alias Nighthawk charset cp437 window 80x25: hang-up at field 7"},
    {"an idle caller", "Nighthawk", CallerEnding::idle,
     "node 3 alias Nighthawk charset cp437 window 80x25: idle at field 7"},
    {"the time limit", "Nighthawk", CallerEnding::time_limit,
     "node 3 alias Nighthawk charset cp437 window 80x25: time limit at field 7"},
    {"a run-time error", "Nighthawk", CallerEnding::run_time_error,
     "node 3 alias Nighthawk charset cp437 window 80x25: run-time error 101"},
    {"control bytes in the alias are escaped", "Evil\r\nFAKE LINE\x1b[2J", CallerEnding::broken_off,
     "node 3 alias Evil\\x0D\\x0AFAKE LINE\\x1B[2J charset cp437 window 80x25: broken off"},
    {"bytes past ASCII and backslashes are escaped", "Jos\x82\\", CallerEnding::broken_off,
     "node 3 alias Jos\\x82\\x5C charset cp437 window 80x25: broken off"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallerLog, ::testing::ValuesIn(log_cases), case_name<LogCase>);

TEST(CallerLogLine, IsCutToFitWithoutOverflow) {
    FixedString<80> alias;
    const std::string long_alias(80, '\x01');  // each byte four characters long
    store_bytes(alias.slot(), long_alias.data(), long_alias.size());
    const CallerLogFacts facts = {3, &alias, TerminalCharset::utf8, 0, 0, CallerEnding::idle, 1,
                                  0, nullptr};
    char text[64];
    const std::size_t length = format_caller_log(facts, text, sizeof text);
    EXPECT_EQ(length, sizeof text - 1);
    EXPECT_EQ(text[length], '\0');
}

}  // namespace
