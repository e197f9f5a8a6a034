// The reader of applications: files built independently of the program
// (tests/support/expected_file.h) read back answer for answer, files that
// are not applications refused at their first bad line, spool names of
// every shape taken apart, and what the sysop is shown, as text, listing
// and JSON.
#include "form/application_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "program/application_report.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

std::vector<std::string> answers_of(const std::string& prefix) {
    std::vector<std::string> answers;
    for (int entry = 1; entry <= form_field_count; ++entry) {
        answers.push_back(
            (prefix + std::to_string(entry)).substr(0, form_fields[entry - 1].max_length));
    }
    return answers;
}

std::vector<std::string> longest_answers() {
    std::vector<std::string> answers;
    for (const FormField& field : form_fields)
        answers.push_back(std::string(field.max_length, 'W'));
    return answers;
}

std::vector<std::string> every_high_byte() {
    std::vector<std::string> answers(form_field_count);
    int byte = 0x7F;
    for (int entry = 0; entry < form_field_count && byte <= 0xFF; ++entry) {
        for (int i = 0; i < form_fields[entry].max_length && byte <= 0xFF; ++i)
            answers[entry] += static_cast<char>(byte++);
    }
    return answers;
}

struct RoundTrip {
    const char* name;
    std::vector<std::string> answers;  // in entry order
};

class ReadBack : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ReadBack, GivesEveryAnswerAsWritten) {
    const std::vector<std::string>& wanted = GetParam().answers;
    const std::string file = expected_application_file(wanted);
    ApplicationAnswers answers{};
    const ApplicationReading reading =
        read_application(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &answers);
    ASSERT_TRUE(reading.read) << reading.bad_line << ": " << reading.why;
    for (int entry = 0; entry < form_field_count; ++entry) {
        const ByteStringSlot slot = form_fields[entry].answer(answers);
        EXPECT_EQ(std::string(slot.bytes, *slot.length), wanted[entry]) << "entry " << entry + 1;
    }
}

const RoundTrip round_trips[] = {
    {"short answers", answers_of("a")},
    {"every field at its longest", longest_answers()},
    {"every answer empty", std::vector<std::string>(form_field_count)},
    {"every byte from 0x7F up", every_high_byte()},
    // The file cannot tell where a name holding " - " ends: the first split
    // that leaves both within their lengths is taken, right here.
    {"a board name holding the separator, its number too long for the first split",
     [] {
         auto answers = answers_of("b");
         answers[14] = "X - 12345678901234567";
         answers[15] = "9";
         return answers;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadBack, ::testing::ValuesIn(round_trips), case_name<RoundTrip>);

struct Refusal {
    const char* name;
    std::string file;
    int bad_line;
};

class NotAnApplication : public ::testing::TestWithParam<Refusal> {};

TEST_P(NotAnApplication, IsRefusedAtItsFirstBadLine) {
    const Refusal& c = GetParam();
    ApplicationAnswers answers{};
    const ApplicationReading reading =
        read_application(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), &answers);
    EXPECT_FALSE(reading.read);
    EXPECT_EQ(reading.bad_line, c.bad_line);
    EXPECT_NE(reading.why, nullptr);
}

const std::string whole = expected_application_file(answers_of("a"));

std::string with_line(int number, const std::string& text) {
    std::string file;
    std::size_t at = 0;
    for (int line = 1; line <= 22; ++line) {
        const std::size_t end = whole.find("\r\n", at);
        file += (line == number ? text : whole.substr(at, end - at)) + "\r\n";
        at = end + 2;
    }
    return file;
}

const Refusal refusals[] = {
    {"an empty file", "", 1},
    {"cut short within its last line", whole.substr(0, whole.size() - 3), 22},
    {"cut short after line 11", whole.substr(0, whole.find("Job")), 12},
    {"more after the last line", whole + "x", 23},
    {"line ends without CR",
     [] {
         std::string file = whole;
         for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n"))
             file.erase(at, 1);
         return file;
     }(),
     1},
    {"another heading", with_line(1, "--/\\-> oXM APPLICATION FORM <-/\\--"), 1},
    {"a label changed", with_line(5, "Age        : 28"), 5},
    {"an answer longer than its field", with_line(6, "Sex         : mf"), 6},
    {"a board line without its separator", with_line(17, "Board 1     : a15"), 17},
    {"a board name longer than its field",
     with_line(18, "Board 2     : " + std::string(26, 'n') + " - 1"), 18},
    {"a drop file", "2\r\n-1\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n4\r\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, NotAnApplication, ::testing::ValuesIn(refusals),
                         case_name<Refusal>);

struct NameCase {
    const char* name;
    bool spool;
    const char* time;
    long number;
    int attempt;
    const char* machine;
};

TEST(SpoolName, ReadsBackWhatTheNameCarries) {
    const NameCase cases[] = {
        {"APPLI-20261224T203625Z-3.board-a.TXT", true, "2026-12-24T20:36:25Z", 3, 1, "board-a"},
        {"APPLI-20261224T203625Z-3-2.board-a.TXT", true, "2026-12-24T20:36:25Z", 3, 2, "board-a"},
        {"APPLI-20261224T203625Z-4711-17.board-2.TXT", true, "2026-12-24T20:36:25Z", 4711, 17,
         "board-2"},
        {"APPLI-20270102T000000Z-1.bbs.example.org.TXT", true, "2027-01-02T00:00:00Z", 1, 1,
         "bbs.example.org"},
        {"APPLI-20270102T000000Z-1._x-.TXT", true, "2027-01-02T00:00:00Z", 1, 1, "_x-"},
        {"APPLI-20270102T000000Z-1-2-3.host.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-.host.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-1..TXT", false, "", 0, 0, ""},
        {"APPLI-2027010T000000Z-1.host.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-1.host.txt", false, "", 0, 0, ""},
        {"APPLI.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-1-1.host.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-1.a/b.TXT", false, "", 0, 0, ""},
        {"APPLI-20270102T000000Z-1.h\x01st.TXT", false, "", 0, 0, ""},
        {".APPLI.a1B2c3", false, "", 0, 0, ""},
    };
    for (const NameCase& c : cases) {
        SpoolName parts{};
        const bool read = read_spool_name(c.name, std::strlen(c.name), &parts);
        EXPECT_EQ(read, c.spool) << c.name;
        if (!read || !c.spool) continue;
        EXPECT_STREQ(parts.time, c.time) << c.name;
        EXPECT_EQ(parts.number, c.number) << c.name;
        EXPECT_EQ(parts.attempt, c.attempt) << c.name;
        EXPECT_STREQ(parts.machine, c.machine) << c.name;
    }
}

TEST(ApplicationReport, ShowsBytesAsCodePage437AndEscapesControlCodes) {
    auto answers = answers_of("a");
    answers[0] = "Jos\x82\x7f";
    const std::string file = with_line(3, "Handle      : Jos\x82\x7f\x01");
    auto report = std::make_unique<Report>();
    application_text(reinterpret_cast<const uint8_t*>(file.data()), file.size(), report.get());
    const std::string text(report->text, report->length);
    EXPECT_NE(text.find("Handle      : Jos\xc3\xa9\xe2\x8c\x82\\x01\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("--/\\-> oXM APPLICATION FORM <-/\\-- \n", 0), 0u);

    ApplicationAnswers read{};
    ASSERT_TRUE(
        read_application(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &read).read);
    SpoolName spool{};
    const char name[] = "APPLI-20261224T203625Z-3-2.board-a.TXT";
    ASSERT_TRUE(read_spool_name(name, sizeof name - 1, &spool));
    application_json(name, sizeof name - 1, &spool, read, report.get());
    const std::string json(report->text, report->length);
    EXPECT_EQ(json.rfind("{\"file\":\"APPLI-20261224T203625Z-3-2.board-a.TXT\","
                         "\"time\":\"2026-12-24T20:36:25Z\",\"node_or_pid\":3,\"try\":2,"
                         "\"machine\":\"board-a\",\"answers\":{\"handle\":\"Jos\xc3\xa9\xe2\x8c\x82"
                         "\\u0001\",\"real_name\":\"a2\",\"age\":\"a3\",\"sex\":\"a\",",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\"board_name_1\":\"a15\",\"board_number_1\":\"a16\""), std::string::npos);
    const std::string end = "\"offer\":\"a25\"}}\n";
    EXPECT_EQ(json.substr(json.size() - end.size()), end);

    application_listing(&spool, read, report.get());
    EXPECT_EQ(std::string(report->text, report->length),
              "2026-12-24T20:36:25Z  board-a  Jos\xc3\xa9\xe2\x8c\x82\\x01  a2\n");
    application_listing(nullptr, read, report.get());
    EXPECT_EQ(std::string(report->text, report->length).rfind("-  -  Jos", 0), 0u);
}

TEST(ApplicationReport, EscapesWhatJsonMustInAnswersAndNames) {
    auto answers = answers_of("a");
    answers[1] = "say \"hi\" \\o/";
    const std::string file = expected_application_file(answers);
    ApplicationAnswers read{};
    ASSERT_TRUE(
        read_application(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &read).read);
    auto report = std::make_unique<Report>();
    const char name[] = "odd\"name\x01\xe9";
    application_json(name, sizeof name - 1, nullptr, read, report.get());
    const std::string json(report->text, report->length);
    EXPECT_EQ(json.rfind("{\"file\":\"odd\\\"name\\u0001\\u00e9\",\"answers\":{", 0), 0u) << json;
    EXPECT_NE(json.find("\"real_name\":\"say \\\"hi\\\" \\\\o/\""), std::string::npos) << json;
}

}  // namespace
