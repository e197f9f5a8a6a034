// A console started on the in-memory host, with the screen cleared.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tests/support/memory_host.h"

// A test first scripts its input, then calls into the console, which takes the input from the
// memory host, and last looks at the cells or at what the host recorded. To run with other
// terminal traits, a test changes keys and calls start() again; that also wipes the script and the
// recordings.
class ConsoleFixture : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    void start() {
        *memory = MemoryHost{};
        // Must follow the reset above, which would overwrite the traits; the console receives them
        // when it opens the terminal.
        memory->keys = keys;
        ASSERT_EQ(start_console(*console, memory_host(*memory)), ConsoleStart::ready);
        clear_screen(*console);
    }

    // Types the keys ('|' is a pause) and reads one answer.
    ReadOutcome read(std::string_view keys_typed, uint8_t max_length, std::string* answer) {
        script(keys_typed);
        // Holds 255 bytes, the largest length a uint8_t max_length can ask for.
        FixedString<255> text;
        const ReadOutcome outcome = read_answer(*console, max_length, text.slot());
        *answer = std::string(text.bytes, text.length);
        return outcome;
    }

    std::string read(std::string_view keys_typed, uint8_t max_length = 255) {
        std::string answer;
        EXPECT_EQ(read(keys_typed, max_length, &answer), ReadOutcome::completed);
        return answer;
    }

    // Types the keys and then loses the terminal, so the screen can be
    // looked at in the middle of a line.
    std::string read_until_hang_up(std::string_view keys_typed) {
        script(keys_typed);
        // The host doesn't move past a hang-up, so any later wait in the same test also reports
        // one.
        hang_up(*memory);
        FixedString<255> text;
        EXPECT_EQ(read_answer(*console, 255, text.slot()), ReadOutcome::hung_up);
        return std::string(text.bytes, text.length);
    }

    // "ab|c" becomes the bytes "ab", a pause and the byte "c". A '|' can't be typed this way; a
    // test that needs one calls type_keys itself.
    void script(std::string_view keys_typed) {
        std::size_t start = 0;
        // Runs one step past the end so that the last stretch of keys, which has no '|' after it,
        // is also sent.
        for (std::size_t i = 0; i <= keys_typed.size(); ++i) {
            if (i == keys_typed.size() || keys_typed[i] == '|') {
                if (i > start) type_keys(*memory, keys_typed.substr(start, i - start));
                if (i < keys_typed.size()) pause_typing(*memory);
                start = i + 1;
            }
        }
    }

    // Reads the console's own cells, not the terminal output. Both columns are included and count
    // from 1.
    std::string row_text(int row, int from, int to) const {
        std::string text;
        for (int column = from; column <= to; ++column) {
            text += static_cast<char>(console->screen.cells[cell_index(column, row)].character);
        }
        return text;
    }

    ScreenCell cell(int column, int row) const {
        return console->screen.cells[cell_index(column, row)];
    }

    TerminalTraits keys = {
        .erase_character = 127, .interrupt_character = 3, .erases_in_colour = true};
    // The host passed to start_console points at this object, so start() assigns a new value into
    // it instead of replacing it. Being declared before the console, it is also destroyed after
    // it.
    std::unique_ptr<MemoryHost> memory = std::make_unique<MemoryHost>();
    std::unique_ptr<Console> console = std::make_unique<Console>();
};
