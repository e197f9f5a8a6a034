// Every way the real program can be ended or disturbed from outside, on a
// pseudo-terminal: signals of every kind, a hung-up or stalled terminal,
// too few descriptors, closed standard streams, and the terminal's modes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"

namespace {

// The end as a shell sees it: an exit status, or the signal it died of.
struct Outcome {
    bool exited;
    int status;
};

struct SignalCase {
    const char* name;
    int signal_number;
    bool blocked_in_mask;  // blocked by the parent before the start
    Outcome outcome;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, RestoresTheTerminalFirstThenEndsAsItMust) {
    const SignalCase& c = GetParam();
    SessionOptions options;
    options.in_child = [&c] {
        if (!c.blocked_in_mask) return;
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, c.signal_number);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 2));
    ASSERT_TRUE(session.wait_for_cursor(8, 8));
    session.send("ab");
    ASSERT_TRUE(session.wait_for_text(8, 8, "ab"));
    session.signal(c.signal_number);
    const ProcessEnd end = session.wait_for_end();
    EXPECT_EQ(end.exited, c.outcome.exited) << "status or signal " << end.status;
    EXPECT_EQ(end.status, c.outcome.status);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
    // The colours' reset is the last thing sent, but for the report that
    // follows it after an arithmetic fault.
    const std::string& output = session.output();
    const std::string ending = output.substr(output.size() - 4);
    if (c.signal_number == SIGFPE) {
        EXPECT_NE(output.find("\x1b[0m", output.size() - 40), std::string::npos);
    } else {
        EXPECT_EQ(ending, "\x1b[0m");
    }
    EXPECT_EQ(session.unread_input(), 0);
}

constexpr Outcome exits(int status) {
    return {true, status};
}
constexpr Outcome dies_of(int signal_number) {
    return {false, signal_number};
}

const SignalCase signal_cases[] = {
    {"SIGINT", SIGINT, false, exits(255)},
    {"SIGTERM", SIGTERM, false, exits(255)},
    {"SIGHUP", SIGHUP, false, exits(255)},
    {"SIGQUIT", SIGQUIT, false, exits(255)},
    {"SIGINT blocked by the parent", SIGINT, true, exits(255)},
    {"SIGTERM blocked by the parent", SIGTERM, true, exits(255)},
    {"SIGHUP blocked by the parent", SIGHUP, true, exits(255)},
    {"SIGFPE", SIGFPE, false, exits(200)},
    {"SIGSEGV", SIGSEGV, false, dies_of(SIGSEGV)},
    {"SIGBUS", SIGBUS, false, dies_of(SIGBUS)},
    {"SIGABRT", SIGABRT, false, dies_of(SIGABRT)},
    {"SIGUSR1", SIGUSR1, false, dies_of(SIGUSR1)},
    {"SIGUSR2", SIGUSR2, false, dies_of(SIGUSR2)},
    {"SIGALRM", SIGALRM, false, dies_of(SIGALRM)},
    {"SIGVTALRM", SIGVTALRM, false, dies_of(SIGVTALRM)},
    {"SIGPROF", SIGPROF, false, dies_of(SIGPROF)},
    {"SIGXCPU", SIGXCPU, false, dies_of(SIGXCPU)},
    {"SIGIO", SIGIO, false, dies_of(SIGIO)},
    {"SIGPWR", SIGPWR, false, dies_of(SIGPWR)},
    {"SIGSTKFLT", SIGSTKFLT, false, dies_of(SIGSTKFLT)},
    {"SIGUSR1 blocked by the parent", SIGUSR1, true, dies_of(SIGUSR1)},
    {"the first real-time signal", SIGRTMIN, false, dies_of(SIGRTMIN)},
    {"the last real-time signal", SIGRTMAX, false, dies_of(SIGRTMAX)},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndingSignal, ::testing::ValuesIn(signal_cases),
                         case_name<SignalCase>);

TEST(EndingEndToEnd, AHangUpEndsTheRunAtOnceWithoutTheHelpOfSighup) {
    SessionOptions options;
    options.behind_session_leader = true;
    options.in_child = [] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGHUP);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 3));
    ASSERT_TRUE(session.wait_for_cursor(19, 8));
    session.hang_up();
    const ProcessEnd end = session.wait_for_end(std::chrono::seconds(5));
    ASSERT_TRUE(end.exited) << "still running after the hang-up";
    EXPECT_EQ(end.status, 255);
    // Gone at once, not after spinning: the whole run took little CPU.
    EXPECT_LT(end.cpu_ms, 500);
    EXPECT_EQ(read_file(session.directory() + "/APPLI.TXT"), "");
}

struct StallCase {
    const char* name;
    int second_signal;  // sent while the first one's handler waits; 0 for none
};

class StalledTerminal : public ::testing::TestWithParam<StallCase> {};

// The terminal takes no output while the closing screen is painted, the
// new file half written: SIGTERM must still end the run, and the earlier
// file must stay. A second signal must not cut the first one's ending short.
TEST_P(StalledTerminal, ABreakSignalStillEndsTheRunAndKeepsTheEarlierFile) {
    const std::string directory = make_temporary_directory();
    const std::string file = directory + "/APPLI.TXT";
    std::ofstream(file, std::ios::binary) << "earlier\r\n";
    SessionOptions options;
    options.directory = directory;
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    session.send("last");
    ASSERT_TRUE(session.wait_for_text(21, 4, "last"));
    session.stop_output();
    session.send("\r");
    session.settle(std::chrono::milliseconds(200));  // the file is written, the paint waits
    ASSERT_FALSE(session.has_ended());
    session.signal(SIGTERM);
    if (GetParam().second_signal != 0) {
        usleep(50 * 1000);
        session.signal(GetParam().second_signal);
    }
    const ProcessEnd end = session.wait_for_end(std::chrono::seconds(2));
    session.resume_output();
    ASSERT_TRUE(end.exited) << "not ended, or killed by signal " << end.status;
    EXPECT_EQ(end.status, 255);
    EXPECT_EQ(read_file(file), "earlier\r\n");
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
    EXPECT_EQ(entries_in(directory), 1) << "a temporary file was left behind";
    remove_directory(directory);
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledTerminal,
                         ::testing::Values(StallCase{"SIGTERM alone", 0},
                                           StallCase{"then SIGUSR1", SIGUSR1},
                                           StallCase{"then SIGINT", SIGINT}),
                         case_name<StallCase>);

struct LimitCase {
    const char* name;
    rlim_t open_files;
};

class DescriptorLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DescriptorLimit, NamesTheRealCause) {
    SessionOptions options;
    const rlim_t limit = GetParam().open_files;
    options.in_child = [limit] {
        const struct rlimit open_files = {limit, limit};
        setrlimit(RLIMIT_NOFILE, &open_files);
    };
    PtySession session(options);
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(session.screen().text(1, 1, 54),
              "appform: cannot open the terminal: Too many open files");
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptorLimit,
                         ::testing::Values(LimitCase{"four: no room for the terminal", 4},
                                           LimitCase{"five: no room for the event pipe", 5}),
                         case_name<LimitCase>);

std::string descriptor_target(pid_t pid, int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
    char target[256] = {};
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "<none>";
}

TEST(EndingEndToEnd, ClosedStandardStreamsAreKeptOnTheNullDevice) {
    SessionOptions options;
    options.in_child = [] {
        close(0);
        close(1);
        close(2);
    };
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    // Nothing the program opens takes their place, so no report or message
    // can land in the terminal's pipe or in a file.
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(descriptor_target(session.pid(), fd), "/dev/null") << "descriptor " << fd;
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(session.screen().text(3, 44, 54), "\"APPLI.TXT\"");
}

TEST(EndingEndToEnd, RawModeLeavesNoKeyToTheLineDiscipline) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    const struct termios raw = session.modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    // Ctrl-S erases; it never stops the output.
    session.send("abc\x13");
    session.send("d");
    ASSERT_TRUE(session.wait_for_text(6, 11, "abd"));
    // Ctrl-V takes nothing literally, Ctrl-O discards no output.
    session.send(
        "\x16\x0f"
        "e");
    ASSERT_TRUE(session.wait_for_text(6, 11, "abde"));
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

struct CutOffCase {
    const char* name;
    const char* sequence_start;
};

class CutOffSequence : public ::testing::TestWithParam<CutOffCase> {};

// Alt with '[' (or 'O', or ']') sends the start of a sequence on its own.
// The Enter after it ends it, and the next answer is typed whole.
TEST_P(CutOffSequence, LosesNoKeyOfTheNextAnswer) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    session.send(GetParam().sequence_start);
    session.send("\r");
    ASSERT_TRUE(session.wait_for_cursor(14, 7));
    session.send("123 Main St");
    ASSERT_TRUE(session.wait_for_text(7, 14, "123 Main St"));
    EXPECT_EQ(session.screen().text(6, 11, 13), "...");
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutOffSequence,
                         ::testing::Values(CutOffCase{"CSI", "\x1b["}, CutOffCase{"SS3", "\x1bO"},
                                           CutOffCase{"OSC", "\x1b]"}),
                         case_name<CutOffCase>);

TEST(EndingEndToEnd, ASequenceSplitByAShortPauseIsStillOneKey) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    for (int round = 0; round < 5; ++round) {
        session.send("\x1b[");
        usleep(2 * 1000);  // well within the pause that tells a lone Esc
        session.send("A");
    }
    session.send("x");
    ASSERT_TRUE(session.wait_for_text(6, 11, "x"));
    EXPECT_EQ(session.screen().text(6, 11, 14), "x...");
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

}  // namespace
