// A board's DOOR32.SYS drop file, one value a line (11 lines; lines after
// them, CR LF or LF ends and trailing blanks are taken as boards write them):
//   1 comm type (0 local, 1 serial, 2 telnet)   2 the comm or socket handle
//   6 the user's real name   7 the alias   9 minutes left   10 emulation
//   (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max graphics)   11 the node
// Lines 3, 4, 5 and 8 are not needed and not checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_string.h"

enum class CommType : uint8_t { local = 0, serial = 1, telnet = 2 };

inline constexpr int ascii_emulation = 0;
inline constexpr int no_time_limit = 0;
// "Unlimited" is written as a huge number: a limit is at most a day.
inline constexpr long longest_time_limit_minutes = 24 * 60;

struct DropFile {
    CommType comm_type;
    // -1 where the board passes standard input and output; else kept whole,
    // up to 2^32 - 1, as a Windows board's socket handles run that high.
    int64_t handle;
    FixedString<80> real_name;
    FixedString<80> alias;
    int minutes_left;  // no_time_limit (0 or less written), or 1 to a day
    int emulation;
    int node;
};

struct DropFileReading {
    bool read;
    int bad_line;  // 1-11 for a malformed line; 0 for too few lines
};

DropFileReading read_door32(const char* text, std::size_t length, DropFile* drop_file);
