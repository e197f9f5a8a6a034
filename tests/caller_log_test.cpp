/*
 * Checks the single line of key=value pairs that sums up a caller's session. Most tests start from
 * known_caller, where nearly every fact is filled in, change the facts they are about, and compare
 * the text that line_of gets from format_caller_log. One table covers the ways a run can end,
 * another puts awkward bytes into the quoted values. For the second, keys_of reads the line back
 * with a small parser of its own, so the check does not lean on the formatter.
 */
#include "caller/caller_log.h"

#include <gtest/gtest.h>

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

std::string line_of(const CallerLogFacts& facts) {
    char text[512];
    // The string is built from the returned length and not up to the first NUL, so a raw NUL let
    // through into the line would be seen.
    const std::size_t length = format_caller_log(facts, text, sizeof text);
    return std::string(text, length);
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
