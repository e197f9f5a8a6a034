// The two stored screens: they decode to their readable layouts, are
// those layouts crunched by the encoder's rules, and fit their rooms.
#include "screens/form_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "screens/screen_layout.h"
#include "tests/support/console_fixture.h"
#include "tests/support/expected_screens.h"
#include "tests/support/vterm_screen.h"

namespace {

// Attribute 0x4D has background 4, while drawn cells have background 0, so a painted cell cannot
// pass for filler, nor filler for a painted one.
constexpr ScreenCell filler = {'%', 0x4D};

// The painted rows must match the expected screen cell for cell, the rest
// of the screen must keep its filler.
std::string compare(const ScreenBuffer& screen, const ExpectedScreen& expected) {
    const ScreenBuffer wanted = screen_of(expected, filler);
    for (int i = 0; i < screen_cell_count; ++i) {
        if (screen.cells[i].character != wanted.cells[i].character ||
            screen.cells[i].attribute != wanted.cells[i].attribute) {
            // Only the first difference is reported, with the index turned into places counted
            // from 1: cell 1313 is column 1313 % 80 + 1 = 34, row 1313 / 80 + 1 = 17.
            return "column " + std::to_string(i % 80 + 1) + " row " + std::to_string(i / 80 + 1) +
                   ": got " + std::to_string(screen.cells[i].character) + "/" +
                   std::to_string(screen.cells[i].attribute) + ", want " +
                   std::to_string(wanted.cells[i].character) + "/" +
                   std::to_string(wanted.cells[i].attribute);
        }
    }
    // An empty string means the screens match, so the tests compare the result with "" and a
    // failure prints the place.
    return "";
}

class Screens : public ConsoleFixture {
  protected:
    // Writes straight into the cells, so a cell the painting skips keeps the filler and shows up
    // in compare.
    void fill_screen() {
        for (ScreenCell& cell : console->screen.cells)
            cell = filler;
    }
};

TEST_F(Screens, TheFormMatchesItsTablesCellForCell) {
    fill_screen();
    place_cursor(*console, 33, 17);
    paint_form_screen(*console);
    EXPECT_EQ(compare(console->screen, expected_form_screen()), "");
    // Painting must leave the cursor and the current attribute as they were, although the image
    // sets colours of its own while it is decoded.
    EXPECT_EQ(console->cursor_column, 33);
    EXPECT_EQ(console->cursor_row, 17);
    EXPECT_EQ(console->current_attribute, 0x07);
}

TEST_F(Screens, TheClosingScreenMatchesItsTablesAndParksTheCursor) {
    const int starting_places[][2] = {{1, 1}, {80, 25}, {42, 7}};
    for (const auto& place : starting_places) {
        // The screen is filled again for each place; otherwise the picture left by the round
        // before would satisfy compare even if nothing were painted.
        fill_screen();
        place_cursor(*console, place[0], place[1]);
        paint_closing_screen(*console);
        EXPECT_EQ(compare(console->screen, expected_closing_screen()), "");
        EXPECT_EQ(console->cursor_column, 20);
        EXPECT_EQ(console->cursor_row, 20);
    }
}

TEST_F(Screens, AreShownOnARealTerminalAsPainted) {
    clear_screen(*console);
    paint_form_screen(*console);
    show_console(*console, false);
    EmulatedTerminal terminal;
    terminal.feed(terminal_output(*memory));
    EXPECT_EQ(terminal.differences_from(console->screen), "");
    clear_screen(*console);
    paint_closing_screen(*console);
    // A fresh terminal gets the output from its very start, form included, so any part of the form
    // that the clear or the closing screen failed to cover would show as a difference.
    EmulatedTerminal whole;
    whole.feed(terminal_output(*memory));
    EXPECT_EQ(whole.differences_from(console->screen), "");
    EXPECT_EQ(whole.cursor_column(), 20);
    EXPECT_EQ(whole.cursor_row(), 20);
}

TEST_F(Screens, DrawnRowsAreBlackBehindEveryCellWhateverTheConsolesColours) {
    console->current_attribute = 0x1E;  // yellow on blue
    clear_screen(*console);
    paint_form_screen(*console);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell cell = console->screen.cells[cell_index(column, row)];
            // 0x1E is background 1. The clear spreads it over the screen and the painting puts 0
            // behind the rows it draws, so the colour changes after row 22, and after row 19 for
            // the closing screen below.
            ASSERT_EQ(background_of(cell.attribute), row <= 22 ? 0 : 1) << column << "," << row;
            ASSERT_FALSE(blinks(cell.attribute));
        }
    }
    clear_screen(*console);
    paint_closing_screen(*console);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(background_of(console->screen.cells[cell_index(40, row)].attribute),
                  row <= 19 ? 0 : 1);
    }
}

TEST_F(Screens, PaintingTwiceGivesTheSameScreenAsOnce) {
    paint_form_screen(*console);
    const ScreenBuffer once = console->screen;
    const std::size_t sent = memory->terminal_output_length;
    paint_form_screen(*console);
    EXPECT_EQ(std::memcmp(&once, &console->screen, sizeof once), 0);
    EXPECT_EQ(memory->terminal_output_length, sent);  // and sends nothing more
    paint_closing_screen(*console);
    const ScreenBuffer closing = console->screen;
    paint_closing_screen(*console);
    EXPECT_EQ(std::memcmp(&closing, &console->screen, sizeof closing), 0);
}

TEST_F(Screens, EveryFieldAreaAgreesWithItsFieldAndThereAreNoOthers) {
    paint_form_screen(*console);
    std::set<std::tuple<int, int, int>> areas;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // A '[' counts as the start of a field only if dots and then a ']' follow it; the
            // checks below sort out the others.
            if (console->screen.cells[cell_index(column, row)].character != '[') continue;
            int dots = 0;
            // The column is tested before the cell is read, so a run of dots at the right edge
            // does not carry on into the next row.
            while (column + 1 + dots <= 80 &&
                   console->screen.cells[cell_index(column + 1 + dots, row)].character == '.') {
                ++dots;
            }
            if (dots > 0 && column + 1 + dots <= 80 &&
                console->screen.cells[cell_index(column + 1 + dots, row)].character == ']') {
                // The area starts at the first dot, one past the bracket: the first field, at
                // column 11 of row 6, has its '[' at column 10.
                areas.insert({column + 1, row, dots});
            }
        }
    }
    std::set<std::tuple<int, int, int>> fields;
    for (const FormField& field : form_fields) {
        fields.insert({field.column, field.row, field.max_length});
    }
    // Comparing the sets works both ways: a field without brackets fails, and so do brackets
    // without a field.
    EXPECT_EQ(areas, fields);
}

TEST(StoredImages, DecodeToTheirLayouts) {
    const struct {
        const ScreenImage& image;
        const ScreenLayout& layout;
    } screens[] = {{form_screen_image, form_screen_layout},
                   {closing_screen_image, closing_screen_layout}};
    for (const auto& screen : screens) {
        std::vector<LayoutCell> cells(static_cast<std::size_t>(screen.layout.drawn_rows) * 80);
        ASSERT_TRUE(layout_cells(screen.layout, cells.data(), cells.size()));
        ScreenBuffer decoded;
        for (ScreenCell& cell : decoded.cells)
            cell = filler;
        decode_screen_image(screen.image, decoded, 1, 1);
        for (int i = 0; i < screen_cell_count; ++i) {
            const ScreenCell got = decoded.cells[i];
            // Below the drawn rows the characters must still be filler, although the closing image
            // goes on with row advances past its last drawn row.
            if (i >= screen.layout.drawn_rows * 80) {
                ASSERT_EQ(got.character, filler.character) << i;
                continue;
            }
            const LayoutCell want = cells[static_cast<std::size_t>(i)];
            ASSERT_EQ(got.character, want.character) << i;
            ASSERT_EQ(background_of(got.attribute), 0) << i;
            // A negative foreground means the layout leaves the colour open, so only the character
            // and background are checked there.
            if (want.foreground >= 0) ASSERT_EQ(foreground_of(got.attribute), want.foreground) << i;
        }
    }
}

TEST(StoredImages, AreTheirLayoutsCrunchedByTheRules) {
    uint8_t encoded[4096];
    const std::size_t form_length =
        encode_screen_layout(form_screen_layout, encoded, sizeof encoded);
    // The lengths must agree before the bytes are compared, or memcmp could read past the end of
    // the stored image. After a change to a layout, the target named in the message makes the
    // images again.
    ASSERT_EQ(form_length, form_screen_image.length)
        << "run: cmake --build build --target regenerate-screen-images";
    EXPECT_EQ(std::memcmp(encoded, form_screen_image.bytes, form_length), 0);
    // This overwrites the encoded form, so the form's bytes have to be compared before this call.
    const std::size_t closing_length =
        encode_screen_layout(closing_screen_layout, encoded, sizeof encoded);
    ASSERT_EQ(closing_length, closing_screen_image.length);
    EXPECT_EQ(std::memcmp(encoded, closing_screen_image.bytes, closing_length), 0);
}

std::vector<uint8_t> image_bytes(const ScreenImage& image) {
    // Pointers do not convert to uint8_t, so the braces choose the constructor that copies a
    // range, not a list of two elements.
    return {image.bytes, image.bytes + image.length};
}

TEST(StoredImages, FollowTheCompositionRules) {
    const std::vector<uint8_t> form = image_bytes(form_screen_image);
    const std::vector<uint8_t> closing = image_bytes(closing_screen_image);
    // The loop goes over pointers so that the row count below can tell by address which image it
    // has.
    for (const auto* image : {&form, &closing}) {
        // White on black before the first cell.
        ASSERT_GE(image->size(), 2u);
        EXPECT_EQ((*image)[0], 15);
        EXPECT_EQ((*image)[1], 16);
        int row_advances = 0;
        for (std::size_t i = 2; i < image->size(); ++i) {
            const uint8_t code = (*image)[i];
            EXPECT_FALSE(code >= 16 && code <= 23) << "a second background code at " << i;
            EXPECT_FALSE(code >= 27 && code <= 31) << "blink toggle or unused code at " << i;
            // Codes 25 and 26 carry one and two bytes of data, which must be stepped over: the
            // 0x18 after 0x1A in row 10 is such a byte, and would otherwise count as a row
            // advance.
            if (code == 25) ++i;
            if (code == 26) i += 2;
            if (code == 24) ++row_advances;
        }
        // For the closing screen, 43 is one advance for each of its 19 drawn rows and 24 more
        // after them.
        EXPECT_EQ(row_advances, image == &form ? 25 : 43);
    }
    // The form ends with a row advance and foreground code 0; the closing
    // screen with 24 lone row advances.
    EXPECT_EQ(form[form.size() - 2], 24);
    EXPECT_EQ(form.back(), 0);
    // This takes 25 bytes, not 24, because the advance that ends the last drawn row comes right
    // before the lone ones.
    EXPECT_EQ(std::vector<uint8_t>(closing.end() - 25, closing.end()),
              std::vector<uint8_t>(25, 24));
    // Row 10 of the form is the decoder's worked example.
    const std::vector<uint8_t> row_10 = {0xB3, 0x19, 0x0B, 0x0E, 0x32, 0x20, 0x5B, 0x08, 0x1A, 0x18,
                                         0x2E, 0x0E, 0x5D, 0x20, 0x4A, 0x6F, 0x62, 0x20, 0x5B, 0x08,
                                         0x1A, 0x1C, 0x2E, 0x0E, 0x5D, 0x20, 0x02, 0xB3, 0x18};
    // The walk starts after the two colour codes and passes nine row advances to reach row 10. It
    // steps by whole codes, two bytes for 25 and three for 26, so a data byte of 24 does not end a
    // row early.
    std::size_t row_start = 2;
    for (int row = 1; row < 10; ++row) {
        while (form[row_start] != 24)
            row_start += form[row_start] == 25 ? 2 : form[row_start] == 26 ? 3 : 1;
        ++row_start;
    }
    EXPECT_EQ(std::vector<uint8_t>(form.begin() + static_cast<long>(row_start),
                                   form.begin() + static_cast<long>(row_start + 29)),
              row_10);
}

TEST(ClosingBoards, FitTheirRoom) {
    for (const BoardRow& board : closing_boards) {
        EXPECT_LE(board.name.size(), 17u);
        EXPECT_LE(board.standing.size(), 14u);
        EXPECT_LE(board.phone.size(), 15u);
        EXPECT_NE(board.phone.find("555-01"), std::string::npos);  // fictional numbers only
    }
}

}  // namespace
