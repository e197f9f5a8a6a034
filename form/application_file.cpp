/*
 * Builds each line of the application from a table of labels and answer getters, then passes it to
 * the buffered text file. After the creation and after each line the pending code is checked, and
 * the first failure ends the writing. The file is left open either way, so closing it falls to the
 * caller.
 */
#include "form/application_file.h"

#include <cstring>

#include "form/check_sites.h"

namespace {

// A view into the answers, not a copy: it holds only while they live.
struct AnswerText {
    const char* bytes;
    uint8_t length;
};

// Drops the capacity from the type, so answers of every size fit one table. The reference matters:
// a copy would leave the pointer dangling.
template <std::size_t Capacity>
AnswerText text_of(const FixedString<Capacity>& answer) {
    return {answer.bytes, answer.length};
}

// A lambda without captures converts to the plain function pointer the table holds.
#define ANSWER_TEXT(member) [](const ApplicationAnswers& a) { return text_of(a.member); }

struct FileLine {
    const char* text;  // the fixed text, or the label before the answers
    AnswerText (*answer)(const ApplicationAnswers&);
    AnswerText (*board_number)(const ApplicationAnswers&);  // after " - "
};

// In file order. A missing row would leave a null text, which strlen cannot take.
const FileLine file_lines[application_file_lines] = {
    {"--/\\-> oXM APPLICATION FORM <-/\\-- ", nullptr, nullptr},
    {"===================================", nullptr, nullptr},
    {"Handle      : ", ANSWER_TEXT(handle), nullptr},
    {"Real Name   : ", ANSWER_TEXT(real_name), nullptr},
    {"Age         : ", ANSWER_TEXT(age), nullptr},
    {"Sex         : ", ANSWER_TEXT(sex), nullptr},
    {"Modem       : ", ANSWER_TEXT(modem), nullptr},
    {"Voice #     : ", ANSWER_TEXT(voice_number), nullptr},
    {"Data  #     : ", ANSWER_TEXT(data_number), nullptr},
    {"Computer    : ", ANSWER_TEXT(computer), nullptr},
    {"Group(s)    : ", ANSWER_TEXT(groups), nullptr},
    {"Job         : ", ANSWER_TEXT(job), nullptr},
    {"I will do   : ", ANSWER_TEXT(will_do), nullptr},
    {"Reference 1 : ", ANSWER_TEXT(reference_1), nullptr},
    {"Reference 2 : ", ANSWER_TEXT(reference_2), nullptr},
    {"Reference 3 : ", ANSWER_TEXT(reference_3), nullptr},
    {"Board 1     : ", ANSWER_TEXT(board_name_1), ANSWER_TEXT(board_number_1)},
    {"Board 2     : ", ANSWER_TEXT(board_name_2), ANSWER_TEXT(board_number_2)},
    {"Board 3     : ", ANSWER_TEXT(board_name_3), ANSWER_TEXT(board_number_3)},
    {"Board 4     : ", ANSWER_TEXT(board_name_4), ANSWER_TEXT(board_number_4)},
    {"Board 5     : ", ANSWER_TEXT(board_name_5), ANSWER_TEXT(board_number_5)},
    {"I offer     : ", ANSWER_TEXT(offer), nullptr},
};

// The longest line, the offer's, takes 14 + 74 = 88 of the 255 bytes.
void append(FixedString<255>& line, AnswerText text) {
    append_bytes(line.slot(), text.bytes, text.length);
}

}  // namespace

bool write_application_file(Host host, IoState& io, const ApplicationAnswers& answers,
                            TextFile& application_file, RunEnding* ending) {
    create_text_file(host, io, application_file, application_file_name);
    if (!check_io(io, create_check_site, ending)) return false;
    // Counted from 1, as the check sites are.
    for (int number = 1; number <= application_file_lines; ++number) {
        const FileLine& layout = file_lines[number - 1];
        FixedString<255> line;
        append(line, {layout.text, static_cast<uint8_t>(std::strlen(layout.text))});
        if (layout.answer != nullptr) append(line, layout.answer(answers));
        if (layout.board_number != nullptr) {
            // Written even when the board's name and number are empty.
            append(line, {" - ", 3});
            append(line, layout.board_number(answers));
        }
        write_text_line(host, io, application_file, line.bytes, line.length);
        // Since lines are buffered, a failure may concern bytes of earlier lines too.
        if (!check_io(io, line_check_site(number), ending)) return false;
    }
    return true;
}
