// The telnet filter on a table of byte streams: the data, the replies and
// the events each gives, filtered in place or not, and the output escaped
// in pieces.
#include "caller/telnet_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tests/support/case_names.h"

namespace {

// Each string gathers its part over the whole input, so the order within one is kept but not the
// order between them.
struct Received {
    std::string data;
    std::string replies;
    std::string events;  // "size WxH" and "type NAME", in order
};

// Starts a new filter for each input, so no option state passes from one case to the next. The
// filter itself lives across the loop, which is what lets a sequence be split over several calls.
Received receive(std::string_view bytes, bool negotiate = true) {
    TelnetFilter filter = make_telnet_filter(negotiate, 3);
    auto events = std::make_unique<TelnetEvents>();
    Received received;
    uint8_t data[1];  // a byte's data is at most the byte
    for (char byte : bytes) {
        *events = {};
        // Clearing the events also clears the data pointer and its capacity, so both are set again
        // for every byte.
        events->data = data;
        events->data_capacity = sizeof data;
        telnet_receive(filter, static_cast<uint8_t>(byte), *events);
        received.data.append(reinterpret_cast<const char*>(events->data), events->data_length);
        received.replies.append(reinterpret_cast<const char*>(events->replies),
                                events->replies_length);
        // The flags belong to the byte just received, so one subnegotiation adds one event, at the
        // byte that completes it.
        if (events->resized) {
            received.events += "size " + std::to_string(events->columns) + "x" +
                               std::to_string(events->rows) + ";";
        }
        if (events->terminal_type_given) {
            received.events +=
                "type " + std::string(events->terminal_type.bytes, events->terminal_type.length) +
                ";";
        }
    }
    return received;
}

// An input or expectation that holds a NUL must be written with the sv suffix; built from a plain
// literal, the view would stop at the NUL.
struct FilterCase {
    const char* name;
    std::string_view input;
    std::string_view data;
    std::string_view replies;
    std::string_view events;
};

class TelnetFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTable, GivesDataRepliesAndEvents) {
    // Checking all three outputs also shows that a case meant to be silent adds no reply and no
    // event.
    const FilterCase& c = GetParam();
    const Received received = receive(c.input);
    EXPECT_EQ(received.data, c.data);
    EXPECT_EQ(received.replies, c.replies);
    EXPECT_EQ(received.events, c.events);
}

// The line filters a whole read at once, over the bytes it read: the data
// is the same as byte by byte.
TEST_P(TelnetFilterTable, FilteredInPlaceTheDataIsTheSame) {
    const FilterCase& c = GetParam();
    TelnetFilter filter = make_telnet_filter(true, 3);
    auto events = std::make_unique<TelnetEvents>();
    // A copy, since the filter writes over the bytes it reads.
    std::string buffer(c.input);
    events->data = reinterpret_cast<uint8_t*>(buffer.data());
    events->data_capacity = buffer.size();
    // The events are not cleared here, so data_length grows over the whole buffer. A byte gives at
    // most one byte of data, so writing never overtakes reading: "a", 255, 255, "b" is read from
    // four places and written to three.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        telnet_receive(filter, static_cast<uint8_t>(buffer[i]), *events);
    EXPECT_EQ(buffer.substr(0, events->data_length), c.data);
}

using namespace std::string_view_literals;

const FilterCase filter_cases[] = {
    {"plain text passes", "Jos\x82!", "Jos\x82!", "", ""},
    {"IAC IAC is the data byte 255",
     "a\xff\xff"
     "b",
     "a\xff"
     "b",
     "", ""},
    {"CR NUL is CR", "ab\r\0cd"sv, "ab\rcd", "", ""},
    {"CR LF stays for the key decoder", "ab\r\ncd", "ab\r\ncd", "", ""},
    {"IP is the break key",
     "ab\xff\xf4"
     "c",
     "ab\x03"
     "c",
     "", ""},
    {"BRK is the break key", "\xff\xf3", "\x03", "", ""},
    {"NOP, GA, AYT and DM are passed over",
     "a\xff\xf1\xff\xf9\xff\xf6\xff\xf2"
     "b",
     "ab", "", ""},
    {"a synch read in line loses nothing typed around it",
     "Cal\xff\xf5\xff\xfd\x06\xff\xf2\xff\xf1"
     "ler",
     "Caller", "\xff\xfc\x06", ""},
    {"EC and EL are the erase keys",
     "ab\xff\xf7"
     "c\xff\xf8",
     "ab\x08"
     "c\x01",
     "", ""},
    {"a window size",
     "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
     "x"sv,
     "x", "", "size 80x25;"},
    {"a window size with a doubled 255", "\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"sv, "", "",
     "size 255x25;"},
    {"a window size never types a P", "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"sv, "", "",
     "size 80x25;"},
    {"a terminal type",
     "\xff\xfa\x18\x00"
     "ANSI\xff\xf0"sv,
     "", "", "type ANSI;"},
    {"WILL TTYPE is what was asked: the type is asked for now", "\xff\xfb\x18", "",
     "\xff\xfa\x18\x01\xff\xf0", ""},
    {"DO ECHO and DO SGA are what was offered", "\xff\xfd\x01\xff\xfd\x03", "", "", ""},
    {"WILL NAWS is what was asked", "\xff\xfb\x1f", "", "", ""},
    {"WILL SGA, not asked, is agreed to once", "\xff\xfb\x03\xff\xfb\x03", "", "\xff\xfd\x03", ""},
    {"a second WILL TTYPE gets no answer", "\xff\xfb\x18\xff\xfb\x18", "",
     "\xff\xfa\x18\x01\xff\xf0", ""},
    {"DO ECHO after DONT ECHO turns the echo back on", "\xff\xfe\x01\xff\xfd\x01", "",
     "\xff\xfb\x01", ""},
    {"DONT ECHO once agreed is answered", "\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01", "",
     "\xff\xfc\x01", ""},
    {"WONT NAWS once agreed is answered", "\xff\xfb\x1f\xff\xfc\x1f", "", "\xff\xfe\x1f", ""},
    {"WILL TTYPE after a refusal is agreed to and the type asked for", "\xff\xfc\x18\xff\xfb\x18",
     "", "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0", ""},
    {"DO of another option is refused", "\xff\xfd\x05", "", "\xff\xfc\x05", ""},
    {"WILL of another option is refused", "\xff\xfb\x27", "", "\xff\xfe\x27", ""},
    {"WONT and DONT get no answer", "\xff\xfc\x1f\xff\xfe\x01", "", "", ""},
    {"an unknown subnegotiation is passed over",
     "a\xff\xfa\x27\x01\x02\xff\xf0"
     "b",
     "ab", "", ""},
    {"a long subnegotiation is kept bounded and passed over",
     "\xff\xfa\x27"
     "0123456789012345678901234567890123456789012345678901234567890123456789"
     "\xff\xf0"
     "z",
     "z", "", ""},
    {"a command inside a subnegotiation ends it",
     "\xff\xfa\x27\x01\xff\xf4"
     "a",
     "\x03"
     "a",
     "", ""},
    {"a command split from its option", "a\xff", "a", "", ""},
};

// case_name builds the test names, so a failure names its case and not an index.
INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilterTable, ::testing::ValuesIn(filter_cases),
                         case_name<FilterCase>);

// A client that repeats what is in force, as some do in a loop, gets no
// answer at all; one that flips an option back and forth gets one each.
TEST(TelnetFilter, AnswersChangesOnlyHoweverOftenAsked) {
    std::string repeated;
    for (int i = 0; i < 100; ++i)
        repeated += "\xff\xfb\x18\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f";
    // The type is asked for once, when the client first agrees to say it.
    EXPECT_EQ(receive(repeated).replies, "\xff\xfa\x18\x01\xff\xf0");
    std::string flipped;
    for (int i = 0; i < 100; ++i)
        flipped += "\xff\xfe\x01\xff\xfd\x01";
    const std::string replies = receive(flipped).replies;
    std::string expected = "\xff\xfb\x01";  // the first DONT ends the greeting's offer
    for (int i = 1; i < 100; ++i)
        expected += "\xff\xfc\x01\xff\xfb\x01";
    EXPECT_EQ(replies, expected);
}

TEST(TelnetFilter, WithoutNegotiationAnswersNothingButStillFilters) {
    // With negotiation on, both of these options appear in the table: DO 05 is refused there with
    // a WONT. Here even a refusal must stay unsent, while the doubled 255 still becomes one byte.
    const Received received = receive(
        "\xff\xfd\x05\xff\xfb\x18"
        "a\xff\xff",
        false);
    EXPECT_EQ(received.replies, "");
    EXPECT_EQ(received.data, "a\xff");
}

// Puts the pieces together in order, as they would go out on the line.
std::string joined(const TelnetPiece* pieces, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text.append(reinterpret_cast<const char*>(pieces[i].bytes), pieces[i].count);
    return text;
}

TEST(TelnetFilter, EscapesOutputInPiecesThatCoverItWhole) {
    // Holds the two bytes that need escaping: 255 is doubled, and CR is followed by NUL even where
    // LF comes next.
    const std::string_view bytes =
        "a\xff"
        "b\r\n\x1b[H\r";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    TelnetPiece pieces[8];
    std::size_t used = 0;
    EXPECT_EQ(telnet_escape(data, bytes.size(), pieces, 8, &used), bytes.size());
    // The length is given because the text holds NULs: nine bytes plus one for each of the three
    // escapes is twelve.
    EXPECT_EQ(joined(pieces, used), std::string_view("a\xff\xff"
                                                     "b\r\0\n\x1b[H\r\0",
                                                     12));
    EXPECT_EQ(used, 6u);  // the bytes themselves are not copied: three runs, three added
}

// Too few pieces for the whole: what they hold is a prefix escaped right,
// and the rest, taken next, finishes it.
TEST(TelnetFilter, EscapesOutputInTurnsWhenThePiecesRunOut) {
    // Escapes stand side by side at the start, so that small capacities run out between one and
    // the next.
    const std::string bytes =
        "\xff\xff\r\rab\xff"
        "c";
    const std::string expected = std::string(
        "\xff\xff\xff\xff\r\0\r\0ab\xff\xff"
        "c",
        13);
    // Starts at 2, room for a run and the byte added after it.
    for (std::size_t capacity = 2; capacity <= 12; ++capacity) {
        std::string sent;
        std::size_t done = 0;
        while (done < bytes.size()) {
            TelnetPiece pieces[12];
            std::size_t used = 0;
            const std::size_t covered =
                telnet_escape(reinterpret_cast<const uint8_t*>(bytes.data()) + done,
                              bytes.size() - done, pieces, capacity, &used);
            // An assertion, not an expectation: with nothing covered, done would not move and the
            // loop would never end.
            ASSERT_GT(covered, 0u) << capacity;
            ASSERT_LE(used, capacity);
            sent += joined(pieces, used);
            done += covered;
        }
        EXPECT_EQ(sent, expected) << capacity;
    }
}

}  // namespace

namespace {

// Whether the type may still come, after each of the client's answers: the
// first paint waits only while it may.
TEST(TelnetFilter, AwaitsTheTerminalTypeOnlyWhileItMayStillCome) {
    struct AwaitCase {
        const char* name;
        std::string_view input;
        bool awaits;
    };
    const AwaitCase cases[] = {
        {"nothing answered yet", "", true},
        {"WILL TTYPE, the type not yet sent", "\xff\xfb\x18", true},
        {"the type sent", std::string_view("\xff\xfb\x18\xff\xfa\x18\x00SYNCTERM\xff\xf0", 17),
         false},
        {"TTYPE refused", "\xff\xfc\x18", false},
        {"refused after agreeing", "\xff\xfb\x18\xff\xfc\x18", false},
        {"other answers only", "\xff\xfb\x1f\xff\xfd\x01", true},
    };
    for (const AwaitCase& c : cases) {
        TelnetFilter filter = make_telnet_filter(true, 3);
        auto events = std::make_unique<TelnetEvents>();
        uint8_t data[1];
        for (char byte : c.input) {
            *events = {};
            events->data = data;
            events->data_capacity = sizeof data;
            telnet_receive(filter, static_cast<uint8_t>(byte), *events);
        }
        EXPECT_EQ(telnet_awaits_terminal_type(filter), c.awaits) << c.name;
    }
    EXPECT_FALSE(telnet_awaits_terminal_type(make_telnet_filter(false, 3)))
        << "a board that negotiated already";
}

}  // namespace
