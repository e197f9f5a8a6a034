// The PC screen on the terminals people have: light default colours, one
// that erases in its own default colours (GNU screen), larger and smaller
// windows, a window made large enough in the middle of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/end_to_end/gnu_screen.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"
#include "tests/support/expected_screens.h"

namespace {

enum class Shown : uint8_t { form, notice };

// One terminal and what is expected on it. at_start is not handed to the program: it chooses which
// checks the test makes.
struct SetupCase {
    const char* name;
    int rows;
    int columns;
    const char* term;
    bool light;
    bool inside_gnu_screen;
    Shown at_start;
    int rows_later = 0;  // a resize after two keys typed, if not 0
    int columns_later = 0;
};

// A shell's output over the whole window, as after a long listing.
std::string shell_output(int rows, int columns) {
    // Each row is addressed by itself, so nothing depends on the terminal wrapping lines. No cell
    // stays blank (row 3, column 9 holds '2'), so whatever the program fails to clear shows up in
    // the comparisons.
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        text += "\x1b[" + std::to_string(row) + ";1H";
        for (int column = 1; column <= columns; ++column)
            text += static_cast<char>('0' + (row + column) % 10);
    }
    return text;
}

// Every cell outside the top-left 80x25 blank in the PC's black.
std::string outside_differences(const EmulatedTerminal& terminal) {
    for (int row = 1; row <= terminal.rows(); ++row) {
        for (int column = 1; column <= terminal.columns(); ++column) {
            if (row <= screen_rows && column <= screen_columns) continue;
            const ScreenCell cell = terminal.cell(column, row);
            // The foreground is not compared, since a blank does not show it. The first cell that
            // differs ends the search; an empty string means none does, as in a window with
            // nothing outside the 80x25.
            if (cell.character != ' ' || background_of(cell.attribute) != 0) {
                return "column " + std::to_string(column) + " row " + std::to_string(row) +
                       ": shown " + std::to_string(cell.character) + "/" +
                       std::to_string(cell.attribute);
            }
        }
    }
    return "";
}

// The screen as the terminal should show it, of the rows it has.
std::string screen_differences(const EmulatedTerminal& terminal, const ExpectedScreen& expected) {
    ScreenBuffer wanted = screen_of(expected, {' ', 0x07});
    // Rows the terminal lacks are filled from the terminal itself and so cannot differ: with 24
    // rows that is row 25, with 25 or more none.
    for (int row = terminal.rows() + 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column)
            wanted.cells[cell_index(column, row)] = terminal.cell(column, row);
    }
    return terminal.differences_from(wanted);
}

std::string all_text(const EmulatedTerminal& terminal) {
    std::string text;
    for (int row = 1; row <= terminal.rows(); ++row)
        text += terminal.text(row, 1, terminal.columns()) + "\n";
    return text;
}

// Rows come first here but columns first in the text: 20 and 60 give "this terminal is 60x20".
std::string notice_for(int rows, int columns) {
    return "The form needs 80x24; this terminal is " + std::to_string(columns) + "x" +
           std::to_string(rows) + ".";
}

SessionOptions options_for(const SetupCase& c, const std::string& screen_directory) {
    SessionOptions options;
    options.rows = c.rows;
    options.columns = c.columns;
    options.light_terminal = c.light;
    // The window is full before the program starts, so the form or the notice has to clear what it
    // does not write over.
    options.shown_before_start = shell_output(c.rows, c.columns);
    options.environment = {std::string("TERM=") + c.term, "LANG=C.UTF-8"};
    if (c.inside_gnu_screen) run_inside_gnu_screen(options, screen_directory, {APPFORM_PATH});
    return options;
}

class TerminalSetup : public ::testing::TestWithParam<SetupCase> {};

// Fills in the whole form on each terminal, whether or not it can be seen, and checks the screen
// at the start, after a resize and at the end. The written file and the exit status must be the
// same in every case, also where only the notice was ever shown.
TEST_P(TerminalSetup, ShowsTheScreensWholeOrSaysWhatSizeIsNeeded) {
    const SetupCase& c = GetParam();
    const std::string screen_directory = make_temporary_directory();
    // Declared before the session and so destroyed after it, also when a failed ASSERT leaves the
    // test early.
    const ScreenSessionsQuit quit_screen{screen_directory};
    PtySession session(options_for(c, screen_directory));
    const EmulatedTerminal& terminal = session.screen();
    const FormField& first = form_fields[0];
    // The cursor reaching the first field is the sign that the form is up; comparing earlier could
    // catch it half drawn.
    if (c.at_start == Shown::form) {
        ASSERT_TRUE(session.wait_for_cursor(first.column, first.row)) << terminal.text(1);
        EXPECT_EQ(screen_differences(terminal, expected_form_screen()), "");
        EXPECT_EQ(outside_differences(terminal), "");
    } else {
        ASSERT_TRUE(session.wait_for_text(1, 1, notice_for(c.rows, c.columns)))
            << terminal.text(1, 1, c.columns);
        // The notice takes row 1 alone, and the shell's digits must be gone from all the rows
        // below.
        for (int row = 2; row <= c.rows; ++row)
            EXPECT_EQ(terminal.text(row, 1, c.columns), std::string(c.columns, ' ')) << row;
    }

    // Sent in the notice cases too: the keys must reach the first field although it is not on the
    // screen.
    session.send("ab");
    if (c.rows_later != 0) {
        // Gives the program time to take both keys while the window is still too small.
        session.wait_until_idle(std::chrono::milliseconds(100));
        session.resize(c.rows_later, c.columns_later);
        // The form comes whole, with what was typed while it could not be seen.
        ASSERT_TRUE(session.wait_for_cursor(first.column + 2, first.row)) << terminal.text(1);
        session.settle();
        // The empty form with the two typed letters in its first field. The resized windows have
        // at least 25 rows, so the screen is compared in full, without the allowance
        // screen_differences makes.
        ScreenBuffer wanted = screen_of(expected_form_screen(), {' ', 0x07});
        wanted.cells[cell_index(first.column, first.row)] = {'a', 0x07};
        wanted.cells[cell_index(first.column + 1, first.row)] = {'b', 0x07};
        EXPECT_EQ(terminal.differences_from(wanted), "");
        EXPECT_EQ(outside_differences(terminal), "");
    }
    // The first field already holds "ab" and gets only Enter; the other 24 get their answer and
    // Enter.
    for (int entry = 1; entry <= 25; ++entry)
        session.send((entry == 1 ? "" : answer_for(entry)) + "\r");
    std::vector<std::string> kept = kept_answers();
    // "ab" was typed in place of the usual first answer, so the file must hold it too.
    kept[0] = "ab";

    // False only for a window that starts too small and stays so, such as 60x20 without a resize;
    // there the notice is expected to the end.
    const bool closing_in_view = c.at_start == Shown::form || c.rows_later != 0;
    if (closing_in_view) {
        EXPECT_TRUE(session.wait_until([&] {
            return screen_differences(terminal, expected_closing_screen()).empty();
        })) << screen_differences(terminal, expected_closing_screen())
            << "\n"
            << all_text(terminal);
    }
    // Inside GNU screen the session does not end with the program, so the program's exit status is
    // read from a file.
    if (c.inside_gnu_screen) {
        EXPECT_TRUE(session.wait_until(
            [&] { return read_file(session.directory() + "/status") == "0\n"; }));
    } else {
        const ProcessEnd end = session.wait_for_end();
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 0);
    }
    session.settle();
    if (closing_in_view) {
        // After the end, with the shell's turn to come below it.
        EXPECT_EQ(screen_differences(terminal, expected_closing_screen()), "");
        EXPECT_EQ(outside_differences(terminal), "");
    } else {
        // The notice must still stand in row 1 after the program has ended.
        EXPECT_TRUE(session.wait_for_text(1, 1, notice_for(c.rows, c.columns)));
    }
    EXPECT_EQ(read_file(session.directory() + "/APPLI.TXT"), expected_application_file(kept));
    if (c.inside_gnu_screen) {
        // One more Enter closes the window inside GNU screen, and with it the session ends.
        session.send("\r");
        EXPECT_TRUE(session.wait_for_end().exited) << "screen, with its window closed";
    }
    remove_directory(screen_directory);
}

// The names give columns first, the fields rows first: "79x25" is 25, 79. 80x24 is the smallest
// window that shows the form, 79x25 is one column short of it, and the last two cases start too
// small and grow.
const SetupCase setup_cases[] = {
    {"80x25, dark", 25, 80, "xterm-256color", false, false, Shown::form},
    {"80x25, light", 25, 80, "xterm-256color", true, false, Shown::form},
    {"80x24, light", 24, 80, "xterm-256color", true, false, Shown::form},
    {"132x43, light", 43, 132, "xterm-256color", true, false, Shown::form},
    {"a terminal type not known to erase in colour, light", 25, 80, "vt220", true, false,
     Shown::form},
    {"GNU screen without bce, light, 80x25", 25, 80, "xterm-256color", true, true, Shown::form},
    {"GNU screen without bce, light, 132x43", 43, 132, "xterm-256color", true, true, Shown::form},
    {"79x25", 25, 79, "xterm-256color", false, false, Shown::notice},
    {"60x20", 20, 60, "xterm-256color", false, false, Shown::notice},
    {"60x20 made 80x25 in the middle", 20, 60, "xterm-256color", true, false, Shown::notice, 25,
     80},
    {"79x25 made 132x43 in the middle", 25, 79, "xterm-256color", true, false, Shown::notice, 43,
     132},
};

INSTANTIATE_TEST_SUITE_P(Cases, TerminalSetup, ::testing::ValuesIn(setup_cases),
                         case_name<SetupCase>);

}  // namespace
