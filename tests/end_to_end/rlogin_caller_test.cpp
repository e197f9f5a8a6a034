// A door server's caller over rlogin: the real program on a TCP connection
// over loopback, a scripted rlogin client on the other end. The preamble,
// whole or a byte at a time, gets its NUL and the window request (urgent
// 0x80); the whole application lands byte-exact; the log line names the
// server user and the terminal type; a broken preamble ends the run with
// status 1, no file and its reason; a window report mid-form redraws.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/private_log.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_activation.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

using namespace std::string_literals;

const std::string preamble = "\0secret\0[B]Night\0ansi-bbs/38400\0"s;
constexpr char painted_marker[] = "CouRieR SeRViCeS";

std::string window_report(int columns, int rows) {
    return "\xff\xffss"s + static_cast<char>(rows >> 8) + static_cast<char>(rows & 0xFF) +
           static_cast<char>(columns >> 8) + static_cast<char>(columns & 0xFF) + "\0\0\0\0"s;
}

// The program on the served end of the connection, its log the test's.
struct RloginRun {
    LoopbackPair pair;
    pid_t program = -1;
    std::string received;

    RloginRun(const PrivateLog& log, const std::string& spool) {
        const std::function<void()> private_log = log.in_child();
        program = fork();
        if (program == 0) {
            dup2(pair.served, 0);
            dup2(pair.served, 1);
            private_log();
            const std::string spool_option = "--spool=" + spool;
            execl(APPFORM_PATH, APPFORM_PATH, "--rlogin", "--charset=cp437", spool_option.c_str(),
                  nullptr);
            _exit(127);
        }
        close(pair.served);
    }
    ~RloginRun() {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
    }
    void send(const std::string& bytes) const {
        [[maybe_unused]] const ssize_t sent =
            ::send(pair.caller, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Reads the in-line bytes until the text has come (or 5 s).
    bool read_until(const std::string& text) {
        for (int waited = 0; waited < 5000; waited += 10) {
            if (received.find(text) != std::string::npos) return true;
            pollfd readable = {pair.caller, POLLIN, 0};
            if (poll(&readable, 1, 10) > 0) {
                char buffer[8192];
                const ssize_t count = recv(pair.caller, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count == 0) break;
                if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return received.find(text) != std::string::npos;
    }
    // The urgent byte, once the kernel has it (or -1 after 5 s).
    int urgent_byte() const {
        for (int waited = 0; waited < 5000; waited += 10) {
            char byte = 0;
            if (recv(pair.caller, &byte, 1, MSG_OOB | MSG_DONTWAIT) == 1) {
                return static_cast<unsigned char>(byte);
            }
            usleep(10 * 1000);
        }
        return -1;
    }
    int status() {
        int status = 0;
        waitpid(program, &status, 0);
        program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
};

std::vector<std::string> spool_files(const std::string& spool) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(spool))
        names.push_back(entry.path().filename().string());
    return names;
}

enum class Send { whole, byte_at_a_time, window_change };

struct RloginCase {
    const char* name;
    Send how;
};

const RloginCase rlogin_cases[] = {
    {"the preamble whole", Send::whole},
    {"the preamble a byte at a time", Send::byte_at_a_time},
    {"a window change mid-form", Send::window_change},
};

class RloginCaller : public ::testing::TestWithParam<RloginCase> {};

TEST_P(RloginCaller, FillsInTheFormAndIsNamedInTheLog) {
    const RloginCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string spool = make_temporary_directory();
    RloginRun run(log, spool);
    ASSERT_TRUE(run.pair.connected());
    if (c.how == Send::byte_at_a_time) {
        for (char byte : preamble) {
            run.send(std::string(1, byte));
            usleep(2000);
        }
    } else {
        run.send(preamble);
    }
    ASSERT_TRUE(run.read_until("\0"s));
    EXPECT_EQ(run.received[0], '\0');
    EXPECT_EQ(run.urgent_byte(), 0x80);
    ASSERT_TRUE(run.read_until(painted_marker)) << run.received.size();
    for (int entry = 1; entry <= 12; ++entry)
        run.send(answer_for(entry) + "\r");
    if (c.how == Send::window_change) {
        ASSERT_TRUE(run.read_until(answer_for(12)));
        run.received.clear();
        run.send(window_report(40, 25));
        EXPECT_TRUE(run.read_until("The form needs 80x24; this terminal is 40x25."))
            << run.received;
        run.received.clear();
        run.send(window_report(80, 25));
        EXPECT_TRUE(run.read_until(painted_marker)) << "no redraw at 80x25";
        EXPECT_TRUE(run.read_until(answer_for(12))) << "the answers so far not redrawn";
    }
    for (int entry = 13; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);
    const std::vector<std::string> files = spool_files(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(spool + "/" + files[0]), expected_application_file(kept_answers()));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" alias=\"[B]Night\" terminal=\"ansi-bbs\" "), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
    if (c.how == Send::window_change) {
        EXPECT_NE(lines[0].find(" window=80x25 "), std::string::npos) << lines[0];
    }
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, RloginCaller, ::testing::ValuesIn(rlogin_cases),
                         case_name<RloginCase>);

// A broken preamble: status 1, nothing sent back, no file, and the log
// says why.
TEST(RloginCallerRefused, ABrokenPreambleEndsTheRunWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string spool = make_temporary_directory();
    RloginRun run(log, spool);
    ASSERT_TRUE(run.pair.connected());
    run.send("hello, board\r\n");
    EXPECT_EQ(run.status(), 1);
    run.read_until("never");
    EXPECT_EQ(run.received, "");
    EXPECT_TRUE(spool_files(spool).empty());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ending=refused reason=\"no rlogin preamble: the first byte is not "
                            "NUL\""),
              std::string::npos)
        << lines[0];
    remove_directory(spool);
}

// Debian's rlogin client (rsh-redone) in a terminal, through
// systemd-socket-activate as a door server's socket unit would start the
// program: it sends its preamble (the terminal's TERM and the -l user),
// answers the window request with the terminal's 80x25, and the caller
// types the whole application; the log line names the user and the type.
TEST(RloginClient, DebiansRloginFillsInTheForm) {
    if (geteuid() != 0) GTEST_SKIP() << "rlogin binds a reserved port: root only";
    if (access("/usr/bin/rlogin", X_OK) != 0) GTEST_SKIP() << "no rlogin (rsh-redone-client)";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string spool = make_temporary_directory();
    SocketActivation listener({"--rlogin", "--spool=" + spool}, log.in_child());
    ASSERT_TRUE(listener.listening()) << listener.log();
    SessionOptions options;
    options.program = "/usr/bin/rlogin";
    options.arguments = {"-p", std::to_string(listener.port()), "-l", "Nighthawk", "127.0.0.1"};
    PtySession caller(options);
    ASSERT_TRUE(caller.wait_until([&] {
        return caller.screen().text(22).find("CouRieR SeRViCeS") != std::string::npos ||
               caller.screen().text(1).find("oXM") != std::string::npos;
    })) << listener.log();
    std::vector<std::string> stored;
    for (int entry = 1; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(caller.wait_for_cursor(field.column, field.row)) << "entry " << entry;
        caller.send(answer_for(entry) + "\r");
    }
    EXPECT_EQ(listener.wait_for_children(1), std::vector<int>{0}) << listener.log();
    const std::vector<std::string> files = spool_files(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(spool + "/" + files[0]), expected_application_file(kept_answers()));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ending=saved "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" alias=\"Nighthawk\" terminal=\"xterm-256color\" "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(" window=80x25 "), std::string::npos) << lines[0];
    remove_directory(spool);
}

}  // namespace
