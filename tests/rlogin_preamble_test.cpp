// The rlogin line's pure pieces: the preamble reader on a table of
// preambles as door servers' and board clients' rlogin sends them (what it
// takes from each, that it needs every byte up to the last NUL and none
// after, why it refuses a broken one, however the bytes are cut), and the
// filter of the window reports that come in line.
#include "caller/rlogin_preamble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "caller/rlogin_window.h"
#include "tests/support/case_names.h"

namespace {

struct PreambleCase {
    const char* name;
    std::string bytes;
    RloginReading reading;
    std::size_t length;  // for complete
    std::string user;
    std::string terminal_type;
    long speed;
    std::string why;  // for malformed: how it starts
};

using namespace std::string_literals;

const PreambleCase preamble_cases[] = {
    {"SyncTERM's", "\0\0caller\0syncterm/115200\0"s, RloginReading::complete, 25, "caller",
     "syncterm", 115200, ""},
    {"a board's password and prefix", "\0secret\0[BBS]Nighthawk\0ansi-bbs/38400\0"s,
     RloginReading::complete, 38, "[BBS]Nighthawk", "ansi-bbs", 38400, ""},
    {"no speed", "\0\0u\0xterm\0"s, RloginReading::complete, 10, "u", "xterm", 0, ""},
    {"the caller's keys after it are not taken", "\0\0u\0ansi/9600\0hello\r"s,
     RloginReading::complete, 14, "u", "ansi", 9600, ""},
    {"no user name at all", "\0\0\0vt100/9600\0"s, RloginReading::complete, 14, "", "vt100", 9600,
     ""},
    {"a user name of bytes past ASCII, kept as they are", "\0\0Jos\x82\0ansi\0"s,
     RloginReading::complete, 12, "Jos\x82", "ansi", 0, ""},
    {"a long user name, cut to the alias's room", "\0\0"s + std::string(120, 'n') + "\0ansi\0"s,
     RloginReading::complete, 128, std::string(80, 'n'), "ansi", 0, ""},
    {"a long terminal type, cut to the type's room", "\0\0u\0"s + std::string(60, 't') + "\0"s,
     RloginReading::complete, 65, "u", std::string(terminal_type_capacity, 't'), 0, ""},
    {"half a preamble", "\0\0caller\0sync"s, RloginReading::more, 0, "", "", 0, ""},
    {"a caller's keys, no preamble", "hello\r"s, RloginReading::malformed, 0, "", "", 0,
     "no rlogin preamble"},
    {"telnet's greeting, no preamble", "\xff\xfb\x18"s, RloginReading::malformed, 0, "", "", 0,
     "no rlogin preamble"},
    {"a client user name without end", "\0"s + std::string(129, 'p'), RloginReading::malformed, 0,
     "", "", 0, "the rlogin client's user name is too long"},
    {"a server user name without end", "\0\0"s + std::string(129, 'u'), RloginReading::malformed, 0,
     "", "", 0, "the rlogin server's user name is too long"},
    {"a terminal type without end", "\0\0u\0"s + std::string(65, 't'), RloginReading::malformed, 0,
     "", "", 0, "the rlogin terminal type is too long"},
    {"a terminal type with a space", "\0\0u\0ansi bbs/9600\0"s, RloginReading::malformed, 0, "", "",
     0, "the rlogin terminal type holds"},
    {"a terminal type with an escape", "\0\0u\0\x1b[2J\0"s, RloginReading::malformed, 0, "", "", 0,
     "the rlogin terminal type holds"},
    {"a speed that is no number", "\0\0u\0ansi/fast\0"s, RloginReading::malformed, 0, "", "", 0,
     "the rlogin terminal speed is no number"},
    {"a speed past any line's", "\0\0u\0ansi/99999999999999999999\0"s, RloginReading::malformed, 0,
     "", "", 0, "the rlogin terminal speed is no number"},
};

void expect_reading(const PreambleCase& c, const RloginPreamble& got, const std::string& how) {
    ASSERT_EQ(got.reading, c.reading) << how;
    if (c.reading == RloginReading::complete) {
        EXPECT_EQ(got.length, c.length) << how;
        EXPECT_EQ(std::string(got.user.bytes, got.user.length), c.user) << how;
        EXPECT_EQ(std::string(got.terminal_type.bytes, got.terminal_type.length), c.terminal_type)
            << how;
        EXPECT_EQ(got.speed, c.speed) << how;
    }
    if (c.reading == RloginReading::malformed) {
        ASSERT_NE(got.why, nullptr) << how;
        EXPECT_EQ(std::string(got.why).rfind(c.why, 0), 0u) << got.why << " " << how;
    }
}

class RloginPreambleTable : public ::testing::TestWithParam<PreambleCase> {};

TEST_P(RloginPreambleTable, ReadsWhatCameWhole) {
    const PreambleCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    expect_reading(c, read_rlogin_preamble(bytes, c.bytes.size()), "whole");
}

// Fed a byte at a time, as the caller's line reads it: "more" up to the
// byte that decides, then the same reading, and never past the preamble.
TEST_P(RloginPreambleTable, ReadsTheSameAByteAtATime) {
    const PreambleCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    for (std::size_t count = 0; count <= c.bytes.size(); ++count) {
        const RloginPreamble got = read_rlogin_preamble(bytes, count);
        if (got.reading == RloginReading::more) {
            if (count == c.bytes.size()) EXPECT_EQ(c.reading, RloginReading::more);
            continue;
        }
        expect_reading(c, got, "after " + std::to_string(count) + " bytes");
        if (c.reading == RloginReading::complete) EXPECT_EQ(count, c.length);
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RloginPreambleTable, ::testing::ValuesIn(preamble_cases),
                         case_name<PreambleCase>);

// The window reports in line, on a table of reads as the line cuts them:
// the caller's bytes that stay, and the last whole report.
struct WindowCase {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
    int columns;  // 0: no report
    int rows;
};

std::string report(int columns, int rows) {
    return "\xff\xffss"s + static_cast<char>(rows >> 8) + static_cast<char>(rows & 0xFF) +
           static_cast<char>(columns >> 8) + static_cast<char>(columns & 0xFF) + "\0\0\0\0"s;
}

const WindowCase window_cases[] = {
    {"a report alone", {report(132, 43)}, "", 132, 43},
    {"keys around a report", {"ab" + report(80, 25) + "cd"}, "abcd", 80, 25},
    {"a report cut in two", {report(100, 30).substr(0, 5), report(100, 30).substr(5)}, "", 100, 30},
    {"a report cut after its first byte", {"x\xff"s, report(90, 25).substr(1) + "y"}, "xy", 90, 25},
    {"two reports, the last one counts", {report(40, 25) + report(80, 25)}, "", 80, 25},
    {"a 255 typed alone, then a key", {"\xff"s, "x"}, "\xffx"s, 0, 0},
    {"255 255 and a letter are keys",
     {"\xff\xff"
      "A"s},
     "\xff\xff"
     "A"s,
     0,
     0},
    {"a start of a report that goes on otherwise",
     {"\xff\xffsx12345678"s},
     "\xff\xffsx12345678"s,
     0,
     0},
    {"keys of code page 437 with 255 among them",
     {"a\xff"
      "b\xff\xff"
      "c"s},
     "a\xff"
     "b\xff\xff"
     "c"s,
     0,
     0},
};

class RloginWindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RloginWindowTable, TakesWholeReportsAndLeavesTheKeys) {
    const WindowCase& c = GetParam();
    RloginWindowFilter filter{};
    std::string keys;
    RloginWindow last{};
    for (const std::string& read : c.reads) {
        uint8_t buffer[256];
        std::memcpy(buffer, read.data(), read.size());
        RloginWindow window{};
        const std::size_t kept = filter_rlogin_window(filter, buffer, read.size(), &window);
        keys.append(reinterpret_cast<const char*>(buffer), kept);
        if (window.reported) last = window;
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(last.reported, c.columns != 0);
    if (c.columns != 0) {
        EXPECT_EQ(last.columns, c.columns);
        EXPECT_EQ(last.rows, c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RloginWindowTable, ::testing::ValuesIn(window_cases),
                         case_name<WindowCase>);

}  // namespace
