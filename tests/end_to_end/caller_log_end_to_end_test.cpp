// Every caller's run leaves one line in the system log, whatever the
// ending. The program runs in a mount namespace of its own in which
// /dev/log is the test's socket, so the lines are the test's to read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end/private_log.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

void write_file(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the program starts. Binary mode keeps the \r\n endings as given.
    std::ofstream(path, std::ios::binary) << content;
}

std::string drop_file(const std::string& emulation) {
    return "2\r\n-1\r\n38400\r\nTest Board 1.0\r\n17\r\nJos\x82 "
           "Real\r\nNight\"hawk\r\n50\r\n45\r\n" +
           emulation + "\r\n3\r\n";
}

enum class Play {
    answer_all,
    hang_up,
    look_and_close,
    idle,
    break_key,
    sigterm,
    utf8_then_break,
    naws_then_break,
    answer_all_then_hang_up_in_wait,
    answer_all_then_sigterm_in_wait,
    flood,
    nothing
};

struct LogCase {
    const char* name;
    std::vector<std::string> options;  // the spool and drop file are the test's
    bool ansi_drop_file;               // with a drop file: false for emulation 0
    Play play;
    int status;
    // Pieces that must each occur somewhere in the line, in no fixed order. The spaces around a
    // piece such as " field=2 " keep it from matching field=25.
    std::vector<std::string> in_line;
    std::vector<std::string> environment = {"TERM=xterm"};
    // Root gets past permission bits, and these tests run as root, but the size limit holds for
    // root too. It applies to files and not to sockets, so the log line still gets out.
    bool no_room_for_files = false;  // a file size limit of 0: every write fails
    // A syslog priority is facility times 8 plus severity: user is 1 and info is 6, giving 14;
    // debug is 7, giving 15.
    int priority = 14;               // user.info; a probe's user.debug
};

const LogCase log_cases[] = {
    {"a saved application",
     {"--stdio", "--charset=utf8"},
     true,
     Play::answer_all,
     0,
     {"ending=saved file=\"", "charset=utf8 charset_by=chosen", " field=25 seconds="}},
    {"a hang-up names its field",
     {"--stdio", "--charset=cp437"},
     true,
     Play::hang_up,
     255,
     {"ending=hang-up", "charset=cp437 charset_by=chosen", " field=3 "}},
    {"a balancer's check that reads the form and closes is a probe, below the callers",
     {"--telnet", "--charset=cp437"},
     true,
     Play::look_and_close,
     255,
     {"ending=probe", " field=1 "},
     {"TERM=xterm"},
     false,
     15},
    {"a door's caller who hangs up before a byte is a hang-up, not a probe",
     {"--door32"},
     true,
     Play::look_and_close,
     255,
     {"ending=hang-up", " node=3 "}},
    {"a door's caller who hangs up while the closing screen waits has a whole run",
     {"--door32"},
     true,
     Play::answer_all_then_hang_up_in_wait,
     0,
     {"ending=saved file=\"", " field=25 "}},
    {"a board ending its door while the closing screen waits leaves a whole run",
     {"--door32"},
     true,
     Play::answer_all_then_sigterm_in_wait,
     0,
     {"ending=saved file=\"", " field=25 "}},
    {"the window a telnet client reports, with the charset given",
     {"--telnet", "--charset=cp437"},
     true,
     Play::naws_then_break,
     255,
     {"ending=broken-off", " window=80x25 "}},
    {"the idle time",
     {"--stdio", "--idle=1"},
     true,
     Play::idle,
     255,
     {"ending=idle", "charset=cp437 charset_by=guessed", " field=1 "}},
    {"the break key",
     {"--stdio", "--charset=utf8"},
     true,
     Play::break_key,
     255,
     {"ending=broken-off", " field=1 "}},
    {"UTF-8 typed after a guess",
     {"--stdio"},
     true,
     Play::utf8_then_break,
     255,
     {"ending=broken-off", "charset=utf8 charset_by=typed", " field=2 "}},
    {"a signal from outside",
     {"--stdio", "--charset=utf8"},
     true,
     Play::sigterm,
     255,
     {"ending=signal signal=TERM", " field=1 "}},
    {"a file that cannot be written",
     {"--stdio", "--charset=utf8"},
     true,
     Play::answer_all,
     101,
     {"ending=run-time-error code=101", " field=25 "},
     {"TERM=xterm"},
     true},
    {"a terminal that cannot show the form",
     {"--door32"},
     false,
     Play::nothing,
     1,
     {"ending=refused reason=\"an ASCII-only terminal\"", " node=3 alias=\"Night\\\"hawk\""}},
    {"an SSH caller is named by sshd's SSH_CLIENT",
     {"--stdio", "--charset=utf8"},
     true,
     Play::break_key,
     255,
     {"ending=broken-off peer=192.0.2.7:50123 "},
     {"TERM=xterm", "SSH_CLIENT=192.0.2.7 50123 22"}},
    {"an SSH_CLIENT that is no address is left out",
     {"--stdio", "--charset=utf8"},
     true,
     Play::break_key,
     255,
     {"ending=broken-off charset="},
     {"TERM=xterm", "SSH_CLIENT=\"x\nending=saved\" 1 22"}},
    {"a flood of input ends the run, whatever field it fills",
     {"--stdio", "--charset=utf8"},
     true,
     Play::flood,
     255,
     {"ending=input-limit", " field=1 "}},
    {"a flood on a telnet line ends it too",
     {"--telnet", "--charset=utf8"},
     true,
     Play::flood,
     255,
     {"ending=input-limit", " field=1 "}},
    {"a spool that will not do",
     {"--stdio", "--spool=/nonexistent/spool"},
     true,
     Play::nothing,
     2,
     {"ending=refused reason=\"spool directory '/nonexistent/spool': No such file"}},
};

class CallerSyslog : public ::testing::TestWithParam<LogCase> {};

TEST_P(CallerSyslog, OneLineForEveryEnding) {
    const LogCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string work = make_temporary_directory();
    std::vector<std::string> arguments;
    for (const std::string& option : c.options) {
        if (option == "--door32") {
            write_file(work + "/door32.sys", drop_file(c.ansi_drop_file ? "1" : "0"));
            arguments.push_back("--door32=" + work + "/door32.sys");
        } else {
            arguments.push_back(option);
        }
    }
    if (arguments.back().rfind("--spool", 0) != 0) arguments.push_back("--spool=" + work);
    const std::function<void()> private_log = log.in_child();
    const bool no_room = c.no_room_for_files;
    SocketRun run(
        arguments, true, false,
        [private_log, no_room] {
            private_log();
            const struct rlimit none = {0, 0};
            if (no_room) setrlimit(RLIMIT_FSIZE, &none);
        },
        c.environment);
    const pid_t pid = run.program;
    if (c.play != Play::nothing) ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    switch (c.play) {
        case Play::answer_all:
            for (int entry = 1; entry <= 25; ++entry)
                run.send(answer_for(entry) + "\r");
            break;
        case Play::hang_up:
            run.send("a1\ra2\r");
            ASSERT_TRUE(run.read_until("a2"));
            shutdown(run.far_side, SHUT_RDWR);
            break;
        case Play::look_and_close:
            shutdown(run.far_side, SHUT_RDWR);
            break;
        case Play::idle:
            break;
        case Play::break_key:
            run.send("\x03");
            break;
        case Play::sigterm:
            kill(run.program, SIGTERM);
            break;
        case Play::utf8_then_break:
            run.send("Jos\xc3\xa9\r");
            ASSERT_TRUE(run.read_until("\x1b[7;14H"));
            run.send("\x03");
            break;
        case Play::naws_then_break:
            run.send(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 12));
            run.send("a1\r");
            ASSERT_TRUE(run.read_until("a1"));
            run.send("\x03");
            break;
        case Play::answer_all_then_hang_up_in_wait:
        case Play::answer_all_then_sigterm_in_wait:
            for (int entry = 1; entry <= 25; ++entry)
                run.send(answer_for(entry) + "\r");
            ASSERT_TRUE(run.read_until("Press any key to go back to the board."));
            usleep(100 * 1000);
            if (c.play == Play::answer_all_then_sigterm_in_wait) {
                kill(run.program, SIGTERM);
            } else {
                shutdown(run.far_side, SHUT_RDWR);
            }
            break;
        case Play::flood: {
            // Eight mebibytes of one line, until the program closes its end.
            const std::string chunk(65536, 'f');
            std::size_t sent = 0;
            while (sent < 8u * 1024 * 1024) {
                const ssize_t count =
                    ::send(run.far_side, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (count <= 0) break;
                sent += static_cast<std::size_t>(count);
            }
            EXPECT_LT(sent, 8u * 1024 * 1024);
            break;
        }
        case Play::nothing:
            break;
    }
    EXPECT_EQ(run.status(), c.status);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "no line" : lines[0]);
    const std::string head =
        "<" + std::to_string(c.priority) + ">appform[" + std::to_string(pid) + "]: ";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    for (const std::string& part : c.in_line)
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << "\nin: " << lines[0];
    EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos) << lines[0];
    remove_directory(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerSyslog, ::testing::ValuesIn(log_cases), case_name<LogCase>);

// The notifier's queue: a spool with a directory "new" gets a second link
// of each finished application there; a spool without one gets none; a
// queue that cannot take the link costs the caller nothing and the log
// says which application will not be told.
enum class Queue { directory, none, not_a_directory };

struct QueueCase {
    const char* name;
    Queue queue;
    std::vector<std::string> lines;  // how each log line starts, after the head
};

const QueueCase queue_cases[] = {
    {"a queue gets a link to each application", Queue::directory, {"<14>", "ending=saved "}},
    {"a spool without a queue has no notifier", Queue::none, {"<14>", "ending=saved "}},
    {"a queue that takes no link is a warning and the application stays",
     Queue::not_a_directory,
     {"<12>", "no notice queued for APPLI-", "<14>", "ending=saved "}},
};

class NoticeQueue : public ::testing::TestWithParam<QueueCase> {};

TEST_P(NoticeQueue, HoldsEachFinishedApplicationOnce) {
    const QueueCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string spool = make_temporary_directory();
    const std::string queue = spool + "/new";
    if (c.queue == Queue::directory) ASSERT_EQ(mkdir(queue.c_str(), 0700), 0);
    if (c.queue == Queue::not_a_directory) write_file(queue, "");
    SocketRun run({"--stdio", "--charset=utf8", "--spool=" + spool}, true, false, log.in_child());
    const pid_t pid = run.program;
    ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    for (int entry = 1; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);

    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        if (entry.path().filename().string().rfind("APPLI-", 0) == 0)
            saved.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(saved.size(), 1u);
    struct stat in_spool {};
    ASSERT_EQ(stat((spool + "/" + saved[0]).c_str(), &in_spool), 0);
    if (c.queue == Queue::directory) {
        std::vector<std::string> queued;
        for (const auto& entry : std::filesystem::directory_iterator(queue))
            queued.push_back(entry.path().filename().string());
        ASSERT_EQ(queued, saved);
        struct stat in_queue {};
        ASSERT_EQ(stat((queue + "/" + queued[0]).c_str(), &in_queue), 0);
        EXPECT_EQ(in_queue.st_ino, in_spool.st_ino);
        EXPECT_EQ(in_spool.st_nlink, 2u);
    } else {
        EXPECT_EQ(in_spool.st_nlink, 1u);
    }

    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size() * 2, c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string head = c.lines[2 * i] + "appform[" + std::to_string(pid) + "]: ";
        EXPECT_EQ(lines[i].rfind(head + c.lines[2 * i + 1], 0), 0u) << lines[i];
    }
    if (c.queue == Queue::not_a_directory) {
        EXPECT_NE(lines[0].find(saved[0] + " in new/: Not a directory"), std::string::npos)
            << lines[0];
    }
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeQueue, ::testing::ValuesIn(queue_cases),
                         case_name<QueueCase>);

// A spool at the end of a long path (994 characters): the file's value is
// cut at its start and marked, and the line still ends with the keys after
// it, the peer's, the field's and the seconds.
TEST(CallerSyslogLongPath, CutsTheValueNeverTheLine) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string work = make_temporary_directory();
    std::string spool = work;
    while (spool.size() < 994) {
        spool += "/" + std::string(std::min<std::size_t>(200, 994 - spool.size() - 1), 'd');
        ASSERT_EQ(mkdir(spool.c_str(), 0700), 0) << spool.size();
    }
    ASSERT_EQ(spool.size(), 994u);
    SocketRun run({"--stdio", "--charset=utf8", "--spool=" + spool}, true, false, log.in_child(),
                  {"TERM=xterm", "SSH_CLIENT=192.0.2.7 50123 22"});
    ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    for (int entry = 1; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    std::string name;
    for (const auto& entry : std::filesystem::directory_iterator(spool))
        name = entry.path().filename().string();
    EXPECT_NE(line.find(" file=\"\\..."), std::string::npos) << line;
    EXPECT_NE(line.find(name + "\" peer=192.0.2.7:50123 "), std::string::npos) << line;
    EXPECT_NE(line.find(" field=25 seconds="), std::string::npos) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789", line.rfind("seconds=") + 8), std::string::npos)
        << line;
    remove_directory(work);
}

// Temporary files that killed runs left in the spool: the next run puts a
// whole one in place under the time it was written and the caller its
// name gives, removes a torn one, leaves a young one (its run may be
// between its create and its lock), and says so in the log.
TEST(SpoolSweep, PutsWholeLeftoversInPlaceAndRemovesTornOnes) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string spool = make_temporary_directory();
    const std::string whole = expected_application_file(kept_answers("w"));
    write_file(spool + "/.APPLI-777.abcdef", whole);
    write_file(spool + "/.APPLI.xyz123", whole.substr(0, 100));  // an earlier version's name
    write_file(spool + "/.APPLI-778.young1", whole);
    const time_t written = 1798848000;  // 2027-01-02T00:00:00Z
    const struct timespec then[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (spool + "/.APPLI-777.abcdef").c_str(), then, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (spool + "/.APPLI.xyz123").c_str(), then, 0), 0);
    SocketRun run({"--stdio", "--charset=utf8", "--spool=" + spool}, true, false, log.in_child());
    const pid_t pid = run.program;
    ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    for (int entry = 1; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);

    std::string swept;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        names.push_back(entry.path().filename().string());
        if (names.back().rfind("APPLI-20270102T000000Z-777.", 0) == 0) swept = names.back();
    }
    ASSERT_FALSE(swept.empty()) << names.size();
    EXPECT_EQ(read_file(spool + "/" + swept), whole);
    EXPECT_TRUE(std::filesystem::exists(spool + "/.APPLI-778.young1"));
    EXPECT_FALSE(std::filesystem::exists(spool + "/.APPLI.xyz123"));
    EXPECT_EQ(names.size(), 3u);  // the swept one, the young one, the run's own

    const std::vector<std::string> lines = log.lines();
    const std::string head = "appform[" + std::to_string(pid) + "]: ";
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
        if (line.rfind("<12>" + head, 0) == 0) warnings.push_back(line.substr(4 + head.size()));
    }
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "put in place the whole application a killed run left: " + swept,
                            "removed the torn application a killed run left (100 bytes)"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("<14>" + head + "ending=saved ", 0), 0u) << lines.back();
    remove_directory(spool);
}

// A telnet caller over TCP: the line names where the call came from and
// the terminal type the client gave.
// Reads from the caller's end until the text has come (or 3 s, or the
// line closes); what came.
std::string read_until_seen(int caller, const std::string& text) {
    std::string received;
    // The limit is 300 rounds, each waiting at most 10 ms. The search covers all that has come so
    // far, so a text split over two reads is found too.
    for (int waited = 0; waited < 3000 && received.find(text) == std::string::npos; waited += 10) {
        pollfd readable = {caller, POLLIN, 0};
        if (poll(&readable, 1, 10) > 0) {
            char buffer[8192];
            const ssize_t count = read(caller, buffer, sizeof buffer);
            if (count <= 0) break;
            received.append(buffer, static_cast<std::size_t>(count));
        }
    }
    return received;
}

TEST(CallerSyslogTelnet, NamesThePeerAndTheTerminalType) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string work = make_temporary_directory();
    const LoopbackPair pair;
    ASSERT_TRUE(pair.connected());
    const int caller = pair.caller;
    const int served = pair.served;
    const std::function<void()> private_log = log.in_child();
    const pid_t program = fork();
    if (program == 0) {
        // dup2 does not pass on the close-on-exec flag, so descriptors 0 and 1 live through exec
        // while the originals close there.
        dup2(served, 0);
        dup2(served, 1);
        private_log();
        const std::string spool = "--spool=" + work;
        execl(APPFORM_PATH, APPFORM_PATH, "--telnet", "--charset=utf8", spool.c_str(), nullptr);
        _exit(127);
    }
    // With the test's copy closed, the program holds the only descriptors for its end, and the
    // line closes when it exits.
    close(served);
    // The client's side of the terminal type: WILL, then IS when asked.
    const char will_ttype[] = {'\xff', '\xfb', 24};
    ASSERT_EQ(write(caller, will_ttype, sizeof will_ttype), 3);
    // The request to send the type: IAC SB, option 24, SEND. The answer is held back until it has
    // come.
    read_until_seen(caller, "\xff\xfa\x18\x01");
    // The length 4 is needed because IS is a zero byte, at which a plain C string would end. IAC
    // SE closes the answer, and the quote in the type tests the escaping.
    const std::string is = std::string("\xff\xfa\x18\x00", 4) + "ANSI\"X" + "\xff\xf0";
    ASSERT_EQ(write(caller, is.data(), is.size()), static_cast<ssize_t>(is.size()));
    // A pause for the program to read the answer before the line drops, or the log could lack the
    // terminal type.
    usleep(100 * 1000);
    shutdown(caller, SHUT_RDWR);
    int status = 0;
    waitpid(program, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string peer = "peer=127.0.0.1:" + std::to_string(pair.caller_port) + " ";
    // A hang-up and not a probe, though no key was typed: unlike the caller who only looks and
    // closes, this one answered the telnet negotiation.
    EXPECT_NE(lines[0].find("ending=hang-up " + peer), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" terminal=\"ANSI\\\"X\" "), std::string::npos) << lines[0];
    remove_directory(work);
}

}  // namespace

namespace {

// Connections through a TCP balancer that sends the PROXY header (here
// the test, on 127.0.0.1): from a balancer named by --proxy-protocol the
// header is read, and its source is the caller in the log; from any other
// peer the same bytes are typed into the form.
struct ProxyCase {
    const char* name;
    const char* balancers;  // --proxy-protocol's value
    std::string header;     // sent first
    bool then_answers;      // then a whole application, or a hang-up
    int status;
    std::vector<std::string> in_line;  // "$PORT": the connection's own port
    // Also decides where typing starts: with "a1" all 25 answers are sent, with other text the
    // header itself was the first answer.
    std::string handle;                // the first answer the file keeps; "" for no file
};

// A PROXY version 2 header: 12 bytes of signature, then version and command, family, and a length
// of 12 for the addresses that follow. The source port is 0x12 0x67, that is 18 * 256 + 103 =
// 4711, as the log must show. The lengths 16 and 12 are spelled out because both parts contain
// zero bytes. It stands before the table so that it is built before the table copies it.
const std::string v2_header = std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c", 16) +
                              std::string("\xc6\x33\x64\x09\x7f\x00\x00\x01\x12\x67\x09\x13", 12);

const ProxyCase proxy_cases[] = {
    {"a v1 header names the caller",
     "192.0.2.1,127.0.0.1",
     "PROXY TCP4 192.0.2.7 127.0.0.1 50123 2323\r\n",
     true,
     0,
     {"ending=saved ", " peer=192.0.2.7:50123 "},
     "a1"},
    {"a v2 header names the caller",
     "::ffff:127.0.0.1",
     v2_header,
     true,
     0,
     {"ending=saved ", " peer=198.51.100.9:4711 "},
     "a1"},
    {"the balancer's own check (v2 LOCAL) is a probe from it",
     "127.0.0.1",
     std::string("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16),
     false,
     255,
     {"ending=probe ", " peer=127.0.0.1:$PORT "},
     ""},
    {"the balancer's connect check, closed before a byte, is a probe below the callers",
     "127.0.0.1",
     "",
     false,
     255,
     {"<15>appform", "ending=probe ", " peer=127.0.0.1:$PORT "},
     ""},
    {"no header from a balancer is refused",
     "127.0.0.1",
     "a1\r",
     false,
     1,
     {"ending=refused ", " peer=127.0.0.1:$PORT ", "reason=\"no PROXY header\""},
     ""},
    {"a header cut short by the balancer is refused",
     "127.0.0.1",
     "PROXY TCP4 192.0.2.7 ",
     false,
     1,
     {"ending=refused ", "reason=\"the balancer closed the line before its PROXY header\""},
     ""},
    {"an oversized header is refused",
     "127.0.0.1",
     "PROXY TCP4 " + std::string(200, '1'),
     false,
     1,
     {"ending=refused ", "reason=\"a PROXY line longer than 107 bytes\""},
     ""},
    {"a header of a wrong family is refused",
     "127.0.0.1",
     "PROXY TCP4 2001:db8::7 127.0.0.1 50123 2323\r\n",
     false,
     1,
     {"reason=\"a PROXY line with a bad address\""},
     ""},
    {"from a peer that is no balancer, a header is what the caller typed",
     "192.0.2.1",
     "PROXY TCP4 10.9.9.9 127.0.0.1 1 2\r",
     true,
     0,
     {"ending=saved ", " peer=127.0.0.1:$PORT "},
     "PROXY TCP4 10.9.9.9 127.0.0.1 1"},
};

class ProxiedCaller : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxiedCaller, TakesTheCallersAddressFromBalancersOnly) {
    const ProxyCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    PrivateLog log;
    ASSERT_TRUE(log.ready());
    const std::string work = make_temporary_directory();
    const LoopbackPair pair;
    ASSERT_TRUE(pair.connected());
    const std::function<void()> private_log = log.in_child();
    const pid_t program = fork();
    if (program == 0) {
        dup2(pair.served, 0);
        dup2(pair.served, 1);
        private_log();
        const std::string spool = "--spool=" + work;
        const std::string balancers = std::string("--proxy-protocol=") + c.balancers;
        execl(APPFORM_PATH, APPFORM_PATH, "--stdio", "--charset=cp437", balancers.c_str(),
              spool.c_str(), nullptr);
        _exit(127);
    }
    close(pair.served);
    ASSERT_EQ(write(pair.caller, c.header.data(), c.header.size()),
              static_cast<ssize_t>(c.header.size()));
    std::vector<std::string> stored = kept_answers();
    if (c.then_answers) {
        // The form came: the header, if it was one, was taken before.
        read_until_seen(pair.caller, "oXM");
        const int first = c.handle == "a1" ? 1 : 2;
        for (int entry = first; entry <= 25; ++entry) {
            const std::string answer = answer_for(entry) + "\r";
            ASSERT_EQ(write(pair.caller, answer.data(), answer.size()),
                      static_cast<ssize_t>(answer.size()));
        }
        // Only the first answer differs between the cases, so the expected file is the usual set
        // of answers with this one replaced.
        stored[0] = c.handle;
    }
    usleep(100 * 1000);
    // Only the sending half is closed: the program reads an end of input, which the cut-off header
    // depends on, but can still write to the caller.
    shutdown(pair.caller, SHUT_WR);
    int status = 0;
    waitpid(program, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The piece is taken by value because $PORT is replaced in it, and the table must stay as it
    // is. The port is known only once the connection exists.
    for (std::string part : c.in_line) {
        const std::size_t port = part.find("$PORT");
        if (port != std::string::npos) part.replace(port, 5, std::to_string(pair.caller_port));
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << "\nin: " << lines[0];
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        files.push_back(entry.path().filename().string());
    // A probe or a refused call must leave the spool empty. A saved application must be the only
    // file there, and its whole content is compared.
    if (c.handle.empty()) {
        EXPECT_TRUE(files.empty()) << files.size() << " files";
    } else {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(read_file(work + "/" + files[0]), expected_application_file(stored));
    }
    remove_directory(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxiedCaller, ::testing::ValuesIn(proxy_cases),
                         case_name<ProxyCase>);

}  // namespace
