/*
 * Builds the report piece by piece in a fixed array, with length serving as both the next write
 * position and the final count.
 */
#include "console/run_time_error.h"

namespace {

void append(RunTimeErrorReport& report, const char* text) {
    while (*text != '\0')
        report.text[report.length++] = *text++;
}

void append_hex(RunTimeErrorReport& report, uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    // Highest four bits first, keeping leading zeros: 0x01A3 gives 0, 1, A, 3.
    for (int shift = 12; shift >= 0; shift -= 4) {
        report.text[report.length++] = digits[(value >> shift) & 0xF];
    }
}

}  // namespace

RunTimeErrorReport format_run_time_error(uint16_t code, ErrorLocation location) {
    RunTimeErrorReport report{};
    append(report, "Runtime error ");
    // The mask caps the value at 255, so three digits always suffice; 5 becomes 005.
    const unsigned low_byte = code & 0xFF;
    report.text[report.length++] = static_cast<char>('0' + low_byte / 100);
    report.text[report.length++] = static_cast<char>('0' + low_byte / 10 % 10);
    report.text[report.length++] = static_cast<char>('0' + low_byte % 10);
    append(report, " at ");
    append_hex(report, location.segment);
    report.text[report.length++] = ':';
    append_hex(report, location.offset);
    append(report, ".\r\n");
    return report;
}
