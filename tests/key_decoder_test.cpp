// The key decoder on tables of bytes as terminals and callers' clients
// send them: the keys each gives, in either charset, and when it waits for
// a pause.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/case_names.h"

namespace {

// Keys written as text: a character for a printable code, <n> for other
// codes, ! for the break key, ~ for an extended key. A '|' in the input is
// the pause after which a lone Esc counts.
std::string decode(std::string_view input, TerminalTraits settings = {127, 3}) {
    // One decoder serves the whole input, because a sequence, a UTF-8 character or a combining
    // mark depends on the bytes fed before it.
    KeyDecoder decoder = make_key_decoder(settings);
    std::string keys;
    auto add = [&](DecodedKeys decoded) {
        // One call can give several keys or none: in "\x1b\r" the Esc gives nothing when fed, and
        // the CR then brings out both, <27><13>.
        for (int i = 0; i < decoded.count; ++i) {
            const Key key = decoded.keys[i];
            if (key.kind == KeyKind::break_key) {
                keys += '!';
            } else if (key.kind == KeyKind::extended) {
                keys += '~';
            } else if (key.kind == KeyKind::composed) {
                // The plain letter has already been given as a key, so a composed key also says
                // which code it replaces. An e and a combining acute read e, then +<101>=<130>.
                keys +=
                    "+<" + std::to_string(key.replaces) + ">=<" + std::to_string(key.code) + '>';
            } else if (key.code >= 32 && key.code < 127 && key.code != '<' && key.code != '!' &&
                       key.code != '~') {
                // The marks '<', '!' and '~' are kept out of this branch, so a typed tilde comes
                // out as <126> and cannot pass for an extended key.
                keys += static_cast<char>(key.code);
            } else {
                keys += '<' + std::to_string(key.code) + '>';
            }
        }
    };
    for (char c : input) {
        if (c == '|') {
            add(decoder_timeout(decoder));
        } else {
            add(decoder_feed(decoder, static_cast<uint8_t>(c)));
        }
    }
    // No timeout is added at the end, so what the decoder still holds is left out: "\x1b" alone
    // gives an empty string, "\x1b|" gives <27>.
    return keys;
}

struct DecoderCase {
    const char* name;
    std::string_view input;
    std::string_view keys;
};

class KeyDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderTable, GivesTheKeys) {
    EXPECT_EQ(decode(GetParam().input), GetParam().keys) << GetParam().name;
}

// Some inputs are split into adjacent literals because a hex escape takes in the hex digits after
// it: "\x03" directly followed by b would be the single escape 0x3b. The input with a NUL states
// its length, 6, since a string_view made from a plain literal stops at the first NUL. Inside a
// sequence, code 1 is given at once and the sequence goes on, <1>~, while the break key drops the
// sequence, so the 5 and ~ after it are typed, !5<126>.
const DecoderCase decoder_cases[] = {
    {"plain ASCII", "Ab 9~", "Ab 9<126>"},
    {"CR is Enter", "a\r", "a<13>"},
    {"LF is Enter too", "a\nb\n", "a<13>b<13>"},
    {"CR LF is one Enter", "a\r\nb", "a<13>b"},
    {"two CRs are two Enters", "\r\r", "<13><13>"},
    {"LF CR are two Enters", "\n\r", "<13><13>"},
    {"the erase character is Backspace", "\x7f", "<8>"},
    {"code 8 is Backspace", "\b", "<8>"},
    {"the interrupt character is the break key",
     "a\x03"
     "b",
     "a!b"},
    {"other control codes pass as codes", std::string_view("\x01\x04\x06\x13\x1a\x00", 6),
     "<1><4><6><19><26><0>"},
    {"a lone Esc counts after the pause", "\x1b|", "<27>"},
    {"without a pause Esc waits", "\x1b", ""},
    {"a pause without Esc does nothing", "a||", "a"},
    {"arrow keys are one extended key each", "\x1b[A\x1b[B\x1b[C\x1b[D", "~~~~"},
    {"SS3 arrows and function keys", "\x1bOA\x1bOP", "~~"},
    {"SS3 with modifier parameters", "\x1bO1;5P", "~"},
    {"e and a combining acute", "e\xcc\x81", "e+<101>=<130>"},
    {"capital E and a combining acute", "E\xcc\x81", "E+<69>=<144>"},
    {"n and a combining tilde", "n\xcc\x83", "n+<110>=<164>"},
    {"u and a combining diaeresis", "u\xcc\x88", "u+<117>=<129>"},
    {"y and a combining diaeresis", "y\xcc\x88", "y+<121>=<152>"},
    {"A and a combining ring", "A\xcc\x8a", "A+<65>=<143>"},
    {"c and a combining cedilla", "c\xcc\xa7", "c+<99>=<135>"},
    {"a composition the code page lacks: o tilde", "o\xcc\x83", "o"},
    {"a mark that makes no Latin-1 letter: dot below", "e\xcc\xa3", "e"},
    {"a mark after a digit", "1\xcc\x81", "1"},
    {"a mark with nothing before it",
     "\xcc\x81"
     "a",
     "a"},
    {"a second mark has no letter left to join", "e\xcc\x81\xcc\x81", "e+<101>=<130>"},
    {"a mark after a Backspace", "e\x7f\xcc\x81", "e<8>"},
    {"a mark after an Enter", "e\r\xcc\x81", "e<13>"},
    {"Home End Delete Insert Page keys", "\x1b[H\x1b[F\x1b[3~\x1b[2~\x1b[5~\x1b[6~", "~~~~~~"},
    {"modified function keys", "\x1b[15;2~\x1b[1;5A", "~~"},
    {"a pause ends a cut-off CSI, and what follows is typed", "\x1b[|123", "123"},
    {"a pause ends a cut-off SS3", "\x1bO|ab", "ab"},
    {"a pause ends a cut-off OSC string", "\x1b]|ab", "ab"},
    {"a pause ends a cut-off designation", "\x1b(|ab", "ab"},
    {"a pause ends a cut-off mouse report", "\x1b[M |ab", "ab"},
    {"a pause ends a cut-off UTF-8 character", "\xc3|a", "a"},
    {"Enter ends a cut-off CSI and counts", "\x1b[\r123 M", "<13>123 M"},
    {"Enter ends a cut-off SS3 and counts", "\x1bO\r123 M", "<13>123 M"},
    {"Enter ends a cut-off OSC string and counts", "\x1b]\r123 M", "<13>123 M"},
    {"LF ends a cut-off CSI too", "\x1b[1\nab", "<13>ab"},
    {"Esc then Esc is one Esc and a new one", "\x1b\x1b|", "<27><27>"},
    {"Esc cut short by Enter", "\x1b\r", "<27><13>"},
    {"Esc then the break key", "\x1b\x03", "!"},
    {"Alt with a letter is ignored",
     "\x1bx"
     "a",
     "~a"},
    {"Alt with Backspace is ignored", "\x1b\x7f", "~"},
    {"Alt with a UTF-8 letter is ignored whole",
     "\x1b\xc3\xa9"
     "a",
     "~a"},
    {"an Esc inside a sequence starts a new one", "\x1b[1\x1b[A", "~"},
    {"CAN aborts a sequence",
     "\x1b[1\x18"
     "a",
     "a"},
    {"a control code inside a sequence still acts",
     "\x1b[1\x01"
     "5~",
     "<1>~"},
    {"the break key inside a sequence",
     "\x1b[1\x03"
     "5~",
     "!5<126>"},
    {"focus reports are ignored", "\x1b[I\x1b[O", "~~"},
    {"bracketed paste markers are ignored, the paste is typed", "\x1b[200~hi\x1b[201~", "~hi~"},
    {"SGR mouse reports are ignored", "\x1b[<0;12;5M\x1b[<0;12;5m", "~~"},
    {"legacy mouse reports are ignored with their three bytes", "\x1b[M !!a", "~a"},
    {"the break key inside a cut-off mouse report",
     "\x1b[M \x03"
     "a",
     "!a"},
    {"a control code ends a cut-off mouse report", "\x1b[M \rab", "<13>ab"},
    {"key release reports are ignored", "\x1b[97;1:3u", "~"},
    {"an OSC string ending in BEL",
     "\x1b]11;rgb:0000/0000/0000\x07"
     "a",
     "~a"},
    {"an OSC string ending in ST", "\x1b]0;title\x1b\\a", "~a"},
    {"a DCS string", "\x1bP1$r0m\x1b\\a", "~a"},
    {"Enter ends a string that no terminal sent", "\x1b]abc\rd", "<13>d"},
    {"a designation is ignored",
     "\x1b(B"
     "a",
     "~a"},
    {"UTF-8 maps to code page 437", "\xc3\xa9\xc3\x87\xe2\x96\x91\xc2\xa0", "<130><128><176><255>"},
    {"the house glyph is 127", "\xe2\x8c\x82", "<127>"},
    {"a character the code page lacks is ignored",
     "\xe2\x82\xac"
     "a",
     "a"},
    {"glyphs of control codes are not typeable",
     "\xe2\x98\xba"
     "a",
     "a"},
    {"a four-byte character is ignored",
     "\xf0\x9f\x98\x80"
     "a",
     "a"},
    {"an overlong form is ignored",
     "\xc0\xaf\xe0\x80\xaf"
     "a",
     "a"},
    {"a surrogate is ignored",
     "\xed\xa0\x80"
     "a",
     "a"},
    {"a lone continuation byte is ignored",
     "\x80\xbf"
     "a",
     "a"},
    {"a broken character gives way to the byte that broke it",
     "\xc3"
     "a\xe2\x96"
     "b",
     "ab"},
    {"a code point past the last is ignored",
     "\xf4\x90\x80\x80"
     "a",
     "a"},
    {"bytes that never start UTF-8",
     "\xf5\xff\xfe"
     "a",
     "a"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyDecoderTable, ::testing::ValuesIn(decoder_cases),
                         case_name<DecoderCase>);

TEST(KeyDecoder, TakesEachByteOfACp437TerminalAsTheCharacterItIs) {
    // The charset is the third trait. Where it is left out, as in the table, bytes from 0x80 up
    // are read as UTF-8: a lone 0x80 is ignored there but is character 128 here.
    const TerminalTraits cp437 = {127, 3, TerminalCharset::cp437};
    EXPECT_EQ(decode("Jos\x82\r", cp437), "Jos<130><13>");  // é as one byte
    EXPECT_EQ(decode("\x81\x98\xff\x80\xb3", cp437), "<129><152><255><128><179>");
    EXPECT_EQ(decode("\xc3\xa9", cp437), "<195><169>");  // UTF-8 is two characters here
    EXPECT_EQ(decode("\x1b\x82"
                     "a",
                     cp437),
              "~a");                               // Alt with a character
    EXPECT_EQ(decode("\x1b[A\x03", cp437), "~!");  // sequences and the break as ever
}

// A caller's line: an Esc glued to the key after it, and typed bytes read
// as UTF-8 where they are well-formed, as code page 437 where not, on a
// screen of either charset.
struct CallerLineCase {
    const char* name;
    TerminalCharset screen;
    std::string_view input;
    std::string_view keys;
};

class CallerLineKeys : public ::testing::TestWithParam<CallerLineCase> {};

TEST_P(CallerLineKeys, GivesTheKeys) {
    const CallerLineCase& c = GetParam();
    TerminalTraits settings = {127, 3, c.screen};
    settings.escape_may_be_glued = true;
    settings.typed_either_charset = true;
    EXPECT_EQ(decode(c.input, settings), c.keys) << c.name;
}

constexpr TerminalCharset utf8_screen = TerminalCharset::utf8;
constexpr TerminalCharset cp437_screen = TerminalCharset::cp437;

const CallerLineCase caller_line_cases[] = {
    {"Esc glued to a letter is Esc and the letter", utf8_screen,
     "abc\x1b"
     "Zed",
     "abc<27>Zed"},
    {"Esc glued to O and a letter no keyboard sends there", utf8_screen, "\x1bOscar", "<27>Oscar"},
    {"Esc glued to O and a digit", utf8_screen, "\x1bO1;5P", "<27>O1;5P"},
    {"Esc glued to O and Enter", utf8_screen, "\x1bO\r", "<27>O<13>"},
    {"Esc and O with a pause after them", utf8_screen, "\x1bO|x", "<27>Ox"},
    {"SS3 keys a keyboard sends are keys still", utf8_screen, "\x1bOA\x1bOH\x1bOF\x1bOS", "~~~~"},
    {"CSI keys are keys still", utf8_screen, "\x1b[A\x1b[3~", "~~"},
    {"Esc glued to a bracket cannot be told from a key", utf8_screen, "\x1b[Ab", "~b"},
    {"Esc glued to P and a string starter", utf8_screen, "\x1bPaul\x1b]x", "<27>Paul<27>]x"},
    {"Esc glued to a space", utf8_screen, "\x1b a", "<27> a"},
    {"Esc glued to a UTF-8 letter", utf8_screen, "\x1b\xc3\xa9", "<27><130>"},
    {"Esc glued to a code page 437 letter", cp437_screen, "\x1b\x82|", "<27><130>"},
    {"Esc then Esc", utf8_screen, "\x1b\x1b|", "<27><27>"},
    {"the break key after Esc O", utf8_screen, "\x1bO\x03", "!"},
    {"UTF-8 typed into a code page 437 screen", cp437_screen, "Jos\xc3\xa9\r", "Jos<130><13>"},
    {"code page 437 typed into a UTF-8 screen", utf8_screen, "Jos\x82\r", "Jos<130><13>"},
    {"code page 437 bytes, then a pause", utf8_screen, "\xc3|", "<195>"},
    {"a lead byte followed by ASCII", utf8_screen,
     "\xc3"
     "a",
     "<195>a"},
    {"a three-byte start cut by ASCII", utf8_screen,
     "\xe2\x96"
     "b",
     "<226><150>b"},
    {"an overlong form is code page 437", utf8_screen, "\xc0\xaf", "<192><175>"},
    {"a lone continuation byte is code page 437", cp437_screen, "\x80\xbf", "<128><191>"},
    {"a character the code page lacks is one key that does nothing", utf8_screen,
     "\xc5\x82"
     "a\xe2\x82\xac"
     "b",
     "ab"},
    {"the same on a code page 437 screen: sharp s and two u-umlauts make U+1041", cp437_screen,
     "\xe1\x81\x81"
     "a",
     "a"},
    {"a character split by another lead byte", utf8_screen, "\xc3\xc3\xa9", "<195><130>"},
    {"a combining mark still composes", cp437_screen, "e\xcc\x81", "e+<101>=<130>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallerLineKeys, ::testing::ValuesIn(caller_line_cases),
                         case_name<CallerLineCase>);

TEST(KeyDecoder, UsesTheTerminalsOwnErase) {
    EXPECT_EQ(decode("\x7f\b", {8, 3}), "<127><8>");  // DEL is then a character
    // The erase character comes out as code 8 whatever byte it is, so even a printable one such as
    // '#' can no longer be typed as itself.
    EXPECT_EQ(decode("#a", {'#', 3}), "<8>a");
}

TEST(KeyDecoder, UsesTheTerminalsOwnInterrupt) {
    // With the interrupt moved to 7, byte 3 is an ordinary control code.
    EXPECT_EQ(decode("\x03\x07", {127, 7}), "<3>!");
    // With no_character as the interrupt, 3 passes as a code here too.
    EXPECT_EQ(decode("\x03", {127, no_character}), "<3>");
}

TEST(KeyDecoder, AwaitsAPauseOnlyInsideASequenceOrCharacter) {
    KeyDecoder decoder = make_key_decoder({127, 3});
    EXPECT_FALSE(decoder_awaits_pause(decoder));
    decoder_feed(decoder, 'a');
    EXPECT_FALSE(decoder_awaits_pause(decoder));
    // A lone Esc may be a key or the start of a sequence, and '[' leaves the sequence open. The
    // 'A' completes it, so no pause is awaited any more.
    decoder_feed(decoder, 0x1b);
    EXPECT_TRUE(decoder_awaits_pause(decoder));
    decoder_feed(decoder, '[');
    EXPECT_TRUE(decoder_awaits_pause(decoder));
    decoder_feed(decoder, 'A');
    EXPECT_FALSE(decoder_awaits_pause(decoder));
    // 0xC3 starts a two-byte UTF-8 character. The pause drops it without a key, whereas a pause
    // after a lone Esc gives one.
    decoder_feed(decoder, 0xc3);
    EXPECT_TRUE(decoder_awaits_pause(decoder));
    EXPECT_EQ(decoder_timeout(decoder).count, 0);
    EXPECT_FALSE(decoder_awaits_pause(decoder));
}

}  // namespace
