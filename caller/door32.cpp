/*
 * Reads a drop file in two passes: the text is cut into 11 line slices, then the needed lines are
 * parsed and checked in file order, the first bad one ending the work with its number. The result
 * is written only after every check has passed, so a failed reading leaves the caller's structure
 * as it was.
 */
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
bool read_number(const Line& line, long lowest, long highest, long* value) {
    std::size_t at = 0;
    while (at < line.length && line.text[at] == ' ')
        ++at;
    const bool negative = at < line.length && line.text[at] == '-';
    if (negative) ++at;
    // Blank lines and a lone '-' are no number.
    if (at == line.length) return false;
    long number = 0;
    for (; at < line.length; ++at) {
        const char c = line.text[at];
        if (c < '0' || c > '9') return false;
        // Later digits are still checked but no longer added; the limits in use lie far below, so
        // clamping gives the same result.
        if (number < 1000000000L) number = number * 10 + (c - '0');
    }
    if (negative) number = -number;
    *value = number < lowest ? lowest : number > highest ? highest : number;
    return true;
}

}  // namespace

DropFileReading read_door32(const char* text, std::size_t length, DropFile* drop_file) {
    Line lines[needed_lines];
    if (split_lines(text, length, lines) < needed_lines) return {false, 0};
    long comm = 0, handle = 0, minutes = 0, emulation = 0, node = 0;
    // The bounds are one wider than the valid range, so a clamped value stays recognizably wrong:
    // 7 becomes 3 and is refused, where a limit of 2 would turn it into telnet.
    if (!read_number(lines[0], -1, 3, &comm) || comm < 0 || comm > 2) return {false, 1};
    // Any negative handle becomes -1.
    if (!read_number(lines[1], -1, 1 << 20, &handle)) return {false, 2};
    // 99999 minutes becomes 1440 here; -20 becomes -1, which below means no limit.
    if (!read_number(lines[8], -1, longest_time_limit_minutes, &minutes)) return {false, 9};
    if (!read_number(lines[9], -1, 5, &emulation) || emulation < 0 || emulation > 4) {
        return {false, 10};
    }
    if (!read_number(lines[10], -1, 1 << 20, &node) || node < 0) return {false, 11};
    drop_file->comm_type = static_cast<CommType>(comm);
    drop_file->handle = static_cast<int>(handle);
    store_bytes(drop_file->real_name.slot(), lines[5].text, lines[5].length);
    store_bytes(drop_file->alias.slot(), lines[6].text, lines[6].length);
    drop_file->minutes_left = minutes <= 0                           ? no_time_limit
                              : minutes > longest_time_limit_minutes ? longest_time_limit_minutes
                                                                     : static_cast<int>(minutes);
    drop_file->emulation = static_cast<int>(emulation);
    drop_file->node = static_cast<int>(node);
    return {true, 0};
}
