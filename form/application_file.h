// The application file "APPLI.TXT": 22 lines of CR LF ended text, the
// answers after their 14-character labels.
#pragma once

#include "console/host.h"
#include "console/run_end.h"
#include "console/text_file.h"
#include "form/application_answers.h"

inline constexpr char application_file_name[] = "APPLI.TXT";
inline constexpr int application_file_lines = 22;

// One line of the file: its fixed text (the whole line, or the label
// before the answers), and for a line of answers the member it shows and
// that member's key for readers; a board's line shows its name, " - " and
// its number. The one table the file is written from and read back by.
struct ApplicationFileLine {
    const char* text;
    const char* key;  // nullptr for a fixed line
    ByteStringSlot (*answer)(ApplicationAnswers& answers);
    const char* number_key;  // a board's number: nullptr for the other lines
    ByteStringSlot (*board_number)(ApplicationAnswers& answers);
};

extern const ApplicationFileLine application_file_layout[application_file_lines];

// Creates the file and writes its 22 lines, each checked; leaves it open.
// False when a check failed, with the ending filled in.
bool write_application_file(Host host, IoState& io, const ApplicationAnswers& answers,
                            TextFile& application_file, RunEnding* ending);
