// Callers of a board, end to end: the real telnet client on a
// pseudo-terminal (its screen read through libvterm, as a UTF-8 or a
// code-page-437 terminal), connected to systemd-socket-activate running
// appform --telnet for each connection; and a door run on a socket that a
// board hands over with a DOOR32.SYS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "caller/caller_rules.h"
#include "form/application_answers.h"
#include "tests/end_to_end/gnu_screen.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_activation.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"
#include "tests/support/expected_screens.h"
#include "tests/support/sent_sequences.h"
#include "tests/support/vterm_screen.h"

namespace {

// This machine's name as spool names carry it.
std::string this_machine() {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    FixedString<spool_host_capacity> part{};
    spool_host_part(host, std::strlen(host), &part);
    return std::string(part.bytes, part.length);
}

// The files in the spool directory, temporary ones included.
std::vector<std::string> spool_files(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// The arguments the shipped systemd service gives appform, with the test's
// spool directory in place of the service's own.
std::vector<std::string> shipped_service_arguments(const std::string& spool) {
    std::ifstream unit(APPFORM_SOURCE_DIR "/deploy/appform@.service");
    std::string line;
    while (std::getline(unit, line)) {
        if (line.rfind("ExecStart=", 0) != 0) continue;
        std::vector<std::string> words;
        std::size_t at = line.find(' ');
        while (at != std::string::npos) {
            const std::size_t next = line.find(' ', at + 1);
            std::string word =
                line.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            if (word.rfind("--spool=", 0) == 0) word = "--spool=" + spool;
            words.push_back(word);
            at = next;
        }
        return words;
    }
    return {};
}

SessionOptions telnet_client(int port, bool cp437) {
    SessionOptions options;
    options.program = "/usr/bin/telnet";
    options.arguments = {"-8", "127.0.0.1", std::to_string(port)};
    options.terminal_speaks_cp437 = cp437;
    return options;
}

bool form_painted(const PtySession& session) {
    return session.screen().cell(1, 22).character == 0xC0 &&
           session.screen().cursor_column() == 11 && session.screen().cursor_row() == 6;
}

struct CallerCase {
    const char* name;
    bool cp437;
    std::string typed_name;  // the second answer, as the caller's terminal sends it
};

class TelnetCaller : public ::testing::TestWithParam<CallerCase> {};

// A whole application typed by a caller: the screen the caller sees is the
// local one, accented letters arrive as code page 437, and the spool file
// holds exactly the application.
TEST_P(TelnetCaller, FillsInTheFormAndGetsAFileOfItsOwn) {
    const CallerCase& c = GetParam();
    const std::string spool = make_temporary_directory();
    const std::vector<std::string> arguments = shipped_service_arguments(spool);
    ASSERT_EQ(arguments, (std::vector<std::string>{"--telnet", "--spool=" + spool}));
    SocketActivation listener(arguments);
    ASSERT_TRUE(listener.listening()) << listener.log();

    PtySession local;
    ASSERT_TRUE(local.wait_until([&] { return form_painted(local); }));
    PtySession caller(telnet_client(listener.port(), c.cp437));
    ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); })) << listener.log();
    ASSERT_TRUE(caller.wait_until_idle(std::chrono::milliseconds(100)));
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(caller.screen().text(row), local.screen().text(row)) << row;

    std::vector<std::string> stored;
    for (int entry = 1; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(caller.wait_for_cursor(field.column, field.row)) << "entry " << entry;
        const std::string answer = "a" + std::to_string(entry);
        caller.send((entry == 2 ? c.typed_name : answer) + "\r");
        stored.push_back((entry == 2 ? std::string("Jos\x82 M\x81ller \x98") : answer)
                             .substr(0, field.max_length));
    }
    caller.wait_for_end();
    EXPECT_EQ(listener.wait_for_children(1), std::vector<int>{0}) << listener.log();
    const std::vector<std::string> files = spool_files(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("APPLI-", 0), 0u) << files[0];
    EXPECT_EQ(read_file(spool + "/" + files[0]), expected_application_file(stored));
    struct stat status {};
    ASSERT_EQ(stat((spool + "/" + files[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    remove_directory(spool);
}

const CallerCase caller_cases[] = {
    {"a UTF-8 terminal", false, "Jos\xc3\xa9 M\xc3\xbcller \xc3\xbf"},
    {"a code page 437 terminal", true, "Jos\x82 M\x81ller \x98"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TelnetCaller, ::testing::ValuesIn(caller_cases),
                         case_name<CallerCase>);

// The terminal type the real telnet client gives (its TERM) decides how
// blanks go out: erased (ECH) where the type erases in colour, written as
// spaces otherwise. Either way the caller sees the screens exactly, read
// by libvterm and, for a terminal that really does not erase in colour,
// through GNU screen with its defaults.
struct TerminalTypeCase {
    const char* name;
    const char* term;
    bool inside_gnu_screen;
    bool erased;  // ECH among the program's bytes (not seen through screen)
};

const TerminalTypeCase terminal_type_cases[] = {
    {"xterm-256color", "xterm-256color", false, true},
    {"vt100", "vt100", false, false},
    {"GNU screen", "screen", true, false},
};

class TelnetTerminalType : public ::testing::TestWithParam<TerminalTypeCase> {};

TEST_P(TelnetTerminalType, DecidesTheEraseAndTheScreensStayExact) {
    const TerminalTypeCase& c = GetParam();
    const std::string spool = make_temporary_directory();
    const std::string screen_directory = make_temporary_directory();
    const ScreenSessionsQuit quit_screen{screen_directory};
    SocketActivation listener({"--telnet", "--spool", spool});
    ASSERT_TRUE(listener.listening()) << listener.log();
    SessionOptions options = telnet_client(listener.port(), false);
    options.environment = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
    options.rows = 30;  // the farewell and the client's last words scroll nothing away
    if (c.inside_gnu_screen) {
        // A light default background shows any cell left to screen's own
        // erase, which is in its default colours.
        options.light_terminal = true;
        std::vector<std::string> client = {options.program};
        client.insert(client.end(), options.arguments.begin(), options.arguments.end());
        run_inside_gnu_screen(options, screen_directory, client);
    }
    {
        PtySession caller(options);
        ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); })) << listener.log();
        ASSERT_TRUE(caller.wait_until_idle(std::chrono::milliseconds(100)));
        ScreenBuffer form = screen_of(expected_form_screen(), {' ', 0x07});
        EXPECT_EQ(caller.screen().differences_from(form), "");
        ASSERT_TRUE(answer_fields(caller, 1, 25));
        ScreenBuffer closing = screen_of(expected_closing_screen(), {' ', 0x07});
        caller.wait_until([&] { return caller.screen().differences_from(closing).empty(); });
        EXPECT_EQ(caller.screen().differences_from(closing), "");
        EXPECT_EQ(listener.wait_for_children(1), std::vector<int>{0}) << listener.log();
        if (c.inside_gnu_screen) caller.send("\r");
        caller.wait_for_end();
        if (!c.inside_gnu_screen) EXPECT_EQ(erases_a_run(caller.output()), c.erased);
    }
    remove_directory(screen_directory);
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetTerminalType, ::testing::ValuesIn(terminal_type_cases),
                         case_name<TerminalTypeCase>);

// The real telnet client's own commands, from its "telnet>" prompt, in the
// middle of an answer: a synch (IAC DM as urgent data) loses nothing typed
// around it, and "send ec" and "send el" are the erase keys.
struct ClientCommandCase {
    const char* name;
    std::string before;   // typed at the first field
    const char* command;  // at the client's prompt
    std::string after;
    std::string stored;
};

const ClientCommandCase client_command_cases[] = {
    {"a synch", "Cal", "send synch", "ler", "Caller"},
    {"an abort output with its synch", "Cal", "send ao", "ler", "Caller"},
    {"erase character", "Callerx", "send ec", "", "Caller"},
    {"erase line", "junk", "send el", "Caller", "Caller"},
};

class TelnetClientCommand : public ::testing::TestWithParam<ClientCommandCase> {};

TEST_P(TelnetClientCommand, KeepsTheAnswerAsTyped) {
    const ClientCommandCase& c = GetParam();
    const std::string spool = make_temporary_directory();
    SocketActivation listener({"--telnet", "--charset=cp437", "--spool", spool});
    ASSERT_TRUE(listener.listening()) << listener.log();
    PtySession caller(telnet_client(listener.port(), true));
    ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); })) << listener.log();
    caller.send(c.before);
    ASSERT_TRUE(caller.wait_for_text(6, 11, c.before));
    caller.send("\x1d");  // the client's escape character
    ASSERT_TRUE(
        caller.wait_until([&] { return caller.output().find("telnet> ") != std::string::npos; }));
    caller.send(std::string(c.command) + "\r");
    usleep(200 * 1000);
    caller.send(c.after + "\r");
    std::vector<std::string> stored = kept_answers();
    stored[0] = c.stored;
    for (int entry = 2; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(caller.wait_for_cursor(field.column, field.row)) << "entry " << entry;
        caller.send(answer_for(entry) + "\r");
    }
    caller.wait_for_end();
    EXPECT_EQ(listener.wait_for_children(1), std::vector<int>{0}) << listener.log();
    const std::vector<std::string> files = spool_files(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(spool + "/" + files[0]), expected_application_file(stored));
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetClientCommand, ::testing::ValuesIn(client_command_cases),
                         case_name<ClientCommandCase>);

// A caller's line with no telnet (a web page's terminal behind a bridge)
// has no way to say its type: --terminal-type says it for the line. The
// screens come out exactly on a light libvterm, which shows any cell left
// to an erase in the wrong colours had the program erased where the type
// does not.
struct TypeOptionCase {
    const char* name;
    const char* type;
    bool erased;
};

const TypeOptionCase type_option_cases[] = {
    {"xterm-256color erases in colour", "xterm-256color", true},
    {"vt100 does not", "vt100", false},
};

class TerminalTypeOption : public ::testing::TestWithParam<TypeOptionCase> {};

TEST_P(TerminalTypeOption, DecidesTheEraseForAPlainLine) {
    const TypeOptionCase& c = GetParam();
    const std::string work = make_temporary_directory();
    SocketRun run(
        {"--stdio", "--charset=utf8", std::string("--terminal-type=") + c.type, "--spool=" + work},
        true, false, {}, {});
    EmulatedTerminal terminal(30, 80, true);  // the farewell scrolls nothing away
    ASSERT_TRUE(run.read_until("\x1b[6;11H")) << "the cursor at the first field";
    terminal.feed(run.received);
    const std::size_t fed = run.received.size();
    EXPECT_EQ(terminal.differences_from(screen_of(expected_form_screen(), {' ', 0x07})), "");
    for (int entry = 1; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    run.read_until("the line closes, after the closing screen");
    EXPECT_EQ(run.status(), 0);
    terminal.feed(run.received.substr(fed));
    EXPECT_EQ(terminal.differences_from(screen_of(expected_closing_screen(), {' ', 0x07})), "");
    EXPECT_EQ(erases_a_run(run.received), c.erased);
    remove_directory(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalTypeOption, ::testing::ValuesIn(type_option_cases),
                         case_name<TypeOptionCase>);

TEST(TelnetCallerEnds, AHangUpAtAnyFieldEndsTheRunAtOnceWithNoFile) {
    const std::string spool = make_temporary_directory();
    SocketActivation listener({"--telnet", "--spool", spool});
    ASSERT_TRUE(listener.listening()) << listener.log();
    std::mt19937 random(static_cast<std::mt19937::result_type>(setting("SOAK_SEED", 20261222)));
    const int hang_up_at = 1 + static_cast<int>(random() % 25);
    {
        PtySession caller(telnet_client(listener.port(), false));
        ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); }));
        ASSERT_TRUE(answer_fields(caller, 1, hang_up_at - 1));
        const FormField& field = form_fields[hang_up_at - 1];
        ASSERT_TRUE(caller.wait_for_cursor(field.column, field.row));
        caller.signal(SIGKILL);  // the client dies: the connection closes
    }
    EXPECT_EQ(listener.wait_for_children(1, std::chrono::seconds(2)), std::vector<int>{255})
        << "field " << hang_up_at << "\n"
        << listener.log();
    EXPECT_TRUE(spool_files(spool).empty());
    remove_directory(spool);
}

TEST(TelnetCallerEnds, InterruptProcessIsTheBreakKey) {
    const std::string spool = make_temporary_directory();
    SocketActivation listener({"--telnet", "--spool", spool});
    ASSERT_TRUE(listener.listening()) << listener.log();
    PtySession caller(telnet_client(listener.port(), false));
    ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); }));
    caller.send("ab");
    ASSERT_TRUE(caller.wait_for_text(6, 11, "ab"));
    caller.send("\x1d");  // the client's escape character, then its command
    ASSERT_TRUE(
        caller.wait_until([&] { return caller.output().find("telnet>") != std::string::npos; }));
    caller.send("send ip\r");
    EXPECT_EQ(listener.wait_for_children(1), std::vector<int>{255}) << listener.log();
    caller.wait_for_end();
    // The client's own command line has moved its cursor; "^C" follows it.
    const std::size_t command = caller.output().find("send ip");
    ASSERT_NE(command, std::string::npos);
    EXPECT_NE(caller.output().find("^C", command), std::string::npos);
    EXPECT_TRUE(spool_files(spool).empty());
    remove_directory(spool);
}

// What the caller's own client prints when the line closes starts at
// column 1 of a row of its own, below the screen; a limit that closed the
// line says why on the row before it, in the default colours.
struct FarewellCase {
    const char* name;
    int answered;     // fields answered before the caller stops
    const char* why;  // the row below the screen, "" for none
};

const FarewellCase farewell_cases[] = {
    {"after the closing screen", 25, ""},
    {"after the idle time", 3, "No key for 1 second: the line is closed."},
};

class CallerFarewell : public ::testing::TestWithParam<FarewellCase> {};

TEST_P(CallerFarewell, LeavesTheCursorBelowTheScreen) {
    const FarewellCase& c = GetParam();
    const std::string spool = make_temporary_directory();
    SocketActivation listener({"--telnet", "--idle=1", "--spool", spool});
    ASSERT_TRUE(listener.listening()) << listener.log();
    SessionOptions options = telnet_client(listener.port(), false);
    options.rows = 30;  // room below the screen, as most windows have
    PtySession caller(options);
    ASSERT_TRUE(caller.wait_until([&] { return form_painted(caller); })) << listener.log();
    ASSERT_TRUE(answer_fields(caller, 1, c.answered));
    caller.wait_for_end();
    const std::string closed = "Connection closed by foreign host.";
    const int client_row = c.why[0] == '\0' ? 26 : 27;
    EXPECT_EQ(caller.screen().text(client_row, 1, static_cast<int>(closed.size())), closed)
        << caller.screen().text(26) << "\n"
        << caller.screen().text(27);
    if (c.why[0] != '\0') {
        EXPECT_EQ(caller.screen().text(26, 1, static_cast<int>(std::strlen(c.why))), c.why);
        EXPECT_EQ(caller.screen().cell(1, 26).attribute, caller.screen().cell(1, 29).attribute)
            << "the default colours";
    }
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerFarewell, ::testing::ValuesIn(farewell_cases),
                         case_name<FarewellCase>);

std::string door32(const std::string& comm_handle, const std::string& emulation) {
    return comm_handle +
           "\r\n38400\r\nTest Board 1.0\r\n17\r\nJos\x82 Real\r\nNighthawk\r\n50\r\n"
           "45\r\n" +
           emulation + "\r\n3\r\n";
}

std::string saved_application(const std::string& directory) {
    for (const std::string& name : spool_files(directory)) {
        if (name.rfind("APPLI-", 0) == 0) return name;
    }
    return "";
}

struct WayInCase {
    const char* name;
    const char* drop_file;  // "" for none
    std::vector<std::string> options;
    bool on_standard_io;
    const char* saved_name_end;  // the node, or any process id, and the dot before the machine
};

class WayIn : public ::testing::TestWithParam<WayInCase> {};

// The caller answers the probe as a UTF-8 terminal and types every answer;
// nothing of telnet's negotiation comes where a board has done it.
TEST_P(WayIn, TakesAWholeApplication) {
    const WayInCase& c = GetParam();
    const std::string work = make_temporary_directory();
    std::vector<std::string> arguments = c.options;
    arguments.push_back("--spool=" + work);
    if (*c.drop_file != '\0') {
        std::ofstream(work + "/door32.sys", std::ios::binary) << c.drop_file;
        arguments.push_back("--door32=" + work + "/door32.sys");
    }
    SocketRun run(arguments, c.on_standard_io);
    ASSERT_TRUE(run.read_until("\x1b[6n")) << run.received;
    EXPECT_NE(static_cast<uint8_t>(run.received[0]), 255) << "a negotiation of its own";
    run.send("\x1b[1;2R");
    ASSERT_TRUE(run.read_until("oXM CouRieR"));
    EXPECT_NE(run.received.find("\x1b[2J\x1b[H"), std::string::npos);
    for (int entry = 1; entry <= 25; ++entry)
        run.send("d" + std::to_string(entry) + "\r\n");
    if (*c.drop_file != '\0') {
        // A door stays on its closing screen until the caller has read it.
        ASSERT_TRUE(run.read_until("Press any key to go back to the board.")) << run.received;
        run.send(" ");
    }
    EXPECT_EQ(run.status(), 0);
    const std::vector<std::string> stored = kept_answers("d");
    const std::string saved = saved_application(work);
    ASSERT_FALSE(saved.empty());
    EXPECT_NE(saved.find(c.saved_name_end + this_machine() + ".TXT"), std::string::npos) << saved;
    EXPECT_EQ(read_file(work + "/" + saved), expected_application_file(stored));
    remove_directory(work);
}

const WayInCase way_in_cases[] = {
    {"a door on the socket the board hands over",
     "2\r\n3\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n3\r\n",
     {},
     false,
     "-3."},
    {"a door on standard input and output, handle -1",
     "2\r\n-1\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n4\r\n",
     {},
     true,
     "-4."},
    {"standard input and output", "", {"--stdio"}, true, "."},
};

INSTANTIATE_TEST_SUITE_P(Cases, WayIn, ::testing::ValuesIn(way_in_cases), case_name<WayInCase>);

// A telnet client's window size, first reported too small: the notice, and
// the form once the window is made large enough, the keys typed kept.
TEST(CallerWindow, TooSmallShowsTheNoticeThenTheFormWhenLarger) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--telnet", "--charset=cp437", "--spool=" + work}, true);
    run.send(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x3c\x00\x14\xff\xf0", 12));
    ASSERT_TRUE(run.read_until("The form needs 80x24; this terminal is 60x20.")) << run.received;
    run.send("d1");
    const std::size_t before = run.received.size();
    run.send(std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9));
    ASSERT_TRUE(run.read_until("oXM CouRieR"));
    run.read_until("all that comes", 300);
    EmulatedTerminal terminal;
    terminal.feed(cp437_as_utf8(run.received.substr(before)));
    EXPECT_EQ(terminal.text(6, 11, 12), "d1");
    EXPECT_EQ(terminal.text(1, 1, 2), "\xda\xc4") << run.received.substr(before, 200);
    run.send("\r");
    for (int entry = 2; entry <= 25; ++entry)
        run.send("d" + std::to_string(entry) + "\r");
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(read_file(work + "/" + saved_application(work)),
              expected_application_file(kept_answers("d")));
    remove_directory(work);
}

// ssh -T: no pty on either side, so the caller's own terminal edits and
// echoes each line and sends it with a line feed; its answer to the probe
// waits in that line until the first Enter. The probe gives up, the screen
// goes out in CP437, and the late answer is not taken as typing.
TEST(CallerWithoutPty, FillsInTheFormALineAtATime) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--stdio", "--charset=auto", "--spool=" + work}, true);
    ASSERT_TRUE(run.read_until("\x1b[6n")) << run.received;
    const std::size_t probe_end = run.received.size();
    ASSERT_TRUE(run.read_until("oXM CouRieR"));
    const std::string screen = run.received.substr(probe_end);
    EXPECT_NE(screen.find('\xda'), std::string::npos) << "a CP437 corner";
    EXPECT_EQ(screen.find("\xe2\x94"), std::string::npos) << "no UTF-8 box drawing";
    run.send("\x1b[1;2Rd1\n");
    for (int entry = 2; entry <= 25; ++entry)
        run.send(answer_for(entry, "d") + "\n");
    const std::vector<std::string> stored = kept_answers("d");
    EXPECT_EQ(run.status(), 0);
    const std::string saved = saved_application(work);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_file(work + "/" + saved), expected_application_file(stored));
    remove_directory(work);
}

// A charset only guessed gives way to UTF-8 typed: the first answer holds
// "é" as the code page's one byte, and the screen is sent anew in UTF-8. A
// charset the sysop chose is never overridden.
struct GuessCase {
    const char* name;
    std::string charset_option;
    std::vector<std::string> environment;
    std::vector<std::string> first_answer_pieces;  // sent a piece at a time
    std::string stored;                            // the first answer in the file
    bool utf8_screen_before;
    bool utf8_screen_after;
    bool probe_sent;
    bool typed_during_probe = false;  // the answer comes before the form
};

// Each: the charset option, the environment, the first answer's pieces, what
// the file keeps of it, the first paint in UTF-8, UTF-8 after the answer,
// and whether the probe went out.
const GuessCase guess_cases[] = {
    {"an unanswered probe, then UTF-8 typed",
     "--charset=auto",
     {"TERM=xterm"},
     {"Jos\xc3\xa9"},
     "Jos\x82",
     false,
     true,
     true},
    {"a UTF-8 character split across reads",
     "--charset=auto",
     {"TERM=xterm"},
     {"Jos\xc3", "\xa9"},
     "Jos\x82",
     false,
     true,
     true},
    {"code page 437 bytes typed stay code page 437",
     "--charset=auto",
     {"TERM=xterm"},
     {"Jos\x82"},
     "Jos\x82",
     false,
     false,
     true},
    {"a charset the sysop chose is kept, UTF-8 typed into it read as UTF-8",
     "--charset=cp437",
     {"TERM=xterm"},
     {"Jos\xc3\xa9"},
     "Jos\x82",
     false,
     false,
     false},
    {"UTF-8 typed while the probe waits",
     "--charset=auto",
     {"TERM=xterm"},
     {"Jos\xc3\xa9"},
     "Jos\x82",
     true,
     true,
     true,
     true},
    {"sshd's UTF-8 locale decides without a probe",
     "--charset=auto",
     {"TERM=xterm", "SSH_CLIENT=192.0.2.7 50123 22", "LANG=C.UTF-8"},
     {"Jos\xc3\xa9"},
     "Jos\x82",
     true,
     true,
     false},
    {"sshd without a UTF-8 locale still probes",
     "--charset=auto",
     {"TERM=xterm", "SSH_CLIENT=192.0.2.7 50123 22", "LANG=C"},
     {"Jos\xc3\xa9"},
     "Jos\x82",
     false,
     true,
     true},
};

class GuessedCharset : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessedCharset, GivesWayToUtf8Typed) {
    const GuessCase& c = GetParam();
    const std::string work = make_temporary_directory();
    SocketRun run({"--stdio", c.charset_option, "--spool=" + work}, true, false, {}, c.environment);
    if (c.typed_during_probe) {
        ASSERT_TRUE(run.read_until("\x1b[6n"));
        for (const std::string& piece : c.first_answer_pieces)
            run.send(piece);
        run.send("\r");
    }
    ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    EXPECT_EQ(run.received.find("\x1b[6n") != std::string::npos, c.probe_sent);
    EXPECT_EQ(run.received.find("\xe2\x94\x80", run.received.find("\x1b[2J")) != std::string::npos,
              c.utf8_screen_before)
        << "box drawing in UTF-8 in the first paint";
    const std::size_t before = run.received.size();
    if (!c.typed_during_probe) {
        for (const std::string& piece : c.first_answer_pieces) {
            run.send(piece);
            usleep(100 * 1000);
        }
        run.send("\r");
    }
    ASSERT_TRUE(run.read_until("\x1b[7;14H", 3000)) << "the cursor at the second field";
    const std::string after = run.received.substr(before);
    if (!c.utf8_screen_before) {
        EXPECT_EQ(after.find("\xe2\x94") != std::string::npos, c.utf8_screen_after)
            << "box drawing in UTF-8 after the answer";
    }
    for (int entry = 2; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);
    std::vector<std::string> stored = kept_answers();
    stored[0] = c.stored;
    const std::string saved = saved_application(work);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_file(work + "/" + saved), expected_application_file(stored));
    remove_directory(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuessedCharset, ::testing::ValuesIn(guess_cases),
                         case_name<GuessCase>);

TEST(CallerLimits, NoKeyForTheIdleTimeEndsTheRunAsAHangUp) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--stdio", "--charset=utf8", "--idle=1", "--spool=" + work}, true);
    ASSERT_TRUE(run.read_until("oXM CouRieR"));
    run.send("ab");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.status(), 255);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_TRUE(spool_files(work).empty());
    remove_directory(work);
}

// Keys keep coming, so the caller is not idle, but nothing it is sent is
// read: the output that cannot be written for the idle time ends the run.
TEST(CallerLimits, ACallerThatStopsReadingIsHungUpAfterTheIdleTime) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--stdio", "--charset=utf8", "--idle=1", "--spool=" + work}, true, true);
    const auto start = std::chrono::steady_clock::now();
    int status = -1;
    for (int key = 0; key < 4000 && status < 0; ++key) {
        run.send(key % 60 == 59 ? "\r" : "x");
        usleep(2000);
        int raw = 0;
        if (waitpid(run.program, &raw, WNOHANG) == run.program) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
            run.program = -1;
        }
    }
    EXPECT_EQ(status, 255);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_TRUE(spool_files(work).empty());
    remove_directory(work);
}

TEST(CallerLimits, ACallerThatHangsUpEndsTheRunAtOnce) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--stdio", "--charset=cp437", "--spool=" + work}, true);
    ASSERT_TRUE(run.read_until("oXM CouRieR"));
    EXPECT_EQ(run.received.find("\xe2\x94"), std::string::npos)
        << "UTF-8 to a code page 437 caller";
    run.send("half an answer");
    shutdown(run.far_side, SHUT_RDWR);
    EXPECT_EQ(run.status(), 255);
    EXPECT_TRUE(spool_files(work).empty());
    remove_directory(work);
}

TEST(DoorCaller, AnAsciiOnlyTerminalIsToldAndTheRunEnds) {
    const std::string work = make_temporary_directory();
    const std::string drop_file = work + "/door32.sys";
    std::ofstream(drop_file, std::ios::binary) << door32("2\r\n3", "0");
    SocketRun door({"--door32=" + drop_file, "--spool=" + work}, false);
    EXPECT_TRUE(door.read_until("This form needs an ANSI terminal.\r\n"));
    EXPECT_EQ(door.status(), 1);
    EXPECT_EQ(door.received, "This form needs an ANSI terminal.\r\n");
    remove_directory(work);
}

// The drop file's time left runs out (its least, one minute): the caller
// is told on the row before the last of a 25-row screen, and the run ends
// as a hang-up with no file, the cursor on the last row, nothing scrolled.
TEST(DoorCaller, TheTimeLeftRunningOutIsSaidBeforeTheLineCloses) {
    const std::string work = make_temporary_directory();
    const std::string drop_file = work + "/door32.sys";
    std::ofstream(drop_file, std::ios::binary)
        << "2\r\n3\r\n38400\r\nTest Board 1.0\r\n17\r\nJos\x82 Real\r\nNighthawk\r\n50\r\n"
           "1\r\n1\r\n3\r\n";
    SocketRun door({"--door32=" + drop_file, "--spool=" + work}, false);
    ASSERT_TRUE(door.read_until("oXM CouRieR"));
    door.send("half an answer");
    const std::string told = "\x1b[24;1HYour time on the board is up.\x1b[K\x1b[25;1H";
    EXPECT_TRUE(door.read_until(told, 75000)) << door.received.substr(door.received.size() - 80);
    EXPECT_EQ(door.status(), 255);
    EXPECT_EQ(door.received.substr(door.received.size() - told.size()), told);
    EXPECT_TRUE(spool_files(work).size() == 1) << "only the drop file";
    remove_directory(work);
}

// A board's menu takes one key, and the Enter a caller adds by habit is
// on the line when the door starts: a door's line drops what waited
// before the form, on its socket as on standard I/O; a caller's line that
// is no door keeps it, as the first answer.
TEST(DoorCaller, KeysWaitingWhenADoorStartsAreDroppedAndOtherLinesKeepThem) {
    struct LineCase {
        const char* name;
        const char* comm_handle;  // nullptr: no door, --stdio
        bool on_standard_io;
    };
    const LineCase cases[] = {
        {"a door on the board's socket", "2\r\n3", false},
        {"a door on standard I/O", "2\r\n-1", true},
        {"a caller's line that is no door", nullptr, true},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = make_temporary_directory();
        std::vector<std::string> arguments = {"--charset=utf8", "--spool=" + work};
        if (c.comm_handle != nullptr) {
            std::ofstream(work + "/door32.sys", std::ios::binary) << door32(c.comm_handle, "1");
            arguments.push_back("--door32=" + work + "/door32.sys");
            arguments.push_back("--door-wait=0");
        } else {
            arguments.push_back("--stdio");
        }
        // The keys are on the line before the program runs: the child waits
        // for them to be written.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        SocketRun run(arguments, c.on_standard_io, false, [&gate] {
            char go;
            close(gate[1]);
            [[maybe_unused]] const ssize_t got = read(gate[0], &go, 1);
        });
        close(gate[0]);
        run.send("early\r");
        ASSERT_EQ(write(gate[1], "g", 1), 1);
        close(gate[1]);
        ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
        std::vector<std::string> stored = kept_answers();
        const int first = c.comm_handle != nullptr ? 1 : 2;
        if (c.comm_handle == nullptr) stored[0] = "early";
        for (int entry = first; entry <= 25; ++entry)
            run.send(answer_for(entry) + "\r");
        EXPECT_EQ(run.status(), 0);
        const std::string saved = saved_application(work);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(read_file(work + "/" + saved), expected_application_file(stored));
        remove_directory(work);
    }
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string message_start;
    long lines;  // a value the options themselves refuse comes with a hint
};

class CallerOptionRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CallerOptionRefused, WithOneLineAndStatus2BeforeAnythingIsSent) {
    SessionOptions options;
    options.arguments = GetParam().arguments;
    PtySession session(options);
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(session.output().rfind(GetParam().message_start, 0), 0u) << session.output();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(session.output().begin(), session.output().end(), '\n'), GetParam().lines);
}

const RefusalCase refusal_cases[] = {
    {"a spool directory that is missing",
     {"--spool=/nonexistent/spool"},
     "appform: spool directory '/nonexistent/spool': No such file or directory",
     1},
    {"a spool that is a file",
     {"--spool=/etc/hostname"},
     "appform: spool directory '/etc/hostname': Not a directory",
     1},
    {"a drop file that is missing",
     {"--door32=/nonexistent/door32.sys"},
     "appform: cannot read drop file '/nonexistent/door32.sys': No such file or directory",
     1},
    {"a malformed drop file",
     {"--door32=/etc/hostname"},
     "appform: drop file '/etc/hostname': ",
     1},
    {"a bad charset", {"--charset=ebcdic"}, "appform: unknown charset", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallerOptionRefused, ::testing::ValuesIn(refusal_cases),
                         case_name<RefusalCase>);

}  // namespace

namespace {

// A spool name already taken (the same node in the same second, a file
// gathered from elsewhere) gets -2 after the node, before the machine, so
// that the machine stays all that stands between the first dot and .TXT.
TEST(SpoolNames, ATakenNameGetsItsNumberBeforeTheMachine) {
    const std::string work = make_temporary_directory();
    const std::string machine = this_machine();
    const auto stamp = [](std::time_t when) {
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", std::gmtime(&when));
        return std::string(text);
    };
    const std::time_t now = std::time(nullptr);
    for (std::time_t when = now; when < now + 20; ++when)
        std::ofstream(work + "/APPLI-" + stamp(when) + "-3." + machine + ".TXT") << "taken";
    std::ofstream(work + "/door32.sys", std::ios::binary) << door32("2\r\n-1", "1");
    SocketRun door(
        {"--door32=" + work + "/door32.sys", "--door-wait=0", "--charset=utf8", "--spool=" + work},
        true);
    ASSERT_TRUE(door.read_until("oXM CouRieR"));
    for (int entry = 1; entry <= 25; ++entry)
        door.send(answer_for(entry) + "\r");
    EXPECT_EQ(door.status(), 0);
    std::vector<std::string> second_tries;
    for (const std::string& name : spool_files(work)) {
        if (name.find("-3-2." + machine + ".TXT") != std::string::npos)
            second_tries.push_back(name);
    }
    ASSERT_EQ(second_tries.size(), 1u);
    EXPECT_EQ(read_file(work + "/" + second_tries[0]), expected_application_file(kept_answers()));
    remove_directory(work);
}

}  // namespace

namespace {

// A spool whose default ACL names who reads it (the package's readers'
// group) gets files whose mode lets that ACL through (0640, the owning
// group given nothing by the ACL); a spool without one, files 0600.
TEST(SpoolRights, FollowTheSpoolsDefaultAcl) {
    if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "no setfacl (acl)";
    for (const bool with_acl : {true, false}) {
        const std::string work = make_temporary_directory();
        const std::string spool = work + "/spool";
        ASSERT_EQ(mkdir(spool.c_str(), 0770), 0);
        if (with_acl) {
            ASSERT_EQ(
                std::system(
                    ("setfacl -m g:daemon:rx,d:u::rwx,d:g::---,d:g:daemon:r-x,d:o::--- " + spool)
                        .c_str()),
                0);
        }
        SocketRun run({"--stdio", "--charset=utf8", "--spool=" + spool}, true);
        ASSERT_TRUE(run.read_until("oXM CouRieR"));
        for (int entry = 1; entry <= 25; ++entry)
            run.send(answer_for(entry) + "\r");
        EXPECT_EQ(run.status(), 0);
        const std::vector<std::string> files = spool_files(spool);
        ASSERT_EQ(files.size(), 1u);
        struct stat status {};
        ASSERT_EQ(stat((spool + "/" + files[0]).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, with_acl ? 0640u : 0600u) << files[0];
        remove_directory(work);
    }
}

}  // namespace
