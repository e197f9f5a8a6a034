// The renderer against a real terminal (libvterm): colours in the PC's
// order, every character and attribute arriving, random changes always
// leaving the terminal showing the screen, and the bytes it costs.
#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "tests/support/console_fixture.h"
#include "tests/support/vterm_screen.h"

namespace {

// A view, not a copy: the next render into the same buffer overwrites what it shows.
std::string_view bytes_of(const OutputBuffer& output) {
    return {reinterpret_cast<const char*>(output.bytes), output.length};
}

// The screen, what the terminal is believed to show, and the terminal itself. The last two agree
// only while each render is also fed to the emulator.
struct Renderer {
    std::unique_ptr<ScreenBuffer> screen = std::make_unique<ScreenBuffer>();
    std::unique_ptr<TerminalImage> shown = std::make_unique<TerminalImage>();
    std::unique_ptr<OutputBuffer> output = std::make_unique<OutputBuffer>();
    EmulatedTerminal terminal;

    Renderer() {
        for (ScreenCell& cell : screen->cells)
            cell = {' ', 0x07};
        // With the image forgotten, the first render cannot rely on anything already being on the
        // terminal.
        forget_terminal_image(*shown);
        shown->erases_in_colour = true;
        shown->rows_shown = screen_rows;
    }

    std::string_view render(int column = 1, int row = 1, bool place = true) {
        // Emptied first, so that the bytes fed and returned are those of this render alone.
        output->length = 0;
        render_screen(*screen, *shown, all_rows, place, column, row, *output);
        terminal.feed(bytes_of(*output));
        return bytes_of(*output);
    }
};

// Renders without feeding the emulator, for output it cannot read as it is.
void output_only(Renderer& renderer, int column, int row) {
    // After this the image has moved on but renderer.terminal has not, so the caller needs a
    // terminal of its own to compare.
    renderer.output->length = 0;
    render_screen(*renderer.screen, *renderer.shown, all_rows, true, column, row, *renderer.output);
}

TEST(TerminalOutput, ColoursFollowThePcOrderNotAnsis) {
    // PC colour 1 is blue and 4 is red, so they take 34 and 31; the bright half is 60 higher, as 9
    // gives 94.
    const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(sgr_foreground(static_cast<uint8_t>(colour)), foreground[colour]);
    }
    for (int colour = 0; colour < 8; ++colour) {
        EXPECT_EQ(sgr_background(static_cast<uint8_t>(colour)), background[colour]);
    }
}

TEST(TerminalOutput, EveryCharacterAndAttributeReachesARealTerminal) {
    Renderer renderer;
    // The character changes at every cell and the attribute at every seventh, so the 2000 cells
    // cover all 256 of each: i / 7 reaches 285.
    for (int i = 0; i < screen_cell_count; ++i) {
        renderer.screen->cells[i] = {static_cast<uint8_t>(i % 256),
                                     static_cast<uint8_t>(i / 7 % 256)};
    }
    // A position inside the screen, away from the last cell drawn, so the cursor must be placed on
    // purpose.
    renderer.render(40, 12);
    EXPECT_EQ(renderer.terminal.differences_from(*renderer.screen), "");
    EXPECT_EQ(renderer.terminal.cursor_column(), 40);
    EXPECT_EQ(renderer.terminal.cursor_row(), 12);
}

TEST(TerminalOutput, NoCellByteIsSentUnmapped) {
    Renderer renderer;
    for (int i = 0; i < screen_cell_count; ++i) {
        // Codes 0 to 31 alone: sent as they are, these would act as controls and draw nothing.
        renderer.screen->cells[i] = {static_cast<uint8_t>(i % 32), 0x07};
    }
    const std::string_view bytes = renderer.render();
    // The only control codes sent are ESC starting a sequence, BS and CR.
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // ESC, backspace and carriage return may appear because cursor movement and colours use
        // them.
        if (code < 32) EXPECT_TRUE(code == 27 || code == 8 || code == 13) << int{code};
    }
    EXPECT_EQ(renderer.terminal.differences_from(*renderer.screen), "");
}

TEST(Cp437Output, EveryCodeGoesOutAsAPrintableByte) {
    for (int code = 0; code < 256; ++code) {
        const auto character = static_cast<uint8_t>(code);
        const uint8_t sent = cp437_safe_byte(character);
        EXPECT_TRUE(sent >= 32 && sent != 127) << code;
        // Printable codes must pass unchanged; just those below 32 and 127 may be replaced.
        if (code >= 32 && code != 127) EXPECT_EQ(sent, character) << code;
        EXPECT_EQ(cp437_byte_glyph(character).length, 1) << code;
    }
}

TEST(TerminalOutput, ACp437TerminalGetsOneByteACellAndNoControlCode) {
    Renderer renderer;
    renderer.shown->charset = TerminalCharset::cp437;
    auto expected = std::make_unique<ScreenBuffer>();
    for (int i = 0; i < screen_cell_count; ++i) {
        const auto character = static_cast<uint8_t>(i % 256);
        const auto attribute = static_cast<uint8_t>(i / 7 % 256);
        renderer.screen->cells[i] = {character, attribute};
        // The comparison is with the replaced characters, since a byte terminal cannot be sent the
        // glyphs of the control codes.
        expected->cells[i] = {cp437_safe_byte(character), attribute};
    }
    output_only(renderer, 40, 12);
    const std::string_view bytes = bytes_of(*renderer.output);
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 32) EXPECT_TRUE(code == 27 || code == 8 || code == 13) << int{code};
        EXPECT_NE(code, 127);
    }
    EmulatedTerminal terminal;
    // The emulator reads UTF-8, so the single bytes are turned into glyphs before it sees them.
    terminal.feed(cp437_as_utf8(bytes));
    EXPECT_EQ(terminal.differences_from(*expected), "");
    EXPECT_EQ(terminal.cursor_column(), 40);
    EXPECT_EQ(terminal.cursor_row(), 12);
}

// The parameter is whether the terminal erases in the colours set, which decides how blanks may be
// sent.
class RandomChanges : public ::testing::TestWithParam<bool> {};

TEST_P(RandomChanges, AlwaysLeaveTheTerminalShowingTheScreen) {
    Renderer renderer;
    renderer.shown->erases_in_colour = GetParam();
    // A fixed seed makes every run draw the same changes, so a failing round number can be
    // reproduced.
    std::mt19937 random(20261222);
    // One terminal lives through all the rounds, so each render builds on the one before and a
    // wrong belief about a cell can come to light rounds later.
    for (int round = 0; round < 300; ++round) {
        const int changes = static_cast<int>(random() % 60);
        for (int change = 0; change < changes; ++change) {
            const int start = static_cast<int>(random() % screen_cell_count);
            const int length = static_cast<int>(random() % 40) + 1;
            // About a third of the runs are blanks, to give the erasing path long stretches to
            // work on.
            const uint8_t character = random() % 3 == 0 ? ' ' : static_cast<uint8_t>(random());
            // Three in four keep the usual colours, so neighbouring runs often share an attribute.
            const auto attribute = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0x07);
            // A run goes on into the next row but stops at the last cell: from 1990, a length of
            // 40 changes ten cells.
            for (int i = start; i < start + length && i < screen_cell_count; ++i) {
                renderer.screen->cells[i] = {character, attribute};
            }
        }
        // Now and then everything must be sent again, over a terminal that still shows the
        // previous round.
        if (random() % 25 == 0) forget_terminal_image(*renderer.shown);
        const int column = static_cast<int>(random() % 80) + 1;
        const int row = static_cast<int>(random() % 25) + 1;
        renderer.render(column, row);
        ASSERT_EQ(renderer.terminal.differences_from(*renderer.screen), "") << "round " << round;
        ASSERT_EQ(renderer.terminal.cursor_column(), column) << "round " << round;
        ASSERT_EQ(renderer.terminal.cursor_row(), row) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(ErasesInColour, RandomChanges, ::testing::Bool());

// Without bce an erased cell shows the terminal's own background, so no
// blank may be left to ECH: each is written, in its colours.
TEST(TerminalOutput, WithoutBceEveryBlankIsWritten) {
    Renderer renderer;
    renderer.shown->erases_in_colour = false;
    // The background changes every 240 cells, which is three rows, and a letter every 97 cells
    // breaks up the blanks.
    for (int i = 0; i < screen_cell_count; ++i) {
        const bool letter = i % 97 == 0;
        renderer.screen->cells[i] = {static_cast<uint8_t>(letter ? 'a' : ' '),
                                     static_cast<uint8_t>((i / 240 % 8) << 4 | 0x07)};
    }
    // Any blank that is skipped leaves a '#' behind.
    renderer.terminal.feed(std::string(2000, '#'));
    const std::string sent(renderer.render());
    // The screen holds just 'a' and blanks, so an 'X' could come only from the end of an ECH
    // sequence.
    EXPECT_EQ(sent.find('X'), std::string::npos) << "an erase";
    EXPECT_EQ(renderer.terminal.differences_from(*renderer.screen), "");
}

TEST(TerminalOutput, NothingChangedSendsNothing) {
    Renderer renderer;
    renderer.render(5, 5);
    // The cursor is asked for where it already is, so not even a move is due.
    EXPECT_EQ(renderer.render(5, 5), "");
}

TEST(TerminalOutput, TheWorstCaseFitsTheBuffer) {
    // Every cell a three-byte glyph in a colour and blink state of its own,
    // with every other cell unchanged so that each needs a move as well.
    Renderer renderer;
    for (int i = 0; i < screen_cell_count; ++i)
        renderer.screen->cells[i] = {0xC4, 0x07};
    renderer.render();
    // Only even cells change, so an unchanged one lies between any two of them; the attribute goes
    // up by one from each changed cell to the next.
    for (int i = 0; i < screen_cell_count; i += 2) {
        renderer.screen->cells[i] = {0xB3, static_cast<uint8_t>(i % 2 == 0 ? (i / 2) % 256 : 0)};
    }
    renderer.render(80, 25);
    for (int i = 0; i < screen_cell_count; ++i) {
        // A step of 37 changes the low seven bits from each cell to the next, so no two neighbours
        // share a colour even with blink set on all.
        renderer.screen->cells[i] = {0xDA, static_cast<uint8_t>((i * 37) % 256 | 0x80)};
    }
    // With the image forgotten, all 2000 cells have to go out in this render.
    forget_terminal_image(*renderer.shown);
    renderer.render(80, 25);
    EXPECT_LT(renderer.output->length, OutputBuffer::capacity);
    EXPECT_EQ(renderer.terminal.differences_from(*renderer.screen), "");
}

// A render sends the 80x25 cells only: what lies outside is the clear's to
// blank, once, and not every update's.
TEST(TerminalOutput, ARenderTouchesNothingOutsideTheScreen) {
    ScreenBuffer screen;
    for (ScreenCell& cell : screen.cells)
        cell = {' ', 0x07};
    auto shown = std::make_unique<TerminalImage>();
    auto output = std::make_unique<OutputBuffer>();
    forget_terminal_image(*shown);
    shown->erases_in_colour = true;
    shown->rows_shown = screen_rows;
    // Larger than the screen both ways: 40 columns to the right and 15 rows below must stay as
    // they are.
    EmulatedTerminal terminal(40, 120);
    std::string outside;
    // Each row is addressed by itself, so the filling does not depend on how the terminal wraps.
    for (int row = 1; row <= 40; ++row)
        outside += "\x1b[" + std::to_string(row) + ";1H" + std::string(120, '#');
    terminal.feed(outside);
    output->length = 0;
    render_screen(screen, *shown, all_rows, true, 1, 1, *output);
    terminal.feed(bytes_of(*output));
    EXPECT_EQ(terminal.text(1, 1, 80), std::string(80, ' '));
    // The columns beyond 80 are checked on the first and last screen rows, and then the first row
    // below them.
    EXPECT_EQ(terminal.text(1, 81, 120), std::string(40, '#'));
    EXPECT_EQ(terminal.text(25, 81, 120), std::string(40, '#'));
    EXPECT_EQ(terminal.text(26, 1, 120), std::string(120, '#'));
}

// What the console sends for each kind of update.
class ConsoleOutput : public ConsoleFixture {
  protected:
    // Takes what was written after an earlier mark(); a mark taken too early brings the output of
    // the setup into the comparison.
    std::string_view sent_since(std::size_t mark) { return terminal_output(*memory).substr(mark); }
    std::size_t mark() const { return memory->terminal_output_length; }
};

TEST_F(ConsoleOutput, TypingAtTheEndOfALineCostsTheCharacterItself) {
    place_cursor(*console, 10, 5);
    script("a");
    script("|");  // each key arrives on its own
    script("b");
    script("|");
    script("\xc3\xa9");
    script("|");
    // Taken after the cursor is placed, so that the move is not counted.
    std::size_t before = mark();
    script("\r");
    FixedString<31> answer;
    // Watch the writes as the keys come in.
    read_answer(*console, 31, answer.slot());
    const std::string_view sent = sent_since(before);
    // The two-byte letter goes out as its two UTF-8 bytes, and the carriage return sends nothing.
    EXPECT_EQ(sent, "ab\xc3\xa9");
}

TEST_F(ConsoleOutput, AFieldMoveIsOneCursorPosition) {
    place_cursor(*console, 10, 5);
    read("abc\r");
    const std::size_t before = mark();
    place_cursor(*console, 53, 6);
    // The sequence gives the row first: column 53, row 6 becomes 6;53.
    EXPECT_EQ(sent_since(before), "\x1b[6;53H");
}

TEST_F(ConsoleOutput, ErasingOneCharacterCostsThreeBytes) {
    place_cursor(*console, 10, 5);
    script("abc|");
    script("\b|\r");
    FixedString<31> answer;
    const std::size_t before = mark();
    read_answer(*console, 31, answer.slot());
    // Backspace, blank, backspace: step back, overwrite the 'c', and step back again.
    EXPECT_EQ(sent_since(before), "abc\b \b");
}

TEST_F(ConsoleOutput, EveryUpdateIsOneWrite) {
    // The writes are counted from here, since starting the console may already have sent some.
    int writes = memory->terminal_writes;
    place_cursor(*console, 10, 5);
    EXPECT_EQ(memory->terminal_writes, writes + 1);
    read("abc\r");
    writes = memory->terminal_writes;
    clear_screen(*console);
    EXPECT_EQ(memory->terminal_writes, writes) << "a clear waits for the paint after it";
    // The cell is changed directly, so the console has to be told before it is shown.
    console->screen.cells[cell_index(40, 12)] = {'X', 0x0e};
    mark_screen_changed(*console);
    show_console(*console, false);
    EXPECT_EQ(memory->terminal_writes, writes + 1) << "the blanks and the paint together";
    // Two clears in a row, with the 'X' still on the terminal, must leave one write that blanks
    // it.
    clear_screen(*console);
    clear_screen(*console);
    show_console(*console, false);
    EXPECT_EQ(memory->terminal_writes, writes + 2);
    show_console(*console, false);  // nothing changed: nothing to send
    EXPECT_EQ(memory->terminal_writes, writes + 2);
    EXPECT_EQ(memory->empty_terminal_writes, 0);
}

TEST_F(ConsoleOutput, AResizeRedrawsTheWholeScreen) {
    place_cursor(*console, 10, 5);
    script("abc");
    // Called without a size, so the terminal keeps its dimensions and just asks for a redraw.
    resize_window(*memory);
    script("d\r");
    FixedString<31> answer;
    read_answer(*console, 31, answer.slot());
    // Replayed on a fresh terminal, the output after the resize alone must
    // rebuild the screen.
    const std::string_view all = terminal_output(*memory);
    EmulatedTerminal garbled;
    // Filled with '%' so that a cell the redraw relies on from earlier output shows up as a
    // difference.
    garbled.feed(std::string(2000, '%'));
    ASSERT_GT(memory->output_at_resize, 0u);
    // Everything before the resize is left out; the 'd' typed afterwards is part of what is
    // replayed.
    garbled.feed(all.substr(memory->output_at_resize));
    EXPECT_EQ(garbled.differences_from(console->screen), "");
}

// The terminal's size as the host reports it.
class SizedConsole : public ConsoleFixture {
  protected:
    // Nothing is started here, because each test first chooses the size its terminal reports.
    void SetUp() override {}
    void start_at(int columns, int rows, bool erases_in_colour) {
        keys.erases_in_colour = erases_in_colour;
        *memory = MemoryHost{};
        // Set after the host is replaced, which would otherwise put the default keys back, and
        // before the console starts on it.
        memory->keys = keys;
        memory->size = {columns, rows};
        ASSERT_EQ(start_console(*console, memory_host(*memory)), ConsoleStart::ready);
    }
};

TEST_F(SizedConsole, ATooSmallTerminalShowsANoticeAndKeepsTheKeysForWhenItIsLarger) {
    start_at(60, 20, true);
    clear_screen(*console);
    place_cursor(*console, 10, 5);
    // The whole output is compared, so the clear and the cursor move must have sent nothing but
    // the notice.
    EXPECT_EQ(terminal_output(*memory),
              "\x1b[0m\x1b[2J\x1b[HThe form needs 80x24; this terminal is 60x20.\r\n");
    // Typed while only the notice shows; the answer below must still begin with these three
    // letters.
    script("abc");
    resize_window(*memory, 80, 25);
    script("d\r");
    FixedString<31> answer;
    read_answer(*console, 31, answer.slot());
    EXPECT_EQ(std::string(answer.bytes, answer.length), "abcd");
    EmulatedTerminal garbled;
    garbled.feed(std::string(2000, '%'));
    // Replays the output from the resize on, which must draw the whole screen although none of it
    // was sent before.
    garbled.feed(terminal_output(*memory).substr(memory->output_at_resize));
    EXPECT_EQ(garbled.differences_from(console->screen), "");
    EXPECT_EQ(garbled.text(5, 10, 13), "abcd");
}

TEST_F(SizedConsole, ATerminalOfUnknownSizeCountsAs80x25) {
    // Zero by zero is how the host says that the size is not known.
    start_at(0, 0, true);
    clear_screen(*console);
    place_cursor(*console, 10, 5);
    EXPECT_EQ(terminal_output(*memory).find("The form needs"), std::string::npos);
    EXPECT_EQ(terminal_output(*memory).find("\x1b[2J"), std::string::npos) << "as on 80x25";
}

TEST_F(SizedConsole, On24RowsNothingGoesToTheRowTheTerminalHasNot) {
    start_at(80, 24, true);
    clear_screen(*console);
    place_cursor(*console, 10, 5);
    // A move names its row first, so this is how any move to row 25 would begin.
    EXPECT_EQ(terminal_output(*memory).find("\x1b[25"), std::string::npos);
    EmulatedTerminal terminal(24, 80);
    // Exactly fills the 24 rows, so a row left out would still show '#'.
    terminal.feed(std::string(80 * 24, '#'));
    terminal.feed(terminal_output(*memory));
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(terminal.text(row), std::string(80, ' ')) << row;
}

// Every cell of a larger terminal ends blank in the PC's black: by ED where
// the terminal erases in colour; else written, which shows even where the
// terminal's own erase leaves its default colours, as here with the ED
// taken out.
TEST_F(SizedConsole, ALargerTerminalIsBlankedWholeWithOrWithoutBce) {
    for (const bool erases_in_colour : {true, false}) {
        start_at(132, 43, erases_in_colour);
        clear_screen(*console);
        show_console(*console, false);
        std::string sent(terminal_output(*memory));
        // The colours are set before the erase, so a terminal that erases in colour fills with
        // black. Searching backwards from position 0 tests for a prefix.
        ASSERT_EQ(sent.rfind("\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u) << sent.substr(0, 40);
        if (erases_in_colour) {
            // The terminal has 132 * 43 = 5676 cells, so a hundred bytes could not hold a written
            // blank for each.
            EXPECT_LT(sent.size(), 100u) << "no more than the erase";
            continue;
        }
        // Removes the four bytes of the erase, so that what remains must blank the terminal by
        // writing alone.
        sent.erase(sent.find("\x1b[2J"), 4);
        EmulatedTerminal terminal(43, 132, true);  // a default background would show white
        terminal.feed(std::string(43 * 132, '#'));
        terminal.feed(sent);
        for (int row = 1; row <= 43; ++row) {
            for (int column = 1; column <= 132; ++column) {
                const ScreenCell cell = terminal.cell(column, row);
                // Both are needed: a '#' left over fails the first, and a blank in the terminal's
                // own white background fails the second.
                ASSERT_TRUE(cell.character == ' ' && background_of(cell.attribute) == 0)
                    << "column " << column << " row " << row;
            }
        }
    }
}

}  // namespace

namespace {

// A caller's terminal: the console clears it whole with ED and homes
// while what it shows is not known; after that, clears and paints go out
// as what differs.
class CallerConsole : public ConsoleFixture {
  protected:
    // The keys are set before start(), so that the console begins with a terminal able to erase
    // its display.
    void SetUp() override {
        keys.erase_display = true;
        start();
    }

    void start_without_bce(TerminalCharset charset, bool wraps_at_once = false) {
        keys.erases_in_colour = false;
        keys.charset = charset;
        keys.wraps_at_once = wraps_at_once;
        *memory = MemoryHost{};
        memory->keys = keys;
        ASSERT_EQ(start_console(*console, memory_host(*memory)), ConsoleStart::ready);
    }

    // Changes the cells and marks them, but sends nothing until the console is shown, so several
    // texts can go out together. The text must fit in its row, as the column is not checked.
    void paint_text(int column, int row, std::string_view text, TextAttribute attribute) {
        for (const char character : text) {
            console->screen.cells[cell_index(column++, row)] = {static_cast<uint8_t>(character),
                                                                attribute};
        }
        mark_screen_changed(*console);
    }

    // The cells' glyphs among the bytes sent since before: code page 437
    // sends one byte a cell, so every byte outside a control sequence is
    // one cell written.
    static int cells_written(std::string_view sent) {
        int cells = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == '\x1b') {
                // Skips to the byte that ends the sequence. '[' lies in the range of ending bytes
                // but opens the sequence, so it is passed over: ESC [ 2 J stops at 'J', and the
                // outer loop steps past it.
                while (++i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~' && sent[i] != '['))
                    ;
            } else if (static_cast<uint8_t>(sent[i]) >= 32) {
                ++cells;
            }
        }
        return cells;
    }
};

TEST_F(CallerConsole, AClearErasesTheWholeDisplayAndHomes) {
    place_cursor(*console, 30, 12);
    const std::string_view sent = terminal_output(*memory);
    EXPECT_EQ(sent.rfind("\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u) << sent.substr(0, 20);
    // Whatever the terminal showed before, it now shows the blank screen.
    EmulatedTerminal terminal;
    // Stands for whatever the terminal held before the clear.
    terminal.feed(std::string(2000, '#'));
    terminal.feed(sent);
    EXPECT_EQ(terminal.differences_from(console->screen), "");
    EXPECT_EQ(terminal.cursor_column(), 30);
    EXPECT_EQ(terminal.cursor_row(), 12);
}

// Where blanks must be written (no bce), a clear and the paint after it
// write each cell once; a later clear and paint write only the cells that
// change, with no erase at all.
TEST_F(CallerConsole, WithoutBceEachCellGoesOutOnceAndALaterClearOnlyWhatDiffers) {
    start_without_bce(TerminalCharset::cp437);
    clear_screen(*console);
    paint_text(10, 3, "Handle", 0x0e);
    paint_text(10, 4, "Name", 0x0e);
    show_console(*console, false);
    const std::string first(terminal_output(*memory));
    EXPECT_EQ(first.rfind("\x1b[0;37;40m\x1b[2J\x1b[H", 0), 0u) << "an erase first, then the cells";
    // All 2000 cells and no more: the blanks of the clear and the text are joined before anything
    // is sent, so no cell under the text is written twice.
    EXPECT_EQ(cells_written(first), screen_cell_count);

    clear_screen(*console);
    // The same text in the same place and colour as before, so it should cost no cells though the
    // screen was cleared in between.
    paint_text(10, 3, "Handle", 0x0e);
    paint_text(20, 10, "Thanks", 0x0b);
    show_console(*console, false);
    const std::string second(terminal_output(*memory).substr(first.size()));
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    // Four blanks and six letters, with two cells to spare.
    EXPECT_LE(cells_written(second), 4 + 6 + 2) << "Name blanked, Thanks written";

    // Both outputs are played in order on a light terminal, where a cell left to the erase alone
    // would have background 7 in place of 0.
    EmulatedTerminal terminal(25, 80, true);  // an erase would show its own white
    terminal.feed(std::string(2000, '#'));
    terminal.feed(first);
    terminal.feed(second);
    EXPECT_EQ(terminal.differences_from(console->screen), "");
}

}  // namespace

namespace {

// A terminal that scrolls the moment the last cell of its last row is
// written (SyncTERM, ANSI.SYS): that cell is never written, the rest of
// the screen is, once, and a later clear still sends only what differs.
TEST_F(CallerConsole, WhereTheWrapIsNotDeferredTheLastCellIsNeverWritten) {
    start_without_bce(TerminalCharset::cp437, true);
    clear_screen(*console);
    paint_text(10, 3, "Handle", 0x0e);
    show_console(*console, false);
    const std::string first(terminal_output(*memory));
    EXPECT_EQ(cells_written(first), screen_cell_count - 1);
    EXPECT_EQ(first.find("\x1b[25;80H"), std::string::npos);
    clear_screen(*console);
    paint_text(20, 10, "Thanks", 0x0b);
    show_console(*console, false);
    const std::string second(terminal_output(*memory).substr(first.size()));
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos) << "the screen is known whole";
    EXPECT_LE(cells_written(second), 6 + 6);
    EXPECT_EQ(faults_on_strict_terminals(cp437_as_utf8(first + second), 25, 80), "");
}

// On a line that ends its erases with EL, a run of blanks that reaches the
// last column is erased with it, which every terminal takes to the end;
// a run that stops short is still ECH.
TEST_F(CallerConsole, ARunOfBlanksToTheRowsEndIsErasedWithEL) {
    keys.erases_row_end = true;
    start();
    clear_screen(*console);
    paint_text(1, 20, std::string(80, '#'), 0x0a);
    paint_text(1, 21, std::string(80, '#'), 0x0a);
    show_console(*console, false);
    const std::size_t before = terminal_output(*memory).size();
    clear_screen(*console);
    paint_text(70, 21, "|", 0x0a);
    show_console(*console, false);
    const std::string sent(terminal_output(*memory).substr(before));
    EXPECT_NE(sent.find("\x1b[20H\x1b[K"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\x1b[69X"), std::string::npos) << sent;
    EXPECT_EQ(faults_on_strict_terminals(sent, 25, 80).find("ECH"), std::string::npos);
    EmulatedTerminal terminal;
    terminal.feed(terminal_output(*memory));
    EXPECT_EQ(terminal.differences_from(console->screen), "");
}

// A larger terminal that does not defer the wrap has its own last cell
// left out of the blanks written outside the screen.
TEST_F(SizedConsole, ALargerTerminalThatWrapsAtOnceKeepsItsLastCellUnwritten) {
    keys.wraps_at_once = true;
    start_at(100, 30, false);
    clear_screen(*console);
    show_console(*console, false);
    const std::string sent(terminal_output(*memory));
    EXPECT_EQ(faults_on_strict_terminals(sent, 30, 100), "");
    EXPECT_NE(sent.find("\x1b[30H" + std::string(99, ' ')), std::string::npos);
}

}  // namespace
