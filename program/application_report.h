// An application as the sysop reads it: the file in UTF-8 with the
// terminal's line ends, one JSON object a line, or one listing line. Each
// byte shows as code page 437 shows it (0x7F is the house); a byte below
// 0x20, which only a damaged file holds, is escaped. Pure: bytes in, text
// out, into a buffer that the longest application fits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "form/application_answers.h"
#include "form/application_reader.h"

inline constexpr std::size_t report_capacity = 16 * 1024;

struct Report {
    std::size_t length;
    char text[report_capacity];
};

// The file's 22 lines, each ended by LF.
void application_text(const uint8_t* bytes, std::size_t count, Report* report);

// {"file":NAME,"time":...,"node_or_pid":N,"try":N,"machine":...,"answers":{KEY:TEXT,...}}
// and LF; the parts of the name only where it is a spool file's. The keys
// are the members' names, in the file's order.
void application_json(const char* name, std::size_t name_length, const SpoolName* spool,
                      const ApplicationAnswers& answers, Report* report);

// TIME  MACHINE  HANDLE  REAL NAME, LF; "-" for a part the name lacks.
void application_listing(const SpoolName* spool, const ApplicationAnswers& answers, Report* report);
