// The program as a job of a real interactive shell (bash with job control
// on the pseudo-terminal): stopped from outside at a field, the terminal's
// modes changed at the shell's prompt, then brought back with fg.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/support/case_names.h"

namespace {

// The state letter of /proc/PID/stat ('T' when stopped), or 0.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() ? line[after_name + 2]
                                                                           : '\0';
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after_name = line.rfind(')');
    if (after_name == std::string::npos) return -1;
    return static_cast<pid_t>(std::atoi(line.c_str() + after_name + 4));
}

pid_t child_of(pid_t parent) {
    DIR* processes = opendir("/proc");
    pid_t found = -1;
    while (const dirent* entry = readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && parent_of(pid) == parent) found = pid;
    }
    closedir(processes);
    return found;
}

// The shell's output lands anywhere over the form; a command's echo never
// holds the text its output does.
bool screen_contains(const EmulatedTerminal& screen, const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        if (screen.text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> rows_of(const EmulatedTerminal& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row)
        rows.push_back(screen.text(row));
    return rows;
}

bool is_raw(const struct termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (modes.c_iflag & IXON) == 0;
}

struct StopCase {
    const char* name;
    int signal_number;
};

class JobControl : public ::testing::TestWithParam<StopCase> {};

TEST_P(JobControl, StopAndFgRepaintTheFormAndTypingGoesOnInTheSameField) {
    SessionOptions options;
    options.program = "/bin/bash";
    options.arguments = {"--norc", "--noprofile", "--noediting", "-i"};
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PS1=$ ", "PATH=/usr/bin:/bin"};
    PtySession shell(options);
    ASSERT_TRUE(shell.wait_for_text(1, 1, "$"));
    shell.send(std::string(APPFORM_PATH) + "\r");
    ASSERT_TRUE(shell.wait_for_cursor(11, 6));
    ASSERT_TRUE(shell.wait_until([&] { return shell.screen().cell(1, 22).character == 0xC0; }));
    const pid_t program = child_of(shell.pid());
    ASSERT_GT(program, 0);

    std::mt19937 random(static_cast<std::mt19937::result_type>(setting("SOAK_SEED", 20261222) +
                                                               GetParam().signal_number));
    const int stop_at = 1 + static_cast<int>(random() % 24);
    for (int entry = 1; entry < stop_at; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(shell.wait_for_cursor(field.column, field.row));
        shell.send("f" + std::to_string(entry) + "\r");
    }
    const FormField& field = form_fields[stop_at - 1];
    ASSERT_TRUE(shell.wait_for_cursor(field.column, field.row));
    shell.send("ab");
    ASSERT_TRUE(shell.wait_for_text(field.row, field.column, "ab"));
    ASSERT_TRUE(shell.wait_until_idle(std::chrono::milliseconds(50)));
    const std::vector<std::string> before = rows_of(shell.screen());
    const int cursor_column = shell.screen().cursor_column();
    const int cursor_row = shell.screen().cursor_row();

    kill(program, GetParam().signal_number);
    ASSERT_TRUE(shell.wait_until([&] { return screen_contains(shell.screen(), "Stopped"); }))
        << "field " << stop_at;
    EXPECT_EQ(process_state(program), 'T');

    // The shell's prompt works while the program is stopped; fg brings it back.
    shell.send("stty -echoctl; echo stty-$((1+1))\r");
    ASSERT_TRUE(shell.wait_until([&] { return screen_contains(shell.screen(), "stty-2"); }));
    shell.send("fg\r");
    ASSERT_TRUE(shell.wait_until([&] {
        return rows_of(shell.screen()) == before &&
               shell.screen().cursor_column() == cursor_column &&
               shell.screen().cursor_row() == cursor_row;
    })) << "field "
        << stop_at << ": not repainted as before the stop";
    EXPECT_TRUE(is_raw(shell.modes()));

    shell.send("cd\r");
    ASSERT_TRUE(shell.wait_for_text(field.row, field.column, "abcd"));
    for (int entry = stop_at + 1; entry <= 25; ++entry) {
        const FormField& next = form_fields[entry - 1];
        ASSERT_TRUE(shell.wait_for_cursor(next.column, next.row)) << "entry " << entry;
        shell.send("f" + std::to_string(entry) + "\r");
    }
    ASSERT_TRUE(shell.wait_until([&] { return process_state(program) == '\0'; }));
    shell.send("echo status-$?\r");
    ASSERT_TRUE(shell.wait_until([&] { return screen_contains(shell.screen(), "status-0"); }));
    EXPECT_EQ(read_file(shell.directory() + "/APPLI.TXT").substr(0, 3), "--/");
    shell.send("exit\r");
    shell.wait_for_end();
}

const StopCase stop_cases[] = {
    {"SIGTSTP", SIGTSTP},
    {"SIGSTOP", SIGSTOP},
    {"SIGTTIN", SIGTTIN},
    {"SIGTTOU", SIGTTOU},
};

INSTANTIATE_TEST_SUITE_P(Cases, JobControl, ::testing::ValuesIn(stop_cases), case_name<StopCase>);

class StoppedJob : public ::testing::TestWithParam<StopCase> {};

// A job of a small parent that leaves the terminal alone, so what is seen
// is the program's own doing: the modes given back while it is stopped
// (except for SIGSTOP, which cannot be caught), the modes a shell would set
// meanwhile taken as the ones to give back at the end, every cell repainted.
TEST_P(StoppedJob, GivesTheTerminalBackAndTakesTheModesItFindsOnContinue) {
    SessionOptions options;
    options.behind_session_leader = true;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    session.send("f1\r");
    ASSERT_TRUE(session.wait_for_cursor(14, 7));
    session.send("ab");
    ASSERT_TRUE(session.wait_for_text(7, 14, "ab"));
    ASSERT_TRUE(session.wait_until_idle(std::chrono::milliseconds(50)));
    const pid_t program = child_of(session.pid());
    ASSERT_GT(program, 0);

    kill(program, GetParam().signal_number);
    ASSERT_TRUE(session.wait_until([&] { return process_state(program) == 'T'; }));
    if (GetParam().signal_number != SIGSTOP) {
        EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
        // The colours' reset was sent before the stop; it may still be on its way.
        EXPECT_TRUE(session.wait_until([&] {
            return session.output().size() >= 4 &&
                   session.output().compare(session.output().size() - 4, 4, "\x1b[0m") == 0;
        }));
    }
    struct termios handed_over = session.modes_before();
    handed_over.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    session.set_modes(handed_over);
    const std::size_t before = session.output().size();
    kill(program, SIGCONT);
    ASSERT_TRUE(session.wait_until([&] { return session.output().size() > before + 1000; }));
    ASSERT_TRUE(session.wait_until_idle(std::chrono::milliseconds(50)));
    EmulatedTerminal fresh;
    fresh.feed(std::string(2000, '%'));
    fresh.feed(session.output().substr(before));
    EXPECT_EQ(rows_of(fresh), rows_of(session.screen()));
    EXPECT_EQ(fresh.cursor_column(), 16);
    EXPECT_EQ(fresh.cursor_row(), 7);
    EXPECT_TRUE(is_raw(session.modes()));

    session.send("cd\r");
    ASSERT_TRUE(session.wait_for_text(7, 14, "abcd"));
    for (int entry = 3; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(session.wait_for_cursor(field.column, field.row)) << "entry " << entry;
        session.send("\r");
    }
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_TRUE(same_modes(session.modes(), handed_over));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedJob, ::testing::ValuesIn(stop_cases), case_name<StopCase>);

// Ctrl-Z typed is a key like the other control codes: it stops nothing.
TEST(JobControlAlone, TypedCtrlZDoesNothing) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    session.send(
        "a\x1a"
        "b");
    ASSERT_TRUE(session.wait_for_text(6, 11, "ab"));
    EXPECT_NE(process_state(session.pid()), 'T');
    session.send("\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
}

}  // namespace
