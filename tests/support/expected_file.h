// "APPLI.TXT" as the application file's layout says it must be, built
// here from the layout's own labels, independently of the program.
#pragma once

#include <string>
#include <vector>

inline std::string expected_application_file(const std::vector<std::string>& entry_answers) {
    static const char* const labels[20] = {
        "Handle      : ", "Real Name   : ", "Age         : ", "Sex         : ", "Modem       : ",
        "Voice #     : ", "Data  #     : ", "Computer    : ", "Group(s)    : ", "Job         : ",
        "I will do   : ", "Reference 1 : ", "Reference 2 : ", "Reference 3 : ", "Board 1     : ",
        "Board 2     : ", "Board 3     : ", "Board 4     : ", "Board 5     : ", "I offer     : ",
    };
    std::string file = "--/\\-> oXM APPLICATION FORM <-/\\-- \r\n";
    file += std::string(35, '=') + "\r\n";
    for (int line = 0; line < 14; ++line)
        file += labels[line] + entry_answers[line] + "\r\n";
    for (int board = 0; board < 5; ++board) {
        file += labels[14 + board] + entry_answers[14 + 2 * board] + " - " +
                entry_answers[15 + 2 * board] + "\r\n";
    }
    file += labels[19] + entry_answers[24] + "\r\n";
    return file;
}

// The line (1-22) during which the file's byte number 'byte' (from 1) is written.
inline int line_holding_byte(const std::string& file, std::size_t byte) {
    int line = 1;
    for (std::size_t i = 0; i + 1 < byte && i < file.size(); ++i) {
        if (file[i] == '\n') ++line;
    }
    return line;
}
