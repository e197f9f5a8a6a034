// The charset probe's scanner on a table of terminals' replies, typed keys
// and pauses: what it decides, and that every key comes back in order.
#include "caller/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_names.h"

namespace {

struct ProbeCase {
    const char* name;
    std::vector<std::string_view> reads;  // as they arrive
    TerminalCharset charset;
    std::string_view keys;  // what is kept as typed
};

class CharsetProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(CharsetProbe, DecidesAndKeepsTheKeys) {
    ProbeScanner scanner{};
    std::string keys;
    for (std::string_view read : GetParam().reads) {
        for (char byte : read) {
            // The state between bytes lives in the scanner alone, so the bounds of a read cannot
            // change the outcome: "\x1b[", "1", ";", "2", "R" makes the same calls as "\x1b[1;2R".
            const ProbeStep step = probe_feed(scanner, static_cast<uint8_t>(byte));
            keys.append(reinterpret_cast<const char*>(step.keys), step.key_count);
        }
    }
    // What is still held at the end of the wait was typed too.
    keys.append(reinterpret_cast<const char*>(scanner.held), scanner.held_length);
    EXPECT_EQ(probed_charset(scanner), GetParam().charset);
    EXPECT_EQ(keys, GetParam().keys);
}

// 4294967298 is 4294967296 + 2, so a column kept in 32 bits would come to 2 and pass for UTF-8.
const ProbeCase probe_cases[] = {
    {"a reply at column 2 is UTF-8", {"\x1b[1;2R"}, TerminalCharset::utf8, ""},
    {"a reply at column 4 is code page 437", {"\x1b[12;4R"}, TerminalCharset::cp437, ""},
    {"no reply is code page 437", {}, TerminalCharset::cp437, ""},
    {"a reply at another column is code page 437", {"\x1b[1;3R"}, TerminalCharset::cp437, ""},
    {"a reply at a column past any terminal's is code page 437, and no overflow",
     {"\x1b[3;1701701374R"},
     TerminalCharset::cp437,
     ""},
    {"a huge column that wraps to 2 in 32 bits is still no UTF-8 reply",
     {"\x1b[1;4294967298R"},
     TerminalCharset::cp437,
     ""},
    {"a reply split across reads", {"\x1b[", "1", ";", "2", "R"}, TerminalCharset::utf8, ""},
    {"keys before the reply are kept", {"Jos", "\x1b[1;2R"}, TerminalCharset::utf8, "Jos"},
    {"keys after the reply are kept", {"\x1b[3;4Rab\r"}, TerminalCharset::cp437, "ab\r"},
    {"an arrow key is no reply and is kept", {"\x1b[A\x1b[1;2R"}, TerminalCharset::utf8, "\x1b[A"},
    {"a lone Esc before the reply is kept", {"\x1b\x1b[1;2R"}, TerminalCharset::utf8, "\x1b"},
    {"garbage is typed, not taken for a reply",
     {"\x1b[;R", "x"},
     TerminalCharset::cp437,
     "\x1b[;Rx"},
    {"a second reply is typed", {"\x1b[1;2R\x1b[1;4R"}, TerminalCharset::utf8, "\x1b[1;4R"},
    {"a reply cut off by the wait's end is typed", {"\x1b[1;"}, TerminalCharset::cp437, "\x1b[1;"},
    {"an endless number is given back",
     {"\x1b[111111111111111111111"},
     TerminalCharset::cp437,
     "\x1b[111111111111111111111"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CharsetProbe, ::testing::ValuesIn(probe_cases),
                         case_name<ProbeCase>);

}  // namespace
