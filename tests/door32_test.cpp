// The DOOR32.SYS reader on a table of drop files: the values the run
// takes from each, and the line a bad one is refused at.
#include "caller/door32.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/caller_rules.h"
#include "tests/support/case_names.h"

namespace {

// A drop file from its 11 values, with the line end given.
std::string drop_file(const char* comm, const char* handle, const char* minutes,
                      const char* emulation, const char* node, const char* end = "\r\n") {
    const char* values[11] = {comm,        handle, "38400", "Board 1.0", "17", "Jos\x82 Real",
                              "Nighthawk", "50",   minutes, emulation,   node};
    std::string text;
    for (const char* value : values)
        text += std::string(value) + end;
    return text;
}

struct GoodCase {
    const char* name;
    std::string text;
    CommType comm_type;
    int64_t handle;
    int minutes_left;
    int emulation;
    int node;
};

class Door32Good : public ::testing::TestWithParam<GoodCase> {};

TEST_P(Door32Good, IsRead) {
    const GoodCase& c = GetParam();
    DropFile file{};
    const DropFileReading reading = read_door32(c.text.data(), c.text.size(), &file);
    // Stops on a failed read and names the line, so no value is compared that was not read.
    ASSERT_TRUE(reading.read) << "line " << reading.bad_line;
    EXPECT_EQ(file.comm_type, c.comm_type);
    EXPECT_EQ(file.handle, c.handle);
    EXPECT_EQ(file.minutes_left, c.minutes_left);
    EXPECT_EQ(file.emulation, c.emulation);
    EXPECT_EQ(file.node, c.node);
    // The byte 0x82 has to come through unconverted. In the row with trailing blanks a space also
    // stands before the line end, so the blank at the end is dropped while the one inside the name
    // stays.
    EXPECT_EQ(std::string(file.real_name.bytes, file.real_name.length), "Jos\x82 Real");
    EXPECT_EQ(std::string(file.alias.bytes, file.alias.length), "Nighthawk");
}

const GoodCase good_cases[] = {
    {"a telnet socket", drop_file("2", "7", "45", "1", "3"), CommType::telnet, 7, 45, 1, 3},
    {"a local run", drop_file("0", "0", "10", "1", "1"), CommType::local, 0, 10, 1, 1},
    {"a serial line", drop_file("1", "4", "10", "2", "1"), CommType::serial, 4, 10, 2, 1},
    {"standard input and output as handle -1", drop_file("2", "-1", "60", "1", "2"),
     CommType::telnet, -1, 60, 1, 2},
    // A Windows board's socket handle is kept whole, however large.
    {"a handle past 2^20", drop_file("2", "1048577", "60", "1", "2"), CommType::telnet, 1048577, 60,
     1, 2},
    {"the largest handle", drop_file("2", "4294967295", "60", "1", "2"), CommType::telnet,
     4294967295LL, 60, 1, 2},
    {"LF line ends", drop_file("2", "7", "45", "1", "3", "\n"), CommType::telnet, 7, 45, 1, 3},
    {"trailing blanks", drop_file("2 ", "7\t", "45  ", "1", "3 ", " \r\n"), CommType::telnet, 7, 45,
     1, 3},
    {"lines after the eleventh", drop_file("2", "7", "45", "1", "3") + "\r\nextra\r\n",
     CommType::telnet, 7, 45, 1, 3},
    {"a huge time left is saturated at a day",
     drop_file("2", "7", "99999999999999999999", "1", "3"), CommType::telnet, 7, 1440, 1, 3},
    {"a time left past a day is a day", drop_file("2", "7", "1441", "1", "3"), CommType::telnet, 7,
     1440, 1, 3},
    {"no time left is none", drop_file("2", "7", "0", "1", "3"), CommType::telnet, 7, no_time_limit,
     1, 3},
    {"a negative time left is none", drop_file("2", "7", "-5", "1", "3"), CommType::telnet, 7,
     no_time_limit, 1, 3},
    {"the ASCII emulation is read", drop_file("2", "7", "5", "0", "3"), CommType::telnet, 7, 5,
     ascii_emulation, 3},
    {"no line end after the last line",
     [] {
         std::string text = drop_file("2", "7", "45", "1", "3");
         text.resize(text.size() - 2);
         return text;
     }(),
     CommType::telnet, 7, 45, 1, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, Door32Good, ::testing::ValuesIn(good_cases), case_name<GoodCase>);

struct BadCase {
    const char* name;
    std::string text;
    // Counted from 1; 0 means that the text ran out before the eleventh line, so no single line is
    // to blame.
    int bad_line;
};

class Door32Malformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(Door32Malformed, IsRefusedWithItsLine) {
    DropFile file{};
    const DropFileReading reading =
        read_door32(GetParam().text.data(), GetParam().text.size(), &file);
    EXPECT_FALSE(reading.read);
    EXPECT_EQ(reading.bad_line, GetParam().bad_line);
}

const BadCase bad_cases[] = {
    {"an empty file", "", 0},
    {"ten lines", drop_file("2", "7", "45", "1", "3").substr(0, 60), 0},
    {"a comm type of 3", drop_file("3", "7", "45", "1", "3"), 1},
    {"a comm type in words", drop_file("telnet", "7", "45", "1", "3"), 1},
    {"a handle in words", drop_file("2", "socket", "45", "1", "3"), 2},
    {"an empty handle", drop_file("2", "", "45", "1", "3"), 2},
    {"a handle past 2^32", drop_file("2", "4294967296", "45", "1", "3"), 2},
    {"a handle of -2", drop_file("2", "-2", "45", "1", "3"), 2},
    {"a time left in words", drop_file("2", "7", "lots", "1", "3"), 9},
    {"an emulation of 5", drop_file("2", "7", "45", "5", "3"), 10},
    {"a negative node", drop_file("2", "7", "45", "1", "-1"), 11},
    {"a node in words", drop_file("2", "7", "45", "1", "three"), 11},
};

INSTANTIATE_TEST_SUITE_P(Cases, Door32Malformed, ::testing::ValuesIn(bad_cases),
                         case_name<BadCase>);

// Which terminal the drop file's lines 1 and 2 name, as the caller's
// set-up takes it.
struct RoadCase {
    const char* name;
    CommType comm_type;
    bool handle_is_terminal;
    bool handle_is_socket;
    bool usable;
    CallerTransport transport;
    TelnetFraming telnet;
};

// Local ignores both flags, serial asks only for a tty, and telnet only for a socket. A missing
// tty refuses a serial line, whereas telnet without a socket falls back to standard I/O, where
// framing is off because the board does it.
const RoadCase road_cases[] = {
    {"local: the local terminal, whatever the handle", CommType::local, true, true, true,
     CallerTransport::local_terminal, TelnetFraming::none},
    {"serial on an open tty", CommType::serial, true, false, true, CallerTransport::descriptor,
     TelnetFraming::none},
    {"serial on no tty is refused", CommType::serial, false, true, false,
     CallerTransport::descriptor, TelnetFraming::none},
    {"telnet on the board's socket: framing, no negotiation", CommType::telnet, false, true, true,
     CallerTransport::descriptor, TelnetFraming::framing_only},
    {"telnet with no socket: standard I/O, telnet done by the board", CommType::telnet, false,
     false, true, CallerTransport::standard_io, TelnetFraming::none},
    {"telnet on a tty that is no socket: standard I/O", CommType::telnet, true, false, true,
     CallerTransport::standard_io, TelnetFraming::none},
};

class DropFileRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(DropFileRoad, NamesTheCallersTerminal) {
    const RoadCase& c = GetParam();
    const CallerRoad road =
        road_for_drop_file(c.comm_type, c.handle_is_terminal, c.handle_is_socket);
    EXPECT_EQ(road.usable, c.usable);
    // An unusable road has no terminal to name, so the transport and framing in such a row are
    // placeholders and are not compared.
    if (!c.usable) return;
    EXPECT_EQ(road.transport, c.transport);
    EXPECT_EQ(road.telnet, c.telnet);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFileRoad, ::testing::ValuesIn(road_cases), case_name<RoadCase>);

}  // namespace
