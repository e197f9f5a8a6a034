// The application file "APPLI.TXT": 22 lines of CR LF ended text, the
// answers after their 14-character labels.
#pragma once

#include "console/host.h"
#include "console/run_end.h"
#include "console/text_file.h"
#include "form/application_answers.h"

inline constexpr char application_file_name[] = "APPLI.TXT";
inline constexpr int application_file_lines = 22;

// Creates the file and writes its 22 lines, each checked; leaves it open.
// False when a check failed, with the ending filled in.
bool write_application_file(Host host, IoState& io, const ApplicationAnswers& answers,
                            TextFile& application_file, RunEnding* ending);
