#include "form/application_file.h"

#include <cstring>

#include "form/check_sites.h"

#define ANSWER(member) #member, [](ApplicationAnswers & a) { return a.member.slot(); }

const ApplicationFileLine application_file_layout[application_file_lines] = {
    {"--/\\-> oXM APPLICATION FORM <-/\\-- ", nullptr, nullptr, nullptr, nullptr},
    {"===================================", nullptr, nullptr, nullptr, nullptr},
    {"Handle      : ", ANSWER(handle), nullptr, nullptr},
    {"Real Name   : ", ANSWER(real_name), nullptr, nullptr},
    {"Age         : ", ANSWER(age), nullptr, nullptr},
    {"Sex         : ", ANSWER(sex), nullptr, nullptr},
    {"Modem       : ", ANSWER(modem), nullptr, nullptr},
    {"Voice #     : ", ANSWER(voice_number), nullptr, nullptr},
    {"Data  #     : ", ANSWER(data_number), nullptr, nullptr},
    {"Computer    : ", ANSWER(computer), nullptr, nullptr},
    {"Group(s)    : ", ANSWER(groups), nullptr, nullptr},
    {"Job         : ", ANSWER(job), nullptr, nullptr},
    {"I will do   : ", ANSWER(will_do), nullptr, nullptr},
    {"Reference 1 : ", ANSWER(reference_1), nullptr, nullptr},
    {"Reference 2 : ", ANSWER(reference_2), nullptr, nullptr},
    {"Reference 3 : ", ANSWER(reference_3), nullptr, nullptr},
    {"Board 1     : ", ANSWER(board_name_1), ANSWER(board_number_1)},
    {"Board 2     : ", ANSWER(board_name_2), ANSWER(board_number_2)},
    {"Board 3     : ", ANSWER(board_name_3), ANSWER(board_number_3)},
    {"Board 4     : ", ANSWER(board_name_4), ANSWER(board_number_4)},
    {"Board 5     : ", ANSWER(board_name_5), ANSWER(board_number_5)},
    {"I offer     : ", ANSWER(offer), nullptr, nullptr},
};

#undef ANSWER

namespace {

// The writer only reads through the slots, which the table gives for
// answers that may be filled: the answers are not changed.
void append(FixedString<255>& line, ByteStringSlot (*member)(ApplicationAnswers&),
            const ApplicationAnswers& answers) {
    const ByteStringSlot slot = member(const_cast<ApplicationAnswers&>(answers));
    append_bytes(line.slot(), slot.bytes, *slot.length);
}

}  // namespace

bool write_application_file(Host host, IoState& io, const ApplicationAnswers& answers,
                            TextFile& application_file, RunEnding* ending) {
    create_text_file(host, io, application_file, application_file_name);
    if (!check_io(io, create_check_site, ending)) return false;
    for (int number = 1; number <= application_file_lines; ++number) {
        const ApplicationFileLine& layout = application_file_layout[number - 1];
        FixedString<255> line;
        append_bytes(line.slot(), layout.text, std::strlen(layout.text));
        if (layout.answer != nullptr) append(line, layout.answer, answers);
        if (layout.board_number != nullptr) {
            append_bytes(line.slot(), " - ", 3);
            append(line, layout.board_number, answers);
        }
        write_text_line(host, io, application_file, line.bytes, line.length);
        if (!check_io(io, line_check_site(number), ending)) return false;
    }
    return true;
}
