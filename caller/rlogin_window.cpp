#include "caller/rlogin_window.h"

#include <cstring>

namespace {

constexpr uint8_t report_start[] = {0xFF, 0xFF, 0x73, 0x73};

// Whether the bytes (fewer than a whole report) may begin one.
bool may_begin_report(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && i < sizeof report_start; ++i) {
        if (bytes[i] != report_start[i]) return false;
    }
    return true;
}

int number_at(const uint8_t* bytes) {
    return bytes[0] << 8 | bytes[1];
}

}  // namespace

std::size_t filter_rlogin_window(RloginWindowFilter& filter, uint8_t* buffer, std::size_t count,
                                 RloginWindow* window) {
    std::memmove(buffer + filter.held_length, buffer, count);
    std::memcpy(buffer, filter.held, filter.held_length);
    const std::size_t total = filter.held_length + count;
    filter.held_length = 0;
    window->reported = false;
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < total) {
        const std::size_t left = total - at;
        if (buffer[at] == 0xFF && left >= rlogin_window_report_length &&
            std::memcmp(buffer + at, report_start, sizeof report_start) == 0) {
            window->reported = true;
            window->rows = number_at(buffer + at + 4);
            window->columns = number_at(buffer + at + 6);
            at += rlogin_window_report_length;
            continue;
        }
        if (buffer[at] == 0xFF && left < rlogin_window_report_length &&
            may_begin_report(buffer + at, left)) {
            std::memcpy(filter.held, buffer + at, left);
            filter.held_length = left;
            break;
        }
        buffer[kept++] = buffer[at++];
    }
    return kept;
}
