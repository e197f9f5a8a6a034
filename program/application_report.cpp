#include "program/application_report.h"

#include <cstring>

#include "console/cp437.h"
#include "console/decimal.h"
#include "form/application_file.h"

namespace {

void put(Report* report, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length && report->length < report_capacity; ++i)
        report->text[report->length++] = text[i];
}

void put(Report* report, const char* text) {
    put(report, text, std::strlen(text));
}

void put_number(Report* report, long value) {
    const DecimalDigits number = decimal_digits(value);
    put(report, number.digits, number.count);
}

void put_hex_byte(Report* report, const char* prefix, uint8_t byte) {
    constexpr char hex[] = "0123456789abcdef";
    put(report, prefix);
    const char digits[2] = {hex[byte >> 4], hex[byte & 15]};
    put(report, digits, 2);
}

// A byte as code page 437 shows it, or, below 0x20, escaped as escape says.
void put_shown(Report* report, uint8_t byte, const char* escape) {
    if (byte < 0x20) {
        put_hex_byte(report, escape, byte);
        return;
    }
    const Utf8Glyph& glyph = cp437_glyph(byte);
    put(report, reinterpret_cast<const char*>(glyph.bytes), glyph.length);
}

void put_json_string(Report* report, const char* bytes, std::size_t length, bool as_cp437) {
    put(report, "\"");
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte == '"' || byte == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(byte)};
            put(report, escaped, 2);
        } else if (byte < 0x20 || (!as_cp437 && byte >= 0x7F)) {
            put_hex_byte(report, "\\u00", byte);
        } else {
            put_shown(report, byte, "\\u00");
        }
    }
    put(report, "\"");
}

void put_answer(Report* report, ByteStringSlot (*member)(ApplicationAnswers&),
                const ApplicationAnswers& answers, const char* escape) {
    const ByteStringSlot slot = member(const_cast<ApplicationAnswers&>(answers));
    for (uint8_t i = 0; i < *slot.length; ++i)
        put_shown(report, static_cast<uint8_t>(slot.bytes[i]), escape);
}

void put_key_and_answer(Report* report, const char* key,
                        ByteStringSlot (*member)(ApplicationAnswers&),
                        const ApplicationAnswers& answers, bool first) {
    if (!first) put(report, ",");
    put_json_string(report, key, std::strlen(key), false);
    put(report, ":");
    const ByteStringSlot slot = member(const_cast<ApplicationAnswers&>(answers));
    put_json_string(report, slot.bytes, *slot.length, true);
}

}  // namespace

void application_text(const uint8_t* bytes, std::size_t count, Report* report) {
    report->length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n') {
            put(report, "\n");
            ++i;
        } else {
            put_shown(report, bytes[i], "\\x");
        }
    }
}

void application_json(const char* name, std::size_t name_length, const SpoolName* spool,
                      const ApplicationAnswers& answers, Report* report) {
    report->length = 0;
    put(report, "{\"file\":");
    put_json_string(report, name, name_length, false);
    if (spool != nullptr) {
        put(report, ",\"time\":\"");
        put(report, spool->time);
        put(report, "\",\"node_or_pid\":");
        put_number(report, spool->number);
        put(report, ",\"try\":");
        put_number(report, spool->attempt);
        put(report, ",\"machine\":");
        put_json_string(report, spool->machine, std::strlen(spool->machine), false);
    }
    put(report, ",\"answers\":{");
    bool first = true;
    for (const ApplicationFileLine& line : application_file_layout) {
        if (line.answer == nullptr) continue;
        put_key_and_answer(report, line.key, line.answer, answers, first);
        first = false;
        if (line.board_number != nullptr) {
            put_key_and_answer(report, line.number_key, line.board_number, answers, false);
        }
    }
    put(report, "}}\n");
}

void application_listing(const SpoolName* spool, const ApplicationAnswers& answers,
                         Report* report) {
    report->length = 0;
    put(report, spool != nullptr ? spool->time : "-");
    put(report, "  ");
    put(report, spool != nullptr ? spool->machine : "-");
    put(report, "  ");
    put_answer(report, application_file_layout[2].answer, answers, "\\x");
    put(report, "  ");
    put_answer(report, application_file_layout[3].answer, answers, "\\x");
    put(report, "\n");
}
