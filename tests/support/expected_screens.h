// The form and closing screens built cell by cell from the screens'
// tables (frame, separators, labels, field areas, case rule), with no use
// of the stored images or their layouts.
#pragma once

#include <string>

#include "console/screen.h"
#include "form/application_answers.h"

// A drawn cell: its character and foreground; a blank has none (-1).
struct DrawnCell {
    uint8_t character = ' ';
    int foreground = -1;
};

// Built up by put calls, where a later one overwrites an earlier one, and then turned into a
// ScreenBuffer by screen_of. Only foregrounds are kept; the colours of blanks are worked out at
// the end, since they depend on what stands before them.
struct ExpectedScreen {
    DrawnCell cells[25][80];  // [row - 1][column - 1]
    // Set by frame to its bottom row; screen_of fills the rows below it with the caller's cell.
    int drawn_rows = 0;

    // The text must fit in its row: nothing here wraps or clips it.
    void put(int column, int row, const std::string& text, int foreground) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto character = static_cast<uint8_t>(text[i]);
            // A space gets no foreground even when a colour is given, so that attribute() looks
            // past it to an earlier cell.
            cells[row - 1][column - 1 + static_cast<int>(i)] = {character,
                                                                character == ' ' ? -1 : foreground};
        }
    }
    // Every lower-case letter green, every other visible character light green.
    void put_by_case_rule(int column, int row, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // In "FiLL" the i is green (2) and the other letters light green (10). Digits and
            // punctuation count as light green too, while spaces lose their colour in put.
            put(column + static_cast<int>(i), row, std::string(1, c),
                c >= 'a' && c <= 'z' ? 2 : 10);
        }
    }
    // The attribute a cell must have once painted: a blank shows the colour
    // in force, that of the last visible cell before it, white at first.
    TextAttribute attribute(int column, int row) const {
        // Walks in reading order from the top left corner to the wanted cell and carries the
        // colour over row ends. In the frame's top row, column 15 is blank after the light green
        // ">" in column 14, so its attribute is 10.
        int foreground = 15;
        for (int r = 1; r <= row; ++r) {
            // Earlier rows are walked in full, the wanted row only as far as the wanted column.
            for (int c = 1; c <= 80 && (r < row || c <= column); ++c) {
                if (cells[r - 1][c - 1].foreground >= 0)
                    foreground = cells[r - 1][c - 1].foreground;
            }
        }
        return static_cast<TextAttribute>(foreground);
    }
};

// ExpectedScreen stands above these names and so uses the plain numbers 15, 10 and 2; change them
// together.
constexpr int white = 15, light_green = 10, green = 2, cyan = 3, yellow = 14, dark_grey = 8;

// The texts the screens leave to the implementer, as this program has them.
inline const std::string organisation_name = "oRBiTaL eXCHaNGe MeSSeNGeRS";
inline const std::string mail_handle = "NiGHTHaWK";
inline const std::string second_handle = "FLuX";
inline const std::string mail_board = "PoLaR NiGHTS";
// The form shows these 11 characters in columns 44 to 54, between "(" in column 43 and ")." in
// column 55. Another length would leave a gap or be overwritten.
inline const std::string mail_board_phone = "+1-555-0142";
// Its 22 characters fill columns 29 to 50 of the bottom row, exactly the gap between the two green
// runs that frame draws.
inline const std::string caption = "[oXM CouRieR SeRViCeS]";
struct BoardRow {
    std::string name, standing, phone;
};
// The first row repeats mail_board and mail_board_phone as literals, so a change to one needs the
// same change in the other. The six rows go to screen rows 8 to 13.
inline const BoardRow closing_boards[6] = {
    {"PoLaR NiGHTS", "WoRLD HQ", "+1-555-0142"},
    {"THe DeeP eND", "eURoPeaN HQ", "+1-212-555-0173"},
    {"SiLVeR CoaST", "DiSTRiBuTioN", "+1-415-555-0118"},
    {"MiDNiGHT MiLL", "DiSTRiBuTioN", "+1-312-555-0164"},
    {"CoBaLT CaVeRN", "QZX / NoRWaY", "+1-604-555-0127"},
    {"NeoN GaRDeN", "VRQ / JaPaN", "+1-808-555-0190"},
};

inline std::string horizontal(int count) {
    return std::string(static_cast<std::size_t>(count), '\xC4');
}

// Draws rows 1 to bottom_row with their side borders. Each run starts where the one before it
// ends, apart from single blank columns around the two titles, so changing a length means moving
// its neighbours.
inline void frame(ExpectedScreen& s, int bottom_row) {
    s.put(1, 1, "\xDA\xC4", white);
    s.put(3, 1, horizontal(3), light_green);
    s.put(6, 1, horizontal(5), green);
    s.put(11, 1, ">>>", green);
    s.put(14, 1, ">", light_green);
    s.put(16, 1, organisation_name, white);
    s.put(44, 1, "APPLICATION GENERATOR", white);
    s.put(66, 1, "<", light_green);
    s.put(67, 1, "<<<", green);
    s.put(70, 1, horizontal(5), green);
    s.put(75, 1, horizontal(1), cyan);
    s.put(76, 1, horizontal(3), light_green);
    s.put(79, 1, "\xC4\xBF", white);
    for (int row = 2; row < bottom_row; ++row) {
        // The two rows next to each horizontal border are lighter: with bottom_row 22 these are
        // rows 2, 3, 20 and 21, and rows 4 to 19 are green.
        const bool near_border = row <= 3 || row >= bottom_row - 2;
        s.put(1, row, "\xB3", near_border ? light_green : green);
        s.put(80, row, "\xB3", near_border ? light_green : green);
    }
    s.put(1, bottom_row, "\xC0\xC4", white);
    s.put(3, bottom_row, horizontal(3), light_green);
    s.put(6, bottom_row, horizontal(23), green);
    s.put(29, bottom_row, caption, light_green);
    s.put(51, bottom_row, horizontal(25), green);
    s.put(76, bottom_row, horizontal(3), light_green);
    s.put(79, bottom_row, "\xC4\xD9", white);
    s.drawn_rows = bottom_row;
}

// Covers columns 19 to 56 and brightens from green at both ends to four white cells in the middle,
// columns 36 to 39.
inline void separator(ExpectedScreen& s, int row) {
    s.put(19, row, "\xFA\xFA\xFA", green);
    s.put(22, row, horizontal(5), green);
    s.put(27, row, horizontal(9), light_green);
    s.put(36, row, horizontal(4), white);
    s.put(40, row, horizontal(9), light_green);
    s.put(49, row, horizontal(5), green);
    s.put(54, row, "\xFA\xFA\xFA", green);
}

inline ExpectedScreen expected_form_screen() {
    ExpectedScreen s;
    frame(s, 22);
    s.put_by_case_rule(5, 2, "FiLL oUT THiS APPLICATioN FoRM AND PoST");
    s.put_by_case_rule(45, 2, "\"APPLI.TXT\"");
    s.put_by_case_rule(57, 2, "AS MAiL To");
    s.put_by_case_rule(68, 2, mail_handle);
    s.put_by_case_rule(19, 3, "oR");
    s.put_by_case_rule(22, 3, second_handle);
    s.put_by_case_rule(27, 3, "oN");
    s.put_by_case_rule(30, 3, mail_board);
    s.put_by_case_rule(43, 3, "(");
    // The number is split by position, "+1-55" green and "5-0142" light green; the case rule would
    // make all of it light green.
    s.put(44, 3, mail_board_phone.substr(0, 5), green);
    s.put(49, 3, mail_board_phone.substr(5), light_green);
    s.put_by_case_rule(55, 3, ").");
    separator(s, 4);
    const struct {
        // Row comes first here, while put takes the column first.
        int row, column;
        const char* text;
    } labels[] = {
        {6, 3, "Handle"},        {6, 44, "VOICE #"},
        {7, 3, "Real Name"},     {7, 44, "DATA  #"},
        {8, 3, "Age"},           {8, 14, "Sex"},
        {8, 23, "Modem"},        {8, 44, "COMPUTER"},
        {9, 3, "References 1"},  {9, 44, "Group(s)"},
        {10, 14, "2"},           {10, 44, "Job"},
        {11, 14, "3"},           {11, 44, "What ya will do"},
        {13, 26, "NAME"},        {13, 54, "NUMBER"},
        {14, 3, "BBS's u call"}, {20, 3, "What can ya offer to our Courier Service ?"},
    };
    for (const auto& label : labels)
        s.put(label.column, label.row, label.text, yellow);
    // The brackets stand just outside the field: one that starts in column 17 with a length of 25
    // has "[" in column 16, dots in 17 to 41 and "]" in column 42. The positions come from the
    // program's form_fields, so these cells follow that table.
    for (const FormField& field : form_fields) {
        s.put(field.column - 1, field.row, "[", yellow);
        s.put(field.column, field.row, std::string(field.max_length, '.'), dark_grey);
        s.put(field.column + field.max_length, field.row, "]", yellow);
    }
    return s;
}

inline ExpectedScreen expected_closing_screen() {
    ExpectedScreen s;
    frame(s, 19);
    s.put_by_case_rule(7, 3, "NoW YA NeeD To CALL oUR WHQ AND SeND");
    s.put_by_case_rule(44, 3, "\"APPLI.TXT\"");
    s.put_by_case_rule(56, 3, "AS MAiL To");
    s.put_by_case_rule(67, 3, mail_handle);
    s.put_by_case_rule(26, 4, "oN tHe FoLLoWiNG BoARDS");
    separator(s, 6);
    for (int i = 0; i < 6; ++i) {
        const int row = 8 + i;
        s.put_by_case_rule(9, row, closing_boards[i].name);
        s.put_by_case_rule(29, row, "-");
        s.put_by_case_rule(33, row, closing_boards[i].standing);
        s.put_by_case_rule(52, row, "-");
        s.put_by_case_rule(55, row, closing_boards[i].phone);
    }
    separator(s, 15);
    s.put_by_case_rule(5, 17,
                       "ReMeMBeR, THe BeST WAY To GRAB THe NeWeST AND THe HoTTeST iS oVeR oXM");
    return s;
}

// The whole screen as it must look: the drawn rows, and the rest as given.
inline ScreenBuffer screen_of(const ExpectedScreen& expected, ScreenCell undrawn) {
    // Needs no initial value, because the loops assign all 25 rows of 80 cells.
    ScreenBuffer screen;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            screen.cells[cell_index(column, row)] =
                row <= expected.drawn_rows
                    ? ScreenCell{expected.cells[row - 1][column - 1].character,
                                 expected.attribute(column, row)}
                    : undrawn;
        }
    }
    return screen;
}
