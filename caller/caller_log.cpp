#include "caller/caller_log.h"

#include <iterator>

#include "console/decimal.h"

namespace {

// Where a cut value was cut; the escaping writes a backslash only before
// a quote, a backslash or an x.
constexpr char cut_mark[] = "\\...";

// How much of each value from outside the line takes between its quotes:
// together with the fixed keys and numbers, well inside the system log's
// line (1,024 bytes, the head "<14>appform[PID]: " included).
constexpr std::size_t most_of_reason = 150;
constexpr std::size_t most_of_file = 300;
constexpr std::size_t most_of_alias = 200;
constexpr std::size_t most_of_terminal = 120;

enum class Keep : unsigned char { start, end };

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
    void put_number(int64_t value) {
        if (value < 0) put('-');
        const DecimalDigits number = decimal_digits(value < 0 ? -value : value);
        for (std::size_t i = 0; i < number.count; ++i)
            put(number.digits[i]);
    }
    void put_hex_byte(unsigned char byte) {
        constexpr char hex[] = "0123456789ABCDEF";
        put('\\');
        put('x');
        put(hex[byte >> 4]);
        put(hex[byte & 0x0F]);
    }
    // A value from outside, in quotes and escaped, with at most `most`
    // characters between the quotes: a longer one is cut between escapes
    // and marked \... where it was cut (at its end, or for a path at its
    // start, keeping the file's name), which the escaping never makes
    // from input. However long the values, the line keeps its shape.
    void put_quoted(const char* bytes, std::size_t count, std::size_t most,
                    Keep keep = Keep::start) {
        std::size_t escaped = 0;
        for (std::size_t i = 0; i < count; ++i)
            escaped += escaped_length(static_cast<unsigned char>(bytes[i]));
        std::size_t from = 0;
        std::size_t to = count;
        if (escaped > most) {
            std::size_t room = most - sizeof cut_mark + 1;
            if (keep == Keep::start) {
                for (to = 0; to < count; ++to) {
                    const std::size_t piece = escaped_length(static_cast<unsigned char>(bytes[to]));
                    if (piece > room) break;
                    room -= piece;
                }
            } else {
                for (from = count; from > 0; --from) {
                    const std::size_t piece =
                        escaped_length(static_cast<unsigned char>(bytes[from - 1]));
                    if (piece > room) break;
                    room -= piece;
                }
            }
        }
        put('"');
        if (from > 0) put(cut_mark);
        for (std::size_t i = from; i < to; ++i)
            put_escaped(static_cast<unsigned char>(bytes[i]));
        if (to < count) put(cut_mark);
        put('"');
    }
    void put_escaped(unsigned char byte) {
        if (byte == '"' || byte == '\\') {
            put('\\');
            put(static_cast<char>(byte));
        } else if (byte >= 32 && byte < 127) {
            put(static_cast<char>(byte));
        } else {
            put_hex_byte(byte);
        }
    }
    static std::size_t escaped_length(unsigned char byte) {
        if (byte == '"' || byte == '\\') return 2;
        return byte >= 32 && byte < 127 ? 1 : 4;
    }
    void put_key(const char* key) {
        if (length > 0) put(' ');
        put(key);
        put('=');
    }
};

std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// In the order of CallerEnding.
constexpr const char* ending_words[] = {
    "saved",       "saved-then-broken-off", "broken-off", "hang-up", "idle",  "time-up",
    "no-terminal", "run-time-error",        "refused",    "signal",  "probe", "input-limit",
};
static_assert(std::size(ending_words) == static_cast<std::size_t>(CallerEnding::input_limit) + 1);

// Indexed by the value of CharsetDecision, so the order must follow that enum.
constexpr const char* decision_words[] = {"chosen", "probe", "locale", "guessed", "typed"};

void put_ending(LineWriter& line, const CallerLogFacts& facts) {
    line.put_key("ending");
    line.put(ending_words[static_cast<std::size_t>(facts.ending)]);
    if (facts.ending == CallerEnding::signal && facts.signal_name != nullptr) {
        line.put_key("signal");
        line.put(facts.signal_name);
    }
    if (facts.ending == CallerEnding::run_time_error) {
        line.put_key("code");
        line.put_number(facts.code);
    }
    if (facts.ending == CallerEnding::refused && facts.reason != nullptr) {
        line.put_key("reason");
        line.put_quoted(facts.reason, text_length(facts.reason), most_of_reason);
    }
    if (facts.saved_as != nullptr) {
        line.put_key("file");
        line.put_quoted(facts.saved_as, text_length(facts.saved_as), most_of_file, Keep::end);
    }
}

void put_caller(LineWriter& line, const CallerLogFacts& facts) {
    if (facts.peer != nullptr) {
        line.put_key("peer");
        line.put(facts.peer);
    }
    if (facts.node >= 0) {
        line.put_key("node");
        line.put_number(facts.node);
    }
    if (facts.alias != nullptr && facts.alias->length > 0) {
        line.put_key("alias");
        line.put_quoted(facts.alias->bytes, facts.alias->length, most_of_alias);
    }
    if (facts.terminal_type != nullptr && facts.terminal_type->length > 0) {
        line.put_key("terminal");
        line.put_quoted(facts.terminal_type->bytes, facts.terminal_type->length, most_of_terminal);
    }
}

void put_run(LineWriter& line, const CallerLogFacts& facts) {
    if (facts.charset_known) {
        line.put_key("charset");
        line.put(facts.charset == TerminalCharset::cp437 ? "cp437" : "utf8");
        line.put_key("charset_by");
        line.put(decision_words[static_cast<std::size_t>(facts.charset_by)]);
    }
    if (facts.columns > 0 && facts.rows > 0) {
        line.put_key("window");
        line.put_number(facts.columns);
        line.put('x');
        line.put_number(facts.rows);
    }
    if (facts.field > 0) {
        line.put_key("field");
        line.put_number(facts.field);
    }
    if (facts.seconds >= 0) {
        line.put_key("seconds");
        line.put_number(facts.seconds);
    }
}

}  // namespace

std::size_t format_caller_log(const CallerLogFacts& facts, char* text, std::size_t capacity) {
    // Must come before the terminator is written, since a buffer of no size has no room even for
    // that.
    if (capacity == 0) return 0;
    LineWriter line{text, capacity, 0};
    text[0] = '\0';
    put_ending(line, facts);
    put_caller(line, facts);
    put_run(line, facts);
    // The length leaves out the terminator and is at most capacity - 1, cut or not.
    return line.length;
}
