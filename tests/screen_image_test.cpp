// The screen-image decoder: each image paints exactly its cells, from
// attribute zero.
#include "screens/screen_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/console_fixture.h"
#include "tests/support/vterm_screen.h"

namespace {

// A span of equal cells the image must paint, from a column and row on in
// reading order; the rest of the screen must keep its filler.
struct Cells {
    // Columns and rows count from 1. A span runs on into the next row: 256 cells from column 1 of
    // row 1 fill three rows of 80 and 16 cells of row 4, so the next cell is column 17 of row 4.
    int column;
    int row;
    int count;
    uint8_t character;
    uint8_t attribute;
};

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> image;
    int origin_column;
    int origin_row;
    std::vector<Cells> painted;  // later spans overwrite earlier ones
    // A value below the image's size makes the decoder stop early, which is how the cases with
    // cut-off operands are built.
    int stored_length = -1;      // -1: the whole image
};

// No case paints this character or this attribute, so an untouched cell can't be mistaken for a
// painted one.
constexpr ScreenCell filler = {'#', 0x5A};

// Takes ints so that a case can mix numbers and character literals in one list; each value is cut
// to 8 bits.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> result;
    for (int v : values)
        result.push_back(static_cast<uint8_t>(v));
    return result;
}

// Takes the left side by value and appends to that copy, so a shared piece such as form_row_10
// stays unchanged when a case joins it to others.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

// Row 10 of the form, as the decoder's worked example stores it.
const std::vector<uint8_t> form_row_10 =
    bytes({0xB3, 0x19, 0x0B, 0x0E, 0x32, 0x20, 0x5B, 0x08, 0x1A, 0x18, 0x2E, 0x0E, 0x5D, 0x20, 0x4A,
           0x6F, 0x62, 0x20, 0x5B, 0x08, 0x1A, 0x1C, 0x2E, 0x0E, 0x5D, 0x20, 0x02, 0xB3, 0x18});

class Decoder : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoder, PaintsExactlyTheCells) {
    const DecodeCase& c = GetParam();
    ScreenBuffer screen;
    for (ScreenCell& cell : screen.cells)
        cell = filler;
    ScreenBuffer expected = screen;
    for (const Cells& span : c.painted) {
        const int first = cell_index(span.column, span.row);
        // Spans are clipped at the end of the screen, as the decoder must clip its own cells.
        for (int i = first; i < first + span.count && i < screen_cell_count; ++i) {
            expected.cells[i] = {span.character, span.attribute};
        }
    }
    // The image alone in a buffer of its length, so that a read past it is seen.
    const std::size_t length = c.stored_length < 0 ? c.image.size() : std::size_t(c.stored_length);
    auto stored = std::make_unique<uint8_t[]>(c.image.size() + 1);
    std::copy(c.image.begin(), c.image.end(), stored.get());
    decode_screen_image({stored.get(), static_cast<uint16_t>(length)}, screen, c.origin_column,
                        c.origin_row);
    // The messages turn the flat index back into a place on the screen: index 80 is column 1 of
    // row 2. The first cell that differs ends the case.
    for (int i = 0; i < screen_cell_count; ++i) {
        ASSERT_EQ(screen.cells[i].character, expected.cells[i].character)
            << "column " << i % 80 + 1 << " row " << i / 80 + 1;
        ASSERT_EQ(screen.cells[i].attribute, expected.cells[i].attribute)
            << "column " << i % 80 + 1 << " row " << i / 80 + 1;
    }
}

// In these images 0x18 starts the next row, 0x19 n writes n + 1 blanks and 0x1A n c writes c n + 1
// times; codes below 0x10 set the low four attribute bits, 0x10 to 0x17 the three above them, and
// 0x1B flips the top bit. A row advance counts from the row's start, not from where the cells
// ended: 100 cells from row 1 spill 20 into row 2, and the next advance still goes to row 2 and
// writes over them. The table must stay below form_row_10, which has to be initialised before it
// is used here.
const DecodeCase decode_cases[] = {
    {"the worked example of form row 10",
     bytes({0x02}) + form_row_10 + text("x"),
     1,
     10,
     {{1, 10, 1, 0xB3, 0x02},
      {2, 10, 12, ' ', 0x02},
      {14, 10, 1, '2', 0x0E},
      {15, 10, 1, ' ', 0x0E},
      {16, 10, 1, '[', 0x0E},
      {17, 10, 25, '.', 0x08},
      {42, 10, 1, ']', 0x0E},
      {43, 10, 1, ' ', 0x0E},
      {44, 10, 1, 'J', 0x0E},
      {45, 10, 1, 'o', 0x0E},
      {46, 10, 1, 'b', 0x0E},
      {47, 10, 1, ' ', 0x0E},
      {48, 10, 1, '[', 0x0E},
      {49, 10, 29, '.', 0x08},
      {78, 10, 1, ']', 0x0E},
      {79, 10, 1, ' ', 0x0E},
      {80, 10, 1, 0xB3, 0x02},
      {1, 11, 1, 'x', 0x02}}},
    {"a count operand of 0 writes one cell",
     bytes({0x1A, 0, 'a', 0x19, 0, 'b'}),
     1,
     1,
     {{1, 1, 1, 'a', 0}, {2, 1, 1, ' ', 0}, {3, 1, 1, 'b', 0}}},
    {"count operands 24 25 26 are counts",
     bytes({0x1A, 24, 'a', 0x1A, 25, 'b', 0x19, 26, 'c'}),
     1,
     1,
     {{1, 1, 25, 'a', 0}, {26, 1, 26, 'b', 0}, {52, 1, 27, ' ', 0}, {79, 1, 1, 'c', 0}}},
    {"a count operand of 255 writes 256 cells",
     bytes({0x0E, 0x1A, 255, '*', 'e'}),
     1,
     1,
     {{1, 1, 256, '*', 0x0E}, {17, 4, 1, 'e', 0x0E}}},
    {"a blank run of 256",
     bytes({0x1A, 255, '*', 0x18, 0x18, 0x18, 0x18, 0x19, 255, 'z'}),
     1,
     1,
     {{1, 1, 256, '*', 0}, {1, 5, 256, ' ', 0}, {17, 8, 1, 'z', 0}}},
    {"a character run of character 24 is no row advance",
     bytes({0x1A, 2, 24, 'a'}),
     5,
     3,
     {{5, 3, 3, 24, 0}, {8, 3, 1, 'a', 0}}},
    {"a character run of character 0", bytes({0x0F, 0x1A, 3, 0}), 1, 1, {{1, 1, 4, 0, 0x0F}}},
    {"a character run of any control character",
     bytes({0x1A, 0, 27, 0x1A, 0, 25, 0x1A, 0, 31}),
     1,
     1,
     {{1, 1, 1, 27, 0}, {2, 1, 1, 25, 0}, {3, 1, 1, 31, 0}}},
    {"colour codes keep the other bits",
     bytes({0x1B, 0x0C, 0x15, 'A', 0x03, 'B', 0x10, 'C', 0x1B, 'D', 0x17, 0x1B, 'E', 0x1B, 0x1B,
            'F'}),
     1,
     1,
     {{1, 1, 1, 'A', 0xDC},
      {2, 1, 1, 'B', 0xD3},
      {3, 1, 1, 'C', 0x83},
      {4, 1, 1, 'D', 0x03},
      {5, 1, 1, 'E', 0xF3},
      {6, 1, 1, 'F', 0xF3}}},
    {"codes 28 to 31 are passed over",
     bytes({0x1C, 0x1D, 0x1E, 0x1F, 'A', 0x1C, 'B'}),
     1,
     1,
     {{1, 1, 1, 'A', 0}, {2, 1, 1, 'B', 0}}},
    {"attribute 0 before any colour code",
     bytes({'a', 0x19, 1}),
     40,
     12,
     {{40, 12, 1, 'a', 0}, {41, 12, 2, ' ', 0}}},
    {"colour codes and row advances alone change nothing",
     bytes({0x0F, 0x10, 0x18, 0x18, 0x1B, 0x05, 0x18, 0x1C}),
     1,
     1,
     {}},
    {"a row of 100 cells, then the next row over its spill",
     bytes({0x1A, 99, 'x', 0x18, 'y', 'y'}),
     1,
     1,
     {{1, 1, 80, 'x', 0}, {1, 2, 20, 'x', 0}, {1, 2, 2, 'y', 0}}},
    {"a short row leaves the rest of the screen row",
     bytes({'a', 0x18, 'b', 0x18, 0x18, 'c'}),
     1,
     1,
     {{1, 1, 1, 'a', 0}, {1, 2, 1, 'b', 0}, {1, 4, 1, 'c', 0}}},
    {"every row begins in the origin's column",
     bytes({'a', 0x18, 'b', 0x18, 0x1A, 71, 'z'}),
     11,
     1,
     {{11, 1, 1, 'a', 0}, {11, 2, 1, 'b', 0}, {11, 3, 72, 'z', 0}}},
    {"cells past the screen's end are dropped",
     bytes({0x0A, 0x1A, 99, 'q', 'r', 0x18, 's'}),
     1,
     25,
     {{1, 25, 80, 'q', 0x0A}}},
    {"row advances below the screen write nothing",
     bytes({'a', 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 'b', 0x1A, 200, 'c'}),
     1,
     20,
     {{1, 20, 1, 'a', 0}}},
    {"from the last cell", bytes({'a', 'b', 0x19, 3}), 80, 25, {{80, 25, 1, 'a', 0}}},
    {"a stored length of 0", bytes({'a', 'b'}), 1, 1, {}, 0},
    {"a prefix paints only its own codes",
     bytes({0x0E, 'a', 0x1A, 3, 'b', 'c'}),
     1,
     1,
     {{1, 1, 1, 'a', 0x0E}, {2, 1, 4, 'b', 0x0E}},
     5},
    {"a blank run without its count", bytes({'a', 0x19}), 1, 1, {{1, 1, 1, 'a', 0}}},
    {"a character run without its count", bytes({'a', 0x1A}), 1, 1, {{1, 1, 1, 'a', 0}}},
    {"a character run without its character", bytes({'a', 0x1A, 5}), 1, 1, {{1, 1, 1, 'a', 0}}},
    {"operands past the stored length are not read",
     bytes({'a', 0x1A, 5, 'z'}),
     1,
     1,
     {{1, 1, 1, 'a', 0}},
     3},
    {"a blank run cut off by the stored length",
     bytes({'a', 0x19, 5}),
     1,
     1,
     {{1, 1, 1, 'a', 0}},
     2},
};

// gtest needs a different name for each case, and case_name keeps only letters and digits, so two
// descriptions must differ in more than their punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Decoder, ::testing::ValuesIn(decode_cases), case_name<DecodeCase>);

TEST(DecoderState, EveryImageStartsAtAttributeZero) {
    ScreenBuffer screen{};
    // The attribute goes from 0x0F to 0x4F with 0x14, and 0x1B then flips the top bit, giving
    // 0xCF.
    const uint8_t first[] = {0x0F, 0x14, 0x1B, 'a'};
    const uint8_t second[] = {'b'};
    decode_screen_image({first, sizeof first}, screen, 1, 1);
    // Painted one column further on, so that the first image's cell is still there to compare.
    decode_screen_image({second, sizeof second}, screen, 2, 1);
    EXPECT_EQ(screen.cells[0].attribute, 0xCF);
    EXPECT_EQ(screen.cells[1].attribute, 0x00);
}

using Painting = ConsoleFixture;

// The painted cells go out with the next show, the cursor's move with
// them: one write.
TEST_F(Painting, ShowsThePaintedCellsInOneWriteWithTheNextShowAndLeavesTheCursor) {
    place_cursor(*console, 30, 12);
    // Counted after the cursor move, which may itself write to the terminal.
    const int writes = memory->terminal_writes;
    const std::vector<uint8_t> image = bytes({0x02}) + form_row_10;
    std::vector<uint8_t> whole;
    // The image is painted from the top of the screen, so nine row advances bring form row 10 to
    // screen row 10.
    for (int row = 1; row < 10; ++row)
        whole.push_back(0x18);
    whole = whole + image;
    paint_screen_image(*console, {whole.data(), static_cast<uint16_t>(whole.size())});
    // Painting changes only the console's cells; nothing may reach the terminal until the next
    // show.
    EXPECT_EQ(memory->terminal_writes, writes);
    EXPECT_EQ(console->cursor_column, 30);
    EXPECT_EQ(console->cursor_row, 12);
    // The image's last colour code is 0x02, but the console's own attribute must not take it over.
    EXPECT_EQ(console->current_attribute, 0x07);
    place_cursor(*console, 11, 6);
    EXPECT_EQ(memory->terminal_writes, writes + 1);
    EmulatedTerminal terminal;
    // The emulator gets everything written since the console started, so its screen must match the
    // console's cells in full, not just on the painted row.
    terminal.feed(terminal_output(*memory));
    EXPECT_EQ(terminal.differences_from(console->screen), "");
    EXPECT_EQ(terminal.text(10, 42, 48), "] Job [");
}

}  // namespace
