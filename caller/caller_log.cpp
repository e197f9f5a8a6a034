#include "caller/caller_log.h"

#include <cstdio>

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

const char* ending_words(CallerEnding ending) {
    switch (ending) {
        case CallerEnding::saved:
            return "saved ";
        case CallerEnding::saved_then_broken:
            return "broken off after saving ";
        case CallerEnding::broken_off:
            return "broken off";
        case CallerEnding::hang_up:
            return "hang-up at field ";
        case CallerEnding::idle:
            return "idle at field ";
        case CallerEnding::time_limit:
            return "time limit at field ";
        case CallerEnding::no_terminal:
            return "no terminal";
        case CallerEnding::run_time_error:
            return "run-time error ";
    }
    return "";
}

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
    line.put(ending_words(facts.ending));
    switch (facts.ending) {
        case CallerEnding::saved:
        case CallerEnding::saved_then_broken:
            line.put(facts.saved_as != nullptr ? facts.saved_as : "");
            break;
        case CallerEnding::hang_up:
        case CallerEnding::idle:
        case CallerEnding::time_limit:
            line.put_number(facts.field);
            break;
        case CallerEnding::run_time_error:
            line.put_number(facts.code);
            break;
        default:
            break;
    }
    return line.length;
}
