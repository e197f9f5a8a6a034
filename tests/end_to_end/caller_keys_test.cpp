// What a caller types, as boards and clients really send it, saved as it
// should be: an Esc glued to the next key, UTF-8 and code page 437 typed
// whatever the screen speaks; a terminal type that comes late still
// decides the first paint; a door's wait after its closing screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"
#include "tests/support/vterm_screen.h"

namespace {

std::string saved_in(const std::string& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("APPLI-", 0) == 0) return read_file(entry.path().string());
    }
    return "";
}

// A drop file for standard I/O (handle -1), node 4.
std::string write_drop_file(const std::string& work) {
    const std::string path = work + "/door32.sys";
    std::ofstream(path, std::ios::binary)
        << "2\r\n-1\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n4\r\n";
    return path;
}

struct TypedCase {
    const char* name;
    std::vector<std::string> options;  // "--door32" for the test's drop file
    std::string typed;                 // the first answer, before its Enter
    std::string stored;                // what the file keeps of it
    bool screen_turns_utf8;            // the screen is sent anew in UTF-8 after it
};

class CallerTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(CallerTyping, SavesWhatWasMeant) {
    const TypedCase& c = GetParam();
    const std::string work = make_temporary_directory();
    std::vector<std::string> arguments = {"--spool=" + work};
    for (const std::string& option : c.options)
        arguments.push_back(option == "--door32" ? "--door32=" + write_drop_file(work) : option);
    SocketRun run(arguments, true);
    ASSERT_TRUE(run.read_until("oXM CouRieR", 3000)) << run.received;
    ASSERT_TRUE(run.read_until("\x1b[6;11H")) << "the cursor at the first field";
    const std::size_t before = run.received.size();
    run.send(c.typed);
    usleep(150 * 1000);  // past the pause that tells a lone Esc
    run.send("\r");
    ASSERT_TRUE(run.read_until("\x1b[7;14H", 3000)) << "the cursor at the second field";
    EXPECT_EQ(run.received.find("\xe2\x94", before) != std::string::npos, c.screen_turns_utf8);
    for (int entry = 2; entry <= 25; ++entry)
        run.send(answer_for(entry) + "\r");
    EXPECT_EQ(run.status(), 0);
    std::vector<std::string> stored = kept_answers();
    stored[0] = c.stored;
    EXPECT_EQ(saved_in(work), expected_application_file(stored));
    remove_directory(work);
}

const std::vector<std::string> utf8_line = {"--stdio", "--charset=utf8"};
const std::vector<std::string> cp437_line = {"--stdio", "--charset=cp437"};

const TypedCase typed_cases[] = {
    {"Esc glued to a letter erases and the letter is typed", utf8_line,
     "abc\x1b"
     "Zed",
     "Zed", false},
    {"Esc glued to O and a word", utf8_line, "abc\x1bOscar", "Oscar", false},
    {"a cursor key still does nothing", utf8_line, "ab\x1b[Dc", "abc", false},
    {"UTF-8 typed into a code page 437 screen", cp437_line, "Jos\xc3\xa9", "Jos\x82", false},
    {"code page 437 typed into a UTF-8 screen", utf8_line, "Jos\x82", "Jos\x82", false},
    {"a character code page 437 lacks, into a UTF-8 screen", utf8_line, "Jo\xc5\x82s", "Jos",
     false},
    {"a guessed screen behind a board stays code page 437 when UTF-8 is typed",
     {"--door32", "--door-wait=0"},
     "Jos\xc3\xa9",
     "Jos\x82",
     false},
    {"a guessed screen on a listener's line turns UTF-8 when UTF-8 is typed",
     {"--stdio"},
     "Jos\xc3\xa9",
     "Jos\x82",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallerTyping, ::testing::ValuesIn(typed_cases),
                         case_name<TypedCase>);

// A telnet client that agrees to TTYPE late and sends its type later
// still: the type is asked for only once the client agreed, and the first
// paint waits for it, so an xterm gets its erases from the start.
TEST(TelnetTerminalType, ComingLateStillDecidesTheFirstPaint) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--telnet", "--charset=cp437", "--spool=" + work}, true);
    ASSERT_TRUE(run.read_until("\xff\xfd\x18"));  // DO TTYPE
    usleep(300 * 1000);
    EXPECT_EQ(run.received.find("\xff\xfa\x18\x01"), std::string::npos)
        << "SEND before the client agreed";
    EXPECT_EQ(run.received.find("oXM"), std::string::npos) << "painted before the type came";
    run.send("\xff\xfb\x18");  // WILL TTYPE
    ASSERT_TRUE(run.read_until("\xff\xfa\x18\x01\xff\xf0"));
    usleep(300 * 1000);
    run.send(std::string("\xff\xfa\x18\x00XTERM\xff\xf0", 11));
    ASSERT_TRUE(run.read_until("oXM CouRieR")) << run.received;
    ASSERT_TRUE(run.read_until("\x1b[6;11H"));
    // An erase in colour leaves the blank rows below the form as they are;
    // a terminal not known has them written out.
    EXPECT_EQ(run.received.find(std::string(80, ' ')), std::string::npos)
        << "the blank rows written as for a terminal not known";
    run.send("\x03");
    EXPECT_EQ(run.status(), 255);
    remove_directory(work);
}

// A client that never answers TTYPE: the paint waits no longer than the
// probe would, and goes out as for a terminal not known.
TEST(TelnetTerminalType, NeverComingHoldsThePaintNoLongerThanTheProbe) {
    const std::string work = make_temporary_directory();
    SocketRun run({"--telnet", "--charset=cp437", "--spool=" + work}, true);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.read_until("oXM CouRieR", 3000)) << run.received;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_NE(run.received.find(std::string(80, ' ')), std::string::npos)
        << "the blank rows written out";
    run.send("\x03");
    EXPECT_EQ(run.status(), 255);
    remove_directory(work);
}

// A door's run stays on its closing screen, with a hint on the row before
// the last, until a key or its wait ends it; either way the application
// is saved, the status 0, the hint erased, nothing scrolled.
TEST(DoorWait, EndsWithAKeyOrItsLimitAndLeavesTheClosingScreen) {
    for (const bool key : {true, false}) {
        const std::string work = make_temporary_directory();
        SocketRun run({"--door32=" + write_drop_file(work), "--door-wait=1", "--charset=utf8",
                       "--spool=" + work},
                      true);
        ASSERT_TRUE(run.read_until("oXM CouRieR"));
        for (int entry = 1; entry <= 25; ++entry)
            run.send(answer_for(entry) + "\r");
        ASSERT_TRUE(run.read_until("\x1b[24;1HPress any key to go back to the board.\x1b[K"));
        EXPECT_FALSE(saved_in(work).empty()) << "saved before the wait";
        const auto started = std::chrono::steady_clock::now();
        if (key) run.send("x");
        EXPECT_EQ(run.status(), 0);
        const auto waited = std::chrono::steady_clock::now() - started;
        if (key) EXPECT_LT(waited, std::chrono::milliseconds(800));
        if (!key) EXPECT_GE(waited, std::chrono::milliseconds(700));
        run.read_until("the rest", 200);
        EmulatedTerminal screen;
        screen.feed(run.received);
        EXPECT_EQ(screen.text(24), std::string(80, ' ')) << "the hint erased";
        EXPECT_EQ(screen.text(1, 1, 2), "\xda\xc4") << "nothing scrolled";
        EXPECT_EQ(screen.cursor_row(), 25);
        EXPECT_EQ(saved_in(work), expected_application_file(kept_answers()));
        remove_directory(work);
    }
}

}  // namespace
