// The real program on a pseudo-terminal: keys, echo, the ends of a run
// and the terminal's modes after each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"

namespace {

// Drives the program over a pseudo-terminal: sends key bytes, then checks the emulated screen, the
// raw output, the exit and the terminal's modes. A test starts a PtySession, often fills the
// leading fields with answer_fields, waits for a cursor position or an echo, sends the keys in
// question and collects the end. Those waits are needed because the program is a separate process,
// and a screen read too early would fail by chance. Cursor waits take column then row, while text
// checks take row first. The command-line cases use a parameterised fixture and expect no form.
TEST(EndToEnd, AnswersAreEchoedAtEachFieldInEntryOrder) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    // The last answer goes without Enter, so the form stays on the screen while its 25 fields are
    // compared.
    session.send(answer_for(25));
    ASSERT_TRUE(session.wait_for_text(21, 4, answer_for(25)));
    for (int entry = 1; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        const std::string answer = answer_for(entry);
        EXPECT_EQ(session.screen().text(field.row, field.column,
                                        field.column + static_cast<int>(answer.size()) - 1),
                  answer)
            << "entry " << entry;
    }
    // Enter comes after the comparison because it ends the form, and the closing screen then takes
    // its place.
    session.send("\r");
    const ProcessEnd end = session.wait_for_end();
    // The status is an exit code only if the program exited; after a death by signal it holds the
    // signal's number.
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
    // The colours are given back to the shell.
    EXPECT_EQ(session.output().substr(session.output().size() - 4), "\x1b[0m");
}

TEST(EndToEnd, TheBreakKeyAtAFieldShowsCaretCAndEndsWith255) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 3));
    ASSERT_TRUE(session.wait_for_cursor(19, 8));
    session.send("M");
    // Waiting for the echo fixes the column where the caret must appear: M stands at 19, so ^C
    // takes 20 and 21.
    ASSERT_TRUE(session.wait_for_text(8, 19, "M"));
    session.send("\x03");
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 255);
    EXPECT_EQ(session.screen().text(8, 19, 21), "M^C");
    // The cursor must end at the start of the next row, 9, so that a shell prompt does not land on
    // the field.
    EXPECT_EQ(session.screen().cursor_column(), 1);
    EXPECT_EQ(session.screen().cursor_row(), 9);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

TEST(EndToEnd, KeysTypedAfterTheLastAnswerDoNotReachTheShell) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    // One write carries the last answer and what follows it. The first Enter completes the form,
    // so the second line and the arrow are still waiting as the program ends, and the count of
    // unread bytes must come out as 0.
    session.send("last\rrm -rf x\r\x1b[A");
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(session.unread_input(), 0);
}

TEST(EndToEnd, KeysWaitingWhenASignalEndsTheRunDoNotReachTheShell) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 2));
    ASSERT_TRUE(session.wait_for_cursor(8, 8));
    // Stopped, the program reads nothing: the keys and the signal wait.
    session.signal(SIGSTOP);
    // The pause lets the stop take effect first. The keys and SIGTERM are then both pending when
    // SIGCONT lets the program run, which makes the order of arrival certain.
    session.settle(std::chrono::milliseconds(50));
    session.send("typed ahead\rmore\r");
    session.signal(SIGTERM);
    session.signal(SIGCONT);
    EXPECT_EQ(session.wait_for_end().status, 255);
    EXPECT_EQ(session.unread_input(), 0);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

TEST(EndToEnd, AnArithmeticFaultGivesRunTimeError200) {
    PtySession session;
    // The signal is sent once the program waits at the first field, so the fault strikes with the
    // form up and the modes already changed.
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    session.signal(SIGFPE);
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 200);
    EXPECT_NE(session.output().find("Runtime error 200 at 0000:0000.\r"), std::string::npos);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

TEST(EndToEnd, KeysTypedBeforeTheProgramStartedAreAllUsed) {
    SessionOptions options;
    // Typed while the terminal is still in its ordinary mode: Enter becomes LF.
    options.typed_before_start = "early one\rearly two\r";
    PtySession session(options);
    // Two early lines fill entries 1 and 2, so the cursor must come to rest at entry 3 without a
    // key being sent. This also shows that an LF is taken as Enter.
    ASSERT_TRUE(session.wait_for_cursor(8, 8));
    EXPECT_EQ(session.screen().text(6, 11, 19), "early one");
    EXPECT_EQ(session.screen().text(7, 14, 22), "early two");
    // The typing resumes at entry 3, since the first two fields were answered by the early keys.
    ASSERT_TRUE(answer_fields(session, 3, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
}

TEST(EndToEnd, ArrowsTypeNothingAndEscErasesTheLine) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    // Left, Up, F1 and Delete stand between b and c. A sequence read wrongly would leave some of
    // its bytes in the field and break up "abc".
    session.send("ab\x1b[D\x1b[A\x1bOP\x1b[3~c");
    ASSERT_TRUE(session.wait_for_text(6, 11, "abc"));
    EXPECT_EQ(session.screen().text(6, 14, 20), ".......");  // the field's dots, nothing typed
    session.send("\x1b");  // a lone Esc, counted after a short pause
    // Erasing leaves blanks, not dots. Waiting for them also keeps the d from following so close
    // on Esc that the two could be read together.
    ASSERT_TRUE(session.wait_for_text(6, 11, "   "));
    session.send("d\r");
    ASSERT_TRUE(session.wait_for_cursor(14, 7));
    // The d covers column 11, columns 12 and 13 keep the blanks of the erased b and c, and column
    // 14 still has its dot.
    EXPECT_EQ(session.screen().text(6, 11, 14), "d  .");
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

TEST(EndToEnd, AResizedWindowIsRedrawn) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 1));
    ASSERT_TRUE(session.wait_for_cursor(14, 7));
    // Measured with the program idle at the second field, so the bytes beyond this mark come from
    // the redraw and not from the first painting.
    const std::size_t before = session.output().size();
    session.resize(30, 100);
    ASSERT_TRUE(session.wait_until([&] {
        return session.output().size() > before + 200;  // a full screen comes again
    }));
    // More than 200 bytes shows that a redraw has begun, not that it is complete; the rest must
    // arrive before the output is copied.
    session.settle();
    EmulatedTerminal fresh;
    // The second screen starts out filled with percent signs and gets the output since the resize
    // alone. A filled cell that the redraw neither paints nor clears would show up in the row
    // comparison.
    fresh.feed(std::string(1000, '%'));
    fresh.feed(session.output().substr(before));
    EXPECT_EQ(fresh.text(6, 11, 12), "a1");
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(fresh.text(row), session.screen().text(row));
    EXPECT_EQ(fresh.cursor_column(), 14);
    EXPECT_EQ(fresh.cursor_row(), 7);
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

TEST(EndToEnd, WithoutATerminalItSaysSoAndEnds) {
    // A usable terminal type is given, so the lack of a terminal is what the program has to
    // report.
    const DetachedRun run = run_without_terminal({"TERM=xterm"});
    ASSERT_TRUE(run.end.exited);
    EXPECT_NE(run.end.status, 0);
    EXPECT_EQ(run.standard_error, "appform: needs an interactive terminal\n");
    EXPECT_EQ(run.standard_output, "");
}

TEST(EndToEnd, ADumbTerminalIsNoTerminal) {
    SessionOptions options;
    // Here a terminal exists and its type alone rules it out. The message is read from the screen,
    // where its 38 characters fill columns 1 to 38.
    options.environment = {"TERM=dumb"};
    PtySession session(options);
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_NE(end.status, 0);
    EXPECT_EQ(session.screen().text(1, 1, 38), "appform: needs an interactive terminal");
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

TEST(EndToEnd, RedirectedStandardStreamsPlayNoPart) {
    SessionOptions options;
    // This runs in the child before the program starts. With input and output on the null device,
    // the form can work only if the program reaches the terminal by another way than descriptors 0
    // and 1.
    options.in_child = [] {
        const int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, 0);
        dup2(null_device, 1);
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(session.screen().text(3, 44, 54), "\"APPLI.TXT\"");  // the closing screen
}

}  // namespace

namespace {

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Compared as a prefix: "appform 1." checks 10 columns, so the rest of the version can change
    // without touching the test.
    const char* first_line;
};

class CommandLineEndToEnd : public ::testing::TestWithParam<ArgumentsCase> {};

// An option answers or is refused before the terminal is touched: no form,
// no raw mode, no file.
TEST_P(CommandLineEndToEnd, AnswersWithoutTouchingTheScreenOrAnyFile) {
    SessionOptions options;
    options.arguments = GetParam().arguments;
    PtySession session(options);
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, GetParam().status);
    const std::string first_line = GetParam().first_line;
    EXPECT_EQ(session.screen().text(1, 1, static_cast<int>(first_line.size())), first_line);
    // Without a single escape byte in the output, no colour, cursor movement or screen clearing
    // can have been sent.
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
    EXPECT_EQ(entries_in(session.directory()), 0);
}

// Answered options end with 0 and refused arguments with 2, which keeps a wrong call apart from
// the form's own endings.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineEndToEnd,
    ::testing::Values(ArgumentsCase{"help", {"--help"}, 0, "Usage: appform [OPTION]"},
                      ArgumentsCase{"version", {"-V"}, 0, "appform 1."},
                      ArgumentsCase{"unknown option", {"--x"}, 2, "appform: unknown option '--x'"},
                      ArgumentsCase{
                          "stray argument", {"form"}, 2, "appform: unexpected argument 'form'"}),
    case_name<ArgumentsCase>);

}  // namespace
