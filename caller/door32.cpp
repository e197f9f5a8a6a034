#include "caller/door32.h"

namespace {

constexpr int needed_lines = 11;

// A slice of the caller's text, neither copied nor terminated; it lives as long as that text.
struct Line {
    const char* text;
    std::size_t length;
};

// The first 11 lines, without their ends and trailing blanks.
int split_lines(const char* text, std::size_t length, Line* lines) {
    int count = 0;
    std::size_t start = 0;
    // A blank line counts, with length 0, and so does a last line without an end; nothing is
    // counted after a final newline.
    while (count < needed_lines && start < length) {
        std::size_t end = start;
        while (end < length && text[end] != '\n')
            ++end;
        std::size_t kept = end;
        while (kept > start &&
               (text[kept - 1] == '\r' || text[kept - 1] == ' ' || text[kept - 1] == '\t')) {
            --kept;
        }
        lines[count++] = {text + start, kept - start};
        start = end + 1;
    }
    return count;
}

// A whole number, maybe negative, saturated at the limits.
bool read_number(const Line& line, int64_t lowest, int64_t highest, int64_t* value) {
    std::size_t at = 0;
    while (at < line.length && line.text[at] == ' ')
        ++at;
    const bool negative = at < line.length && line.text[at] == '-';
    if (negative) ++at;
    if (at == line.length) return false;
    int64_t number = 0;
    for (; at < line.length; ++at) {
        const char c = line.text[at];
        if (c < '0' || c > '9') return false;
        if (number < 100000000000LL) number = number * 10 + (c - '0');
    }
    if (negative) number = -number;
    *value = number < lowest ? lowest : number > highest ? highest : number;
    return true;
}

}  // namespace

DropFileReading read_door32(const char* text, std::size_t length, DropFile* drop_file) {
    Line lines[needed_lines];
    if (split_lines(text, length, lines) < needed_lines) return {false, 0};
    int64_t comm = 0, handle = 0, minutes = 0, emulation = 0, node = 0;
    constexpr int64_t largest_handle = 0xFFFFFFFFLL;
    if (!read_number(lines[0], -1, 3, &comm) || comm < 0 || comm > 2) return {false, 1};
    // A handle past what any system gives is no handle: refused, never cut
    // to another that may be open.
    if (!read_number(lines[1], -2, largest_handle + 1, &handle) || handle < -1 ||
        handle > largest_handle) {
        return {false, 2};
    }
    if (!read_number(lines[8], -1, longest_time_limit_minutes, &minutes)) return {false, 9};
    if (!read_number(lines[9], -1, 5, &emulation) || emulation < 0 || emulation > 4) {
        return {false, 10};
    }
    if (!read_number(lines[10], -1, 1 << 20, &node) || node < 0) return {false, 11};
    drop_file->comm_type = static_cast<CommType>(comm);
    drop_file->handle = handle;
    store_bytes(drop_file->real_name.slot(), lines[5].text, lines[5].length);
    store_bytes(drop_file->alias.slot(), lines[6].text, lines[6].length);
    drop_file->minutes_left = minutes <= 0                           ? no_time_limit
                              : minutes > longest_time_limit_minutes ? longest_time_limit_minutes
                                                                     : static_cast<int>(minutes);
    drop_file->emulation = static_cast<int>(emulation);
    drop_file->node = static_cast<int>(node);
    return {true, 0};
}
