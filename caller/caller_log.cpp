#include "caller/caller_log.h"

#include <cstdio>
#include <iterator>

namespace {

struct LineWriter {
    char* text;
    std::size_t capacity;
    std::size_t length;

    void put(char c) {
        if (length + 1 < capacity) text[length++] = c;
        text[length] = '\0';
    }
    void put(const char* s) {
        while (*s != '\0')
            put(*s++);
    }
    void put_number(long value) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%ld", value);
        put(digits);
    }
};

// What follows an ending's words on the line.
enum class EndingDetail : unsigned char { none, saved_as, field, code };

struct EndingText {
    const char* words;
    EndingDetail detail;
};

// In the order of CallerEnding.
constexpr EndingText ending_texts[] = {
    {"saved ", EndingDetail::saved_as},      {"broken off after saving ", EndingDetail::saved_as},
    {"broken off", EndingDetail::none},      {"hang-up at field ", EndingDetail::field},
    {"idle at field ", EndingDetail::field}, {"time limit at field ", EndingDetail::field},
    {"no terminal", EndingDetail::none},     {"run-time error ", EndingDetail::code},
};
static_assert(std::size(ending_texts) ==
              static_cast<std::size_t>(CallerEnding::run_time_error) + 1);

}  // namespace

std::size_t format_caller_log(const CallerLogFacts& facts, char* text, std::size_t capacity) {
    if (capacity == 0) return 0;
    LineWriter line{text, capacity, 0};
    text[0] = '\0';
    line.put("node ");
    line.put_number(facts.node);
    line.put(" alias ");
    for (uint8_t i = 0; facts.alias != nullptr && i < facts.alias->length; ++i) {
        const auto byte = static_cast<unsigned char>(facts.alias->bytes[i]);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            line.put(static_cast<char>(byte));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line.put(escaped);
        }
    }
    line.put(facts.charset == TerminalCharset::cp437 ? " charset cp437" : " charset utf8");
    line.put(" window ");
    line.put_number(facts.columns);
    line.put('x');
    line.put_number(facts.rows);
    line.put(": ");
    const EndingText& ending = ending_texts[static_cast<std::size_t>(facts.ending)];
    line.put(ending.words);
    switch (ending.detail) {
        case EndingDetail::saved_as:
            line.put(facts.saved_as != nullptr ? facts.saved_as : "");
            break;
        case EndingDetail::field:
            line.put_number(facts.field);
            break;
        case EndingDetail::code:
            line.put_number(facts.code);
            break;
        case EndingDetail::none:
            break;
    }
    return line.length;
}
