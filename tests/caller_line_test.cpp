// The caller's line on the in-memory twin of the host beneath it: the
// receive step through telnet (data kept, commands answered, a window
// report taken, the idle limit's keys counted only for data), an rlogin
// line's window reports taken out whole across reads, what is sent escaped,
// and a door's wait after its closing screen in each of its endings.
#include "caller/caller_line.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/rlogin_window.h"
#include "caller/telnet_filter.h"
#include "tests/support/memory_line.h"

namespace {

const std::string press_any_key = "Press any key to go back to the board.";

int occurrences(const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A fresh caller's state on the twin, on a line of the given framing.
class CallerLine : public ::testing::Test {
  protected:
    void start(TelnetFraming telnet) {
        current_call = CallerState{};
        current_call.settings.telnet = telnet;
        current_call.filter = make_telnet_filter(telnet == TelnetFraming::negotiate, 3);
        current_call.window = {80, 25};
        current_call.below = memory_line(&line);
    }

    std::string receive() {
        uint8_t buffer[telnet_read_most];
        return std::string(reinterpret_cast<char*>(buffer),
                           receive_from_caller(buffer, sizeof buffer));
    }

    void bytes_come(const std::string& data, long after_ms = 0) {
        line.steps.push_back({MemoryLineStep::bytes, data, after_ms});
    }

    void TearDown() override { current_call = CallerState{}; }

    MemoryLine line;
};

TEST_F(CallerLine, TelnetKeepsTheDataAnswersTheCommandsAndTakesTheWindow) {
    start(TelnetFraming::negotiate);
    bytes_come(
        std::string("ab\xff\xf1\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0"
                    "c\xff\xfd\x05",
                    17));
    EXPECT_EQ(receive(), "abc");
    EXPECT_EQ(line.written, "\xff\xfc\x05") << "a DO of another option refused at once";
    EXPECT_EQ(line.keys, 1);
    EXPECT_TRUE(current_call.resize_pending);
    EXPECT_EQ(current_call.columns, 100);
    EXPECT_EQ(current_call.rows, 40);
    EXPECT_TRUE(current_call.anything_came);
}

// A client's keep-alive NOPs are no key: they do not keep an idle caller on.
TEST_F(CallerLine, TelnetCommandsAloneAreNoKey) {
    start(TelnetFraming::negotiate);
    bytes_come("\xff\xf1\xff\xf1");
    EXPECT_EQ(receive(), "");
    EXPECT_EQ(line.keys, 0);
    EXPECT_TRUE(current_call.anything_came) << "yet the line has spoken";
}

TEST_F(CallerLine, WhatIsSentIsEscapedOnATelnetLineAlone) {
    start(TelnetFraming::negotiate);
    send_text(
        "a\xff"
        "b");
    EXPECT_EQ(line.written,
              "a\xff\xff"
              "b");
    line.written.clear();
    start(TelnetFraming::none);
    send_text(
        "a\xff"
        "b");
    EXPECT_EQ(line.written,
              "a\xff"
              "b");
}

// An rlogin window report cut by a read is taken whole from the next; the
// bytes around it are the caller's, each read's counted as a key.
TEST_F(CallerLine, AnRloginWindowReportCutByAReadIsTakenWhole) {
    start(TelnetFraming::none);
    current_call.settings.rlogin_window = true;
    const std::string report("\xff\xff\x73\x73\x00\x21\x00\x84\x00\x00\x00\x00", 12);
    line.read_most = 8;
    bytes_come("x" + report.substr(0, 5));
    bytes_come(report.substr(5) + "y");
    EXPECT_EQ(receive(), "x");
    EXPECT_EQ(current_call.columns, 0) << "no report yet";
    EXPECT_EQ(receive(), "y");
    EXPECT_EQ(current_call.columns, 132);
    EXPECT_EQ(current_call.rows, 33);
    EXPECT_TRUE(current_call.resize_pending);
    EXPECT_EQ(line.keys, 2);
}

class DoorWait : public CallerLine {
  protected:
    void door(bool saved) {
        start(TelnetFraming::none);
        current_call.settings.door = true;
        current_call.settings.door_wait_seconds = 30;
        line.saved = saved;
    }
};

TEST_F(DoorWait, AKeyEndsItAndTheHintGoes) {
    door(true);
    bytes_come("k", 1200);
    wait_for_the_caller_to_read();
    EXPECT_TRUE(current_call.waited_for_reader);
    EXPECT_EQ(line.idle_ms, 0) << "the wait is a limit of its own";
    EXPECT_EQ(line.deadline_ms, 0);
    EXPECT_EQ(occurrences(line.written, press_any_key), 1);
    EXPECT_EQ(occurrences(line.written, "\x1b[0m"), 2) << "the hint said, then said away";
    EXPECT_EQ(line.now_ms, 1200);
}

TEST_F(DoorWait, WithoutAKeyItEndsAtItsTime) {
    door(true);
    wait_for_the_caller_to_read();
    EXPECT_EQ(line.now_ms, 30000);
    EXPECT_EQ(occurrences(line.written, "\x1b[0m"), 2);
}

// Telnet's own commands (a client's NOP) are no key: the wait goes on.
TEST_F(DoorWait, TelnetCommandsDoNotEndIt) {
    door(true);
    current_call.settings.telnet = TelnetFraming::negotiate;
    current_call.filter = make_telnet_filter(true, 3);
    bytes_come("\xff\xf1", 5000);
    wait_for_the_caller_to_read();
    EXPECT_EQ(line.now_ms, 30000);
    EXPECT_EQ(line.keys, 0);
}

TEST_F(DoorWait, AHangUpEndsItWithNothingMoreSaid) {
    door(true);
    line.steps.push_back({MemoryLineStep::hang_up, "", 0});
    wait_for_the_caller_to_read();
    EXPECT_EQ(occurrences(line.written, press_any_key), 1);
    EXPECT_EQ(occurrences(line.written, "\x1b[0m"), 1);
}

// No wait where nothing was saved (the caller broke off, or hung up), or
// where the board pauses itself.
TEST_F(DoorWait, NoneWithoutASavedApplicationOrAWaitTime) {
    door(false);
    wait_for_the_caller_to_read();
    EXPECT_EQ(line.written, "");
    EXPECT_FALSE(current_call.waited_for_reader);
    door(true);
    current_call.settings.door_wait_seconds = 0;
    wait_for_the_caller_to_read();
    EXPECT_EQ(line.written, "");
    EXPECT_EQ(line.idle_ms, -1);
}

}  // namespace
