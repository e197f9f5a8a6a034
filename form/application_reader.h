// Reading an application file back: the 22 lines as the writer's own table
// lays them out, each ended by CR LF, the answers after their labels. Pure:
// the file's bytes in, the answers out, or the first line that is not as
// an application has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "form/application_answers.h"

// The most bytes an application holds: 22 lines at their longest.
inline constexpr std::size_t longest_application_file = 1002;

struct ApplicationReading {
    bool read;
    int bad_line;     // 1-22; 23 for bytes after the last line
    const char* why;  // for a file that is not an application
};

// A board's line holds name " - " number; where a name or a number holds
// " - " itself, the split taken is the first that leaves both within their
// lengths (the file cannot tell more).
ApplicationReading read_application(const uint8_t* bytes, std::size_t count,
                                    ApplicationAnswers* answers);

// What a spool file's name tells: APPLI-<yyyymmddThhmmssZ>-<node or pid>
// [-<try>].<machine>.TXT. False for any other name ("APPLI.TXT" of a local
// run among them).
struct SpoolName {
    char time[21];  // "2026-12-24T20:36:25Z"
    long number;    // the node, or the process id
    int attempt;    // 1, or the try the name was taken on
    char machine[64];
};
bool read_spool_name(const char* name, std::size_t length, SpoolName* parts);
