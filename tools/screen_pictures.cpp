// Pictures of the form screen and the closing screen for the README, made
// from the real program's output as a terminal (libvterm) shows it, drawn
// as SVG in the VGA text-mode palette.
//   screen_pictures DIRECTORY   writes form-screen.svg and closing-screen.svg
#include <cstdio>
#include <string>

#include "console/cp437.h"
#include "tests/end_to_end/pty_session.h"

namespace {

// Indexed by PC colour number, where 1 is blue and 4 is red, unlike the ANSI order.
const char* const vga_palette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

constexpr int cell_width = 9;
constexpr int cell_height = 18;

// Gives one character as SVG text. The four markup characters become entities; the rest become
// UTF-8 of one to three bytes, which covers code points up to U+FFFF. U+2588, for one, comes out
// as E2 96 88.
std::string escaped(uint32_t code_point) {
    if (code_point == '<') return "&lt;";
    if (code_point == '>') return "&gt;";
    if (code_point == '&') return "&amp;";
    if (code_point == '"') return "&quot;";
    std::string utf8;
    if (code_point < 0x80) {
        utf8 += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code_point >> 6));
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        utf8 += static_cast<char>(0xE0 | (code_point >> 12));
        utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return utf8;
}

bool write_picture(const EmulatedTerminal& screen, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"15\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"#000000\"/>\n",
                 80 * cell_width, 25 * cell_height);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell cell = screen.cell(column, row);
            const int background = background_of(cell.attribute);
            // The whole picture is already painted black, so only other backgrounds need a
            // rectangle. They are drawn before the row's text, since SVG paints later elements on
            // top.
            if (background != 0) {
                std::fprintf(out,
                             "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n",
                             (column - 1) * cell_width, (row - 1) * cell_height, cell_width,
                             cell_height, vga_palette[background]);
            }
        }
        // One text element for each run of cells in one colour, every glyph
        // placed at its own cell.
        int column = 1;
        while (column <= 80) {
            const ScreenCell first = screen.cell(column, row);
            if (first.character == ' ' || first.character == 0) {
                ++column;
                continue;
            }
            std::string xs, glyphs;
            int end = column;
            while (end <= 80) {
                const ScreenCell cell = screen.cell(end, row);
                // The run's first cell always passes this test, so end moves at least one past
                // column and the outer loop cannot stall.
                if (cell.character == ' ' ||
                    foreground_of(cell.attribute) != foreground_of(first.attribute)) {
                    break;
                }
                // One x for each glyph, so the viewer's font width cannot shift the columns: cells
                // 3 and 4 give "18 27 ".
                xs += std::to_string((end - 1) * cell_width) + " ";
                glyphs += escaped(cp437_code_point(cell.character));
                ++end;
            }
            // y is the text's baseline, 5 units above the bottom of the cell: 13 for row 1.
            std::fprintf(out, "<text x=\"%s\" y=\"%d\" fill=\"%s\">%s</text>\n", xs.c_str(),
                         row * cell_height - 5, vga_palette[foreground_of(first.attribute)],
                         glyphs.c_str());
            column = end;
        }
    }
    std::fprintf(out, "</svg>\n");
    // Buffered output may be written only at the close, so its failure counts as a failed picture.
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_pictures DIRECTORY\n");
        return 2;
    }
    // The directory must already exist, as fopen does not create it.
    const std::string directory = argv[1];
    PtySession session;
    const char* const answers[] = {"NiGHTRiDeR", "Jo Example", "23", "M"};
    for (const char* answer : answers) {
        // Holds each answer back until this spot on the screen is no longer blank.
        session.wait_until([&] { return session.screen().text(22, 1, 1) != " "; });
        session.send(std::string(answer) + "\r");
    }
    // The cursor's arrival here shows that the four answers were taken and the next question is
    // up.
    if (!session.wait_for_cursor(30, 8)) {
        std::fprintf(stderr, "the form never asked the modem\n");
        return 1;
    }
    // Taken before any more keys are sent, while the form still shows the four answers.
    if (!write_picture(session.screen(), directory + "/form-screen.svg")) return 1;
    // Entries 5 to 25 get a bare Return each, 21 in all, which with the four typed answers makes
    // 25.
    for (int entry = 5; entry <= 25; ++entry)
        session.send("\r");
    // The closing picture needs the program's last output, so it waits for the run to end.
    const ProcessEnd end = session.wait_for_end();
    // A bad end leaves the form picture written but no new closing picture.
    if (!end.exited || end.status != 0) {
        std::fprintf(stderr, "the run did not end well\n");
        return 1;
    }
    if (!write_picture(session.screen(), directory + "/closing-screen.svg")) return 1;
    std::printf("wrote %s/form-screen.svg and %s/closing-screen.svg\n", directory.c_str(),
                directory.c_str());
    return 0;
}
