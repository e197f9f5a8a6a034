#include "form/application_reader.h"

#include <cstring>

#include "form/application_file.h"

namespace {

struct Line {
    const uint8_t* bytes;
    std::size_t length;
};

bool starts_with(Line line, const char* text) {
    const std::size_t length = std::strlen(text);
    return line.length >= length && std::memcmp(line.bytes, text, length) == 0;
}

bool store(ByteStringSlot slot, const uint8_t* bytes, std::size_t length) {
    if (length > slot.capacity) return false;
    store_bytes(slot, reinterpret_cast<const char*>(bytes), length);
    return true;
}

// A board's name and number, split at the first " - " that fits both.
bool store_board(const ApplicationFileLine& layout, ApplicationAnswers* answers, Line value) {
    const ByteStringSlot name = layout.answer(*answers);
    const ByteStringSlot number = layout.board_number(*answers);
    for (std::size_t at = 0; at + 3 <= value.length; ++at) {
        if (std::memcmp(value.bytes + at, " - ", 3) != 0) continue;
        if (at <= name.capacity && value.length - at - 3 <= number.capacity) {
            store(name, value.bytes, at);
            store(number, value.bytes + at + 3, value.length - at - 3);
            return true;
        }
    }
    return false;
}

ApplicationReading refused(int line, const char* why) {
    return {false, line, why};
}

bool digits(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return count > 0;
}

}  // namespace

ApplicationReading read_application(const uint8_t* bytes, std::size_t count,
                                    ApplicationAnswers* answers) {
    *answers = {};
    std::size_t at = 0;
    for (int number = 1; number <= application_file_lines; ++number) {
        const ApplicationFileLine& layout = application_file_layout[number - 1];
        std::size_t end = at;
        while (end + 1 < count && !(bytes[end] == '\r' && bytes[end + 1] == '\n'))
            ++end;
        if (end + 1 >= count) return refused(number, "the file ends before its 22 lines");
        const Line line = {bytes + at, end - at};
        at = end + 2;
        if (layout.answer == nullptr) {
            if (line.length != std::strlen(layout.text) || !starts_with(line, layout.text)) {
                return refused(number, "not the application's heading");
            }
            continue;
        }
        if (!starts_with(line, layout.text)) return refused(number, "not the line's label");
        const std::size_t label = std::strlen(layout.text);
        const Line value = {line.bytes + label, line.length - label};
        if (layout.board_number != nullptr) {
            if (!store_board(layout, answers, value)) {
                return refused(number, "no board name and number of their lengths");
            }
        } else if (!store(layout.answer(*answers), value.bytes, value.length)) {
            return refused(number, "an answer longer than its field");
        }
    }
    if (at != count) return refused(application_file_lines + 1, "more after the 22 lines");
    return {true, 0, nullptr};
}

bool read_spool_name(const char* name, std::size_t length, SpoolName* parts) {
    // APPLI- yyyymmdd T hhmmss Z - digits [- digits] . machine .TXT
    constexpr std::size_t stamp = 6;
    constexpr std::size_t rest = stamp + 17;
    if (length < rest + 7 || std::memcmp(name, "APPLI-", 6) != 0) return false;
    const char* time = name + stamp;
    if (!digits(time, 8) || time[8] != 'T' || !digits(time + 9, 6) || time[15] != 'Z' ||
        time[16] != '-' || std::memcmp(name + length - 4, ".TXT", 4) != 0) {
        return false;
    }
    const std::size_t end = length - 4;
    std::size_t dot = rest;
    while (dot < end && name[dot] != '.')
        ++dot;
    std::size_t dash = rest;
    while (dash < dot && name[dash] != '-')
        ++dash;
    if (dot + 1 >= end || dash - rest > 9 || !digits(name + rest, dash - rest)) return false;
    parts->attempt = 1;
    if (dash < dot) {
        if (dot - dash - 1 > 3 || !digits(name + dash + 1, dot - dash - 1)) return false;
        parts->attempt = 0;
        for (std::size_t i = dash + 1; i < dot; ++i)
            parts->attempt = parts->attempt * 10 + (name[i] - '0');
        if (parts->attempt < 2) return false;  // the first try carries no number
    }
    parts->number = 0;
    for (std::size_t i = rest; i < dash; ++i)
        parts->number = parts->number * 10 + (name[i] - '0');
    const std::size_t machine = end - dot - 1;
    if (machine >= sizeof parts->machine) return false;
    // As a machine's name is made safe for a spool name.
    for (std::size_t i = dot + 1; i < end; ++i) {
        const char c = name[i];
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!kept) return false;
    }
    std::memcpy(parts->machine, name + dot + 1, machine);
    parts->machine[machine] = '\0';
    // yyyy-mm-ddThh:mm:ssZ from yyyymmddThhmmssZ
    constexpr char shape[] = "0000-00-00T00:00:00Z";
    constexpr int from[] = {0, 1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 9, 10, -1, 11, 12, -1, 13, 14, -1};
    for (std::size_t i = 0; i + 1 < sizeof shape; ++i)
        parts->time[i] = from[i] >= 0 ? time[from[i]] : shape[i];
    parts->time[sizeof shape - 1] = '\0';
    return true;
}
