// Arbitrary bytes as an application file and as a spool name:
//   - a file read as an application is exactly the file its answers make,
//     laid out by the writer's own table (nothing is lost or invented);
//   - every answer stays within its field;
//   - what the sysop is shown fits its buffer and, as JSON, holds no raw
//     control byte;
//   - a name read as a spool name has the parts its shape promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "form/application_file.h"
#include "form/application_reader.h"
#include "program/application_report.h"

namespace {

std::string laid_out(ApplicationAnswers& answers) {
    std::string file;
    for (const ApplicationFileLine& line : application_file_layout) {
        file += line.text;
        if (line.answer != nullptr) {
            const ByteStringSlot slot = line.answer(answers);
            if (*slot.length > slot.capacity) std::abort();
            file.append(slot.bytes, *slot.length);
        }
        if (line.board_number != nullptr) {
            const ByteStringSlot slot = line.board_number(answers);
            file += " - ";
            file.append(slot.bytes, *slot.length);
        }
        file += "\r\n";
    }
    return file;
}

Report report;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ApplicationAnswers answers{};
    const ApplicationReading reading = read_application(data, size, &answers);
    if (reading.read) {
        if (laid_out(answers) != std::string(reinterpret_cast<const char*>(data), size)) {
            std::abort();
        }
        application_text(data, size, &report);
        application_json("f", 1, nullptr, answers, &report);
        if (report.length == 0 || report.length >= report_capacity) std::abort();
        for (std::size_t i = 0; i + 1 < report.length; ++i) {
            if (static_cast<uint8_t>(report.text[i]) < 0x20) std::abort();
        }
    } else if (reading.bad_line < 1 || reading.bad_line > application_file_lines + 1) {
        std::abort();
    }
    SpoolName parts{};
    if (read_spool_name(reinterpret_cast<const char*>(data), size, &parts)) {
        if (parts.attempt < 1 || parts.number < 0 || std::strlen(parts.time) != 20 ||
            std::strlen(parts.machine) == 0) {
            std::abort();
        }
    }
    return 0;
}
