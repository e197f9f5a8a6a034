// The whole run of the real program as a user sees it: the painted form,
// the typed answers, the closing screen left in view, the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"
#include "tests/support/expected_file.h"
#include "tests/support/expected_screens.h"

namespace {

std::string differences(const EmulatedTerminal& terminal, const ExpectedScreen& expected,
                        TextAttribute undrawn) {
    return terminal.differences_from(screen_of(expected, {' ', undrawn}));
}

TEST(WholeRun, FromThePaintedFormToTheClosingScreenAndTheFile) {
    PtySession session;
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    EXPECT_EQ(differences(session.screen(), expected_form_screen(), 0x07), "");

    std::vector<std::string> typed;
    for (int entry = 1; entry <= 25; ++entry)
        typed.push_back("x" + std::to_string(entry));
    typed[3] = "Female";  // the Sex field holds one cell: the rest runs on over the form
    typed[24] = "Couriering at night \xc3\xa9t\xc3\xa9";
    for (int entry = 1; entry <= 25; ++entry) {
        const FormField& field = form_fields[entry - 1];
        ASSERT_TRUE(session.wait_for_cursor(field.column, field.row)) << entry;
        if (entry == 5) {
            // The surplus of the Sex answer stands over "] " and "Mo".
            EXPECT_EQ(session.screen().text(8, 19, 24), "Female");
            EXPECT_EQ(session.screen().cell(23, 8).attribute, 0x07);
            EXPECT_EQ(session.screen().text(8, 25, 27), "dem");
        }
        session.send(typed[static_cast<std::size_t>(entry - 1)] + "\r");
    }
    const ProcessEnd end = session.wait_for_end();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    // The closing screen stays in view with the cursor parked below it.
    EXPECT_EQ(differences(session.screen(), expected_closing_screen(), 0x07), "");
    EXPECT_EQ(session.screen().cursor_column(), 20);
    EXPECT_EQ(session.screen().cursor_row(), 20);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));

    std::vector<std::string> kept;
    for (int entry = 1; entry <= 25; ++entry) {
        std::string answer = typed[static_cast<std::size_t>(entry - 1)];
        // The file holds code page 437: "é" is byte 0x82.
        for (std::size_t at; (at = answer.find("\xc3\xa9")) != std::string::npos;) {
            answer.replace(at, 2, "\x82");
        }
        kept.push_back(answer.substr(0, form_fields[entry - 1].max_length));
    }
    std::ifstream file(session.directory() + "/APPLI.TXT", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), expected_application_file(kept));
}

}  // namespace

namespace {

// The local run's bytes, a whole application typed a field at a time and
// a run broken off, are exactly those recorded from the program before a
// caller's line learnt its terminals' quirks: nothing meant for callers
// reaches the local terminal. APPFORM_RECORD_LOCAL_RUN=DIR writes them
// there instead.
TEST(WholeRun, TheLocalRunSendsTheBytesItAlwaysHas) {
    const char* record = std::getenv("APPFORM_RECORD_LOCAL_RUN");
    const auto check = [&](const std::string& name, const std::string& output) {
        const std::string path = APPFORM_SOURCE_DIR "/tests/end_to_end/recorded/" + name;
        if (record != nullptr) {
            std::ofstream(std::string(record) + "/" + name, std::ios::binary) << output;
            return;
        }
        std::ifstream recorded(path, std::ios::binary);
        ASSERT_TRUE(recorded.good()) << path;
        std::stringstream bytes;
        bytes << recorded.rdbuf();
        EXPECT_EQ(output, bytes.str()) << name;
    };
    {
        PtySession session;
        for (int entry = 1; entry <= 25; ++entry) {
            const FormField& field = form_fields[entry - 1];
            ASSERT_TRUE(session.wait_for_cursor(field.column, field.row)) << entry;
            session.send("a" + std::to_string(entry) + "\r");
        }
        EXPECT_EQ(session.wait_for_end().status, 0);
        check("local-saved.bytes", session.output());
    }
    {
        PtySession session;
        ASSERT_TRUE(session.wait_for_cursor(11, 6));
        session.send("Esc\x1bZed\x03");
        EXPECT_EQ(session.wait_for_end().status, 255);
        check("local-broken-off.bytes", session.output());
    }
}

}  // namespace
