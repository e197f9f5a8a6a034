// The caller's log line as the program formats it: how the run ended, then
// who called and how; hostile values stay one quoted value; long ones are
// cut and marked, never the line.
#include "caller/caller_log.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

constexpr const char* spool_file = "/var/lib/appform/APPLI-20261222T210000Z-3.board-a.TXT";

// A caller everything is known of; each case changes what it is about.
CallerLogFacts known_caller(const FixedString<80>* alias,
                            const FixedString<terminal_type_capacity>* terminal) {
    CallerLogFacts facts{};
    facts.ending = CallerEnding::saved;
    facts.saved_as = spool_file;
    facts.peer = "192.0.2.7:50123";
    facts.node = 3;
    // The facts keep pointers to the alias and the terminal type, so the strings behind them must
    // live until the line is formatted; the tests hold them in locals.
    facts.alias = alias;
    facts.terminal_type = terminal;
    facts.charset_known = true;
    facts.charset = TerminalCharset::cp437;
    facts.charset_by = CharsetDecision::probe;
    facts.columns = 80;
    facts.rows = 25;
    facts.field = 25;
    facts.seconds = 312;
    return facts;
}

template <std::size_t Capacity>
FixedString<Capacity> fixed(const std::string& text) {
    FixedString<Capacity> value;
    store_bytes(value.slot(), text.data(), text.size());
    return value;
}

std::string line_of_capacity(const CallerLogFacts& facts, std::size_t capacity) {
    std::vector<char> text(capacity);
    const std::size_t length = format_caller_log(facts, text.data(), capacity);
    return std::string(text.data(), length);
}

std::string line_of(const CallerLogFacts& facts) {
    return line_of_capacity(facts, 512);
}

// The keys of a line as a log tool reads it: pairs split at spaces outside
// quotes, a backslash taking the byte after it.
std::vector<std::string> keys_of(const std::string& line) {
    std::vector<std::string> keys;
    bool quoted = false;
    bool in_key = true;
    std::string key;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Skipping the byte after a backslash keeps an escaped quote from ending the value: in
        // alias="x\" node=99" the text node=99 stays inside the quotes and adds no key.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ' ') {
            in_key = true;
        } else if (in_key && c == '=') {
            // After the equals sign nothing is collected until the next space outside quotes, so
            // an equals sign within a value starts no second key.
            keys.push_back(key);
            key.clear();
            in_key = false;
        } else if (in_key) {
            key += c;
        }
    }
    return keys;
}

// These must match the alias and terminal built in the test body. They also have to stand above
// ending_cases, since the table is built from them at start-up and objects in one source file are
// initialised in order.
const std::string who = " peer=192.0.2.7:50123 node=3 alias=\"Nighthawk\" terminal=\"XTERM\"";
const std::string how = " charset=cp437 charset_by=probe window=80x25";

// Field 0 means no field was reached, and the line then has no field= pair, as the refusal row
// shows.
struct EndingCase {
    const char* name;
    CallerEnding ending;
    const char* saved_as;
    int field;
    std::string line;
};

const EndingCase ending_cases[] = {
    {"a saved application names its file", CallerEnding::saved, spool_file, 25,
     "ending=saved file=\"" + std::string(spool_file) + "\"" + who + how + " field=25 seconds=312"},
    {"saved, then broken off", CallerEnding::saved_then_broken, spool_file, 25,
     "ending=saved-then-broken-off file=\"" + std::string(spool_file) + "\"" + who + how +
         " field=25 seconds=312"},
    {"broken off", CallerEnding::broken_off, nullptr, 4,
     "ending=broken-off" + who + how + " field=4 seconds=312"},
    {"a hang-up names the field", CallerEnding::hang_up, nullptr, 7,
     "ending=hang-up" + who + how + " field=7 seconds=312"},
    {"idle", CallerEnding::idle, nullptr, 7, "ending=idle" + who + how + " field=7 seconds=312"},
    {"the time limit", CallerEnding::time_limit, nullptr, 7,
     "ending=time-up" + who + how + " field=7 seconds=312"},
    {"a run-time error gives its code", CallerEnding::run_time_error, nullptr, 25,
     "ending=run-time-error code=101" + who + how + " field=25 seconds=312"},
    {"a refusal gives its reason", CallerEnding::refused, nullptr, 0,
     "ending=refused reason=\"an ASCII-only terminal\"" + who + how + " seconds=312"},
    {"a signal gives its name", CallerEnding::signal, nullptr, 9,
     "ending=signal signal=TERM" + who + how + " field=9 seconds=312"},
    {"a signal after the save names the file too", CallerEnding::signal, spool_file, 25,
     "ending=signal signal=TERM file=\"" + std::string(spool_file) + "\"" + who + how +
         " field=25 seconds=312"},
};

class CallerLogEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CallerLogEnding, SaysHowTheRunEndedThenWhoAndHow) {
    const EndingCase& c = GetParam();
    const auto alias = fixed<80>("Nighthawk");
    const auto terminal = fixed<40>("XTERM");
    CallerLogFacts facts = known_caller(&alias, &terminal);
    facts.ending = c.ending;
    facts.saved_as = c.saved_as;
    facts.field = c.field;
    // Code, reason and signal name are set for every row, so the exact comparison also proves that
    // endings without a use for them leave them out.
    facts.code = 101;
    facts.reason = "an ASCII-only terminal";
    facts.signal_name = "TERM";
    EXPECT_EQ(line_of(facts), c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerLogEnding, ::testing::ValuesIn(ending_cases),
                         case_name<EndingCase>);

// Whatever a caller or a board puts in the alias or the terminal type, the
// line keeps its keys: nothing ends the quotes, starts a key or a line.
struct HostileCase {
    const char* name;
    std::string alias;
    std::string alias_in_line;
};

// Quotes and backslashes gain a backslash, while control bytes and bytes past ASCII become \x and
// two capital hex digits, so a carriage return turns into the four characters \x0D. The NUL row
// gives its length, as a plain literal would end at the a.
const HostileCase hostile_cases[] = {
    {"a new line and a fake entry", "Evil\r\nending=saved", "alias=\"Evil\\x0D\\x0Aending=saved\""},
    {"a quote that would end the value", "x\" node=99 y=\"", "alias=\"x\\\" node=99 y=\\\"\""},
    {"a backslash that would escape the quote", "trail\\", "alias=\"trail\\\\\""},
    {"escape sequences", "\x1b[2J\x1b]0;owned\x07", "alias=\"\\x1B[2J\\x1B]0;owned\\x07\""},
    {"bytes past ASCII", "Jos\x82", "alias=\"Jos\\x82\""},
    {"a NUL inside", std::string("a\0b", 3), "alias=\"a\\x00b\""},
};

class CallerLogHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(CallerLogHostile, AliasStaysOneQuotedValue) {
    const HostileCase& c = GetParam();
    const auto alias = fixed<80>(c.alias);
    // The same text goes into the second quoted value too, cut to the 40 bytes a terminal type can
    // hold.
    const auto terminal = fixed<40>(c.alias.substr(0, 40));
    const CallerLogFacts facts = known_caller(&alias, &terminal);
    const std::string line = line_of(facts);
    // The spaces on both sides make sure the whole value is matched, closing quote included, and
    // not just its beginning.
    EXPECT_NE(line.find(" " + c.alias_in_line + " "), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    EXPECT_EQ(keys_of(line),
              (std::vector<std::string>{"ending", "file", "peer", "node", "alias", "terminal",
                                        "charset", "charset_by", "window", "field", "seconds"}))
        << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerLogHostile, ::testing::ValuesIn(hostile_cases),
                         case_name<HostileCase>);

TEST(CallerLogLine, LeavesOutWhatIsNotKnown) {
    CallerLogFacts facts{};
    facts.ending = CallerEnding::hang_up;
    // For node and seconds, -1 stands for not known; the other facts are left out at their zero or
    // null values.
    facts.node = -1;
    facts.seconds = -1;
    EXPECT_EQ(line_of(facts), "ending=hang-up");
}

// The values of a line as a log tool reads them: each key's value with
// the quotes taken off and the escapes undone (\... kept as it stands).
std::map<std::string, std::string> values_of(const std::string& line) {
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t equals = line.find('=', at);
        if (equals == std::string::npos) break;
        const std::string key = line.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] != '\\') {
                    value += line[at];
                } else if (line.compare(at, 4, "\\...") == 0) {
                    value += "\\...";
                    at += 3;
                } else if (line[at + 1] == 'x') {
                    value += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
                    at += 3;
                } else {
                    value += line[++at];
                }
            }
            ++at;  // the closing quote
        } else {
            const std::size_t space = line.find(' ', at);
            value = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at += value.size();
        }
        values[key] = value;
        if (at < line.size() && line[at] == ' ') ++at;
    }
    return values;
}

// Values of any length: each is cut, marked where, and the line keeps
// every key and closes every quote, within what the system log takes
// with its head; a path keeps its end, the file's name.
TEST(CallerLogLine, LongValuesAreCutNeverTheLine) {
    const std::string directory = "/srv/" + std::string(989, 'd');  // 994 characters
    const std::string path = directory + "/APPLI-20261222T210000Z-3.board-a.TXT";
    const auto alias = fixed<80>(std::string(80, '\x01'));     // four characters a byte
    const auto terminal = fixed<40>(std::string(40, '\x7f'));  // four a byte
    const std::string reason(400, 'r');
    CallerLogFacts facts = known_caller(&alias, &terminal);
    facts.ending = CallerEnding::signal;
    facts.signal_name = "STKFLT";
    facts.saved_as = path.c_str();
    facts.peer = "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535";
    facts.node = 2147483647;
    facts.columns = 65535;
    facts.rows = 65535;
    facts.seconds = INT64_MAX;
    char text[1024];
    const std::size_t length = format_caller_log(facts, text, sizeof text);
    const std::string line(text, length);
    const std::size_t longest_head = std::string("<15>appform[4194304]: ").size();
    EXPECT_LE(length + longest_head, 1024u) << line;
    EXPECT_EQ(keys_of(line), (std::vector<std::string>{"ending", "signal", "file", "peer", "node",
                                                       "alias", "terminal", "charset", "charset_by",
                                                       "window", "field", "seconds"}))
        << line;
    std::map<std::string, std::string> values = values_of(line);
    EXPECT_EQ(values["seconds"], "9223372036854775807");
    EXPECT_EQ(values["file"].rfind("\\...", 0), 0u) << values["file"];
    EXPECT_EQ(path.substr(path.size() - (values["file"].size() - 4)), values["file"].substr(4));
    EXPECT_EQ(values["alias"], std::string(49, '\x01') + "\\...");
    EXPECT_EQ(values["terminal"], std::string(29, '\x7f') + "\\...");

    facts.ending = CallerEnding::refused;
    facts.saved_as = nullptr;
    facts.reason = reason.c_str();
    values = values_of(line_of_capacity(facts, 1024));
    EXPECT_EQ(values["reason"], std::string(146, 'r') + "\\...");
    EXPECT_EQ(values["seconds"], "9223372036854775807");
}

TEST(CallerLogLine, IsCutToFitWithoutOverflow) {
    const auto alias = fixed<80>(std::string(80, '\x01'));  // each byte four characters long
    const CallerLogFacts facts = known_caller(&alias, nullptr);
    char text[64];
    const std::size_t length = format_caller_log(facts, text, sizeof text);
    // The result counts the characters kept, not those the full line would need: 63 and the
    // closing NUL fill the 64 bytes.
    EXPECT_EQ(length, sizeof text - 1);
    EXPECT_EQ(text[length], '\0');
}

}  // namespace
