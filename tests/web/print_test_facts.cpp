// What the browser tests check against, as JSON: the form's fields (where
// each answer is typed, column and row from 1, and how much of it the file
// keeps) and the two screens as the tests' own layouts draw them, each
// cell its glyph (UTF-8) and its PC attribute (blanks black on black).
//
//     print_test_facts application HEX...   the file for the 25 answers
//                                           kept (code page 437, in hex)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "form/application_answers.h"
#include "tests/support/expected_file.h"
#include "tests/support/expected_screens.h"

namespace {

void print_screen(const char* name, const ExpectedScreen& expected) {
    const ScreenBuffer screen = screen_of(expected, {' ', 0x07});
    std::printf(",\"%s\":[", name);
    for (int row = 1; row <= 25; ++row) {
        std::printf("%s{\"text\":\"", row == 1 ? "" : ",");
        for (int column = 1; column <= 80; ++column) {
            const uint8_t character = screen.cells[cell_index(column, row)].character;
            const Utf8Glyph& glyph = cp437_glyph(character);
            if (character == '"' || character == '\\') std::printf("\\");
            std::printf("%.*s", glyph.length, reinterpret_cast<const char*>(glyph.bytes));
        }
        std::printf("\",\"attributes\":[");
        for (int column = 1; column <= 80; ++column) {
            std::printf("%s%d", column == 1 ? "" : ",",
                        screen.cells[cell_index(column, row)].attribute);
        }
        std::printf("]}");
    }
    std::printf("]");
}

std::string from_hex(const char* hex) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], '\0'};
        bytes.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 27 && std::strcmp(argv[1], "application") == 0) {
        std::vector<std::string> answers;
        for (int i = 2; i < argc; ++i)
            answers.push_back(from_hex(argv[i]));
        const std::string file = expected_application_file(answers);
        return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() ? 0 : 1;
    }
    if (argc != 1) return 2;
    std::printf("{\"fields\":[");
    for (int entry = 0; entry < 25; ++entry) {
        const FormField& field = form_fields[entry];
        std::printf("%s{\"column\":%d,\"row\":%d,\"length\":%d}", entry == 0 ? "" : ",",
                    field.column, field.row, field.max_length);
    }
    std::printf("]");
    print_screen("form", expected_form_screen());
    print_screen("closing", expected_closing_screen());
    return std::printf("}\n") < 0 ? 1 : 0;
}
