// The application file on the in-memory host: a fault at any write or at
// the close ends the run with the report and the code, at the line it was
// made at; the text file guards against misuse and writes nothing while a
// code is pending.
#include "form/application_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_file.h"
#include "form/check_sites.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"
#include "tests/support/run_fixture.h"

namespace {

const char* const heading = "--/\\-> oXM APPLICATION FORM <-/\\-- ";

std::string expected_file(const std::vector<std::string>& entry_answers) {
    return expected_application_file(entry_answers);
}

class ApplicationFile : public RunFixture {
  protected:
    void answer(const std::vector<std::string>& entry_answers) {
        // Every answer needs its own Enter, an empty one too, so a complete run takes 25 of them.
        for (const std::string& text : entry_answers)
            type_keys(*memory, text + "\r");
    }
    std::string written() {
        const MemoryFile* file = find_file(*memory, "APPLI.TXT");
        return file == nullptr ? "<none>" : std::string(file_content(*file));
    }
    static std::vector<std::string> all_empty() { return std::vector<std::string>(25); }
};

TEST_F(ApplicationFile, AllAnswersEmpty) {
    answer(all_empty());
    EXPECT_EQ(run(), 0);
    const std::string file = written();
    EXPECT_EQ(file.size(), 409u);
    EXPECT_EQ(file, expected_file(all_empty()));
    // The heading's 35 characters, its trailing space included, and CR LF make the 37 bytes.
    EXPECT_EQ(file.substr(0, 37), std::string(heading) + "\r\n");
    EXPECT_NE(file.find("\r\nBoard 3     :  - \r\n"), std::string::npos);
    EXPECT_EQ(memory->closes, 1);
}

TEST_F(ApplicationFile, AllAnswersAtTheirCapacity) {
    std::vector<std::string> answers;
    // Each entry is filled with its own letter, A for entry 1 up to Y for entry 25, so two answers
    // that change places show in the comparison. Entries count from 1, form_fields from 0.
    for (int entry = 1; entry <= 25; ++entry) {
        answers.push_back(
            std::string(form_fields[entry - 1].max_length, static_cast<char>('@' + entry)));
    }
    answer(answers);
    EXPECT_EQ(run(), 0);
    const std::string file = written();
    EXPECT_EQ(file.size(), 1002u);
    EXPECT_EQ(file, expected_file(answers));
    // The last line has 88 characters, the board lines 62.
    const std::size_t last = file.rfind("\r\n", file.size() - 3) + 2;
    // The search for the last line's start begins at size - 3 to pass over the CR LF that ends the
    // file. With 1002 bytes the line starts at 912, and 1002 - 2 - 912 gives 88.
    EXPECT_EQ(file.size() - 2 - last, 88u);
    const std::size_t board_1 = file.find("Board 1");
    EXPECT_EQ(file.find("\r\n", board_1) - board_1, 62u);
}

TEST_F(ApplicationFile, BoardsWithOnlyANameOrOnlyANumber) {
    std::vector<std::string> answers = all_empty();
    // A board takes two answers in a row, name then number, so 14 and 15 belong to board 1, 16 and
    // 17 to board 2. The " - " between them stands even when one side is empty.
    answers[14] = "Nightfall";  // board 1: a name and no number
    answers[17] = "555-0142";   // board 2: a number and no name
    answer(answers);
    EXPECT_EQ(run(), 0);
    const std::string file = written();
    EXPECT_NE(file.find("\r\nBoard 1     : Nightfall - \r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nBoard 2     :  - 555-0142\r\n"), std::string::npos);
    EXPECT_EQ(file, expected_file(answers));
}

TEST_F(ApplicationFile, AnswersStandExactlyAsTyped) {
    std::vector<std::string> answers = all_empty();
    answers[0] = "  spaced  ";
    answers[1] = "Ren\xc3\xa9";  // typed as UTF-8, stored as code page 437
    // Three UTF-8 bytes for the light shade and two for the one-half sign each become one byte in
    // the file, 0xB0 and 0xAB.
    answers[24] = "\xe2\x96\x91\xc2\xbd";
    answer(answers);
    EXPECT_EQ(run(), 0);
    const std::string file = written();
    EXPECT_NE(file.find("\r\nHandle      :   spaced  \r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nReal Name   : Ren\x82\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nI offer     : \xb0\xab\r\n"), std::string::npos);
}

TEST_F(ApplicationFile, ALongerEarlierFileLeavesNothingBehind) {
    // The 3000 bytes are far more than the 409 of the new file, so writing over the old one in
    // place would leave a tail of Z.
    put_file(*memory, "APPLI.TXT", std::string(3000, 'Z'));
    answer(all_empty());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(written(), expected_file(all_empty()));
}

TEST_F(ApplicationFile, ARunEndedBeforeTheLastAnswerLeavesTheEarlierFile) {
    put_file(*memory, "APPLI.TXT", "earlier\r\n");
    // With 24 answers complete, the break key arrives in the middle of the 25th, before the file
    // is created.
    std::vector<std::string> answers(24);
    answer(answers);
    type_keys(*memory, "half\x03");
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(written(), "earlier\r\n");
    EXPECT_EQ(memory->creations, 0);
}

TEST_F(ApplicationFile, ABreakAfterTheLastAnswerStillWritesAndClosesTheFile) {
    answer(all_empty());
    // The exit status still tells of the break, yet the file is complete: the two are independent
    // once the last answer is in.
    type_keys(*memory, "\x03");
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(written(), expected_file(all_empty()));
    EXPECT_EQ(memory->closes, 1);
    EXPECT_EQ(standard_output(*memory), "");
}

TEST_F(ApplicationFile, GoesOutInFullBuffersAndTheRestAtTheClose) {
    std::vector<std::string> answers;
    for (int entry = 1; entry <= 25; ++entry) {
        answers.push_back(std::to_string(entry * 37).substr(0, form_fields[entry - 1].max_length));
    }
    answer(answers);
    EXPECT_EQ(run(), 0);
    const std::size_t size = expected_file(answers).size();
    // Rounds up, so a partly filled last buffer counts as a request. A file of 409 bytes would go
    // out as 128, 128, 128 and 25.
    ASSERT_EQ(memory->write_requests, static_cast<int>(size / 128 + (size % 128 ? 1 : 0)));
    for (int request = 0; request < memory->write_requests - 1; ++request) {
        EXPECT_EQ(memory->write_request_sizes[request], 128u);
    }
    EXPECT_EQ(memory->write_request_sizes[memory->write_requests - 1], size % 128);
}

std::string report_at(uint16_t code, ErrorLocation site) {
    // Expected reports come from the formatter itself, so these tests pin the code and the
    // location, not the wording.
    const RunTimeErrorReport report = format_run_time_error(code, site);
    return std::string(report.text, report.length);
}

TEST_F(ApplicationFile, AFailedWriteIsReportedAtTheLineDuringWhichItWasMade) {
    const std::string file = expected_file(all_empty());
    // Division rounds down to the requests made while lines are written, three for 409 bytes. The
    // fourth belongs to the close and has its own rows in the fault table.
    const int requests = static_cast<int>(file.size() / 128);
    // Each round starts from a fresh host, because the request counts, faults and files of the
    // round before would otherwise carry over.
    for (int request = 1; request <= requests; ++request) {
        *memory = MemoryHost{};
        put_file(*memory, "APPLI.TXT", "earlier\r\n");
        answer(all_empty());
        memory->write_fault_request = request;
        memory->write_fault = 101;
        memory->write_fault_taken = 50;  // the system took part of the block
        EXPECT_EQ(run(), 101) << request;
        // A full buffer goes out during the line that reaches its end, so request 2 is blamed on
        // the line holding byte 256.
        const int line = line_holding_byte(file, static_cast<std::size_t>(request) * 128);
        EXPECT_EQ(standard_output(*memory), report_at(101, line_check_site(line))) << request;
        // Nothing more is written after the failure, nothing is closed, and
        // the earlier file stays as it was.
        EXPECT_EQ(memory->write_requests, request);
        EXPECT_EQ(memory->closes, 0);
        EXPECT_EQ(written(), "earlier\r\n");
    }
}

// Zero in a fault field means that step does not fail. A write request named with fault 0 is
// accepted only in part: taken says how many bytes, and the run must end with 101. The field code
// is both the expected exit status and the code in the report.
struct FaultCase {
    const char* name;
    IoCode create_fault;
    int write_fault_request;
    IoCode write_fault;
    std::size_t taken;
    IoCode close_fault;
    IoCode code;
    ErrorLocation site;
};

class FileFault : public ApplicationFile, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FileFault, EndsTheRunWithTheReportAndTheCode) {
    const FaultCase& c = GetParam();
    memory->create_fault = c.create_fault;
    memory->write_fault_request = c.write_fault_request;
    memory->write_fault = c.write_fault;
    memory->write_fault_taken = c.taken;
    memory->close_fault = c.close_fault;
    put_file(*memory, "APPLI.TXT", "earlier\r\n");
    answer(all_empty());
    EXPECT_EQ(run(), static_cast<uint8_t>(c.code));
    EXPECT_EQ(standard_output(*memory), report_at(c.code, c.site));
    EXPECT_TRUE(memory->terminal_restored);
    // A file not written whole never takes the earlier one's place.
    EXPECT_EQ(written(), "earlier\r\n");
    EXPECT_EQ(memory->closes_kept, 0);
}

// 409 bytes: three full buffers during the lines, the fourth request at the close.
const FaultCase fault_cases[] = {
    {"path not found", 3, 0, 0, 0, 0, 3, create_check_site},
    {"too many open files", 4, 0, 0, 0, 0, 4, create_check_site},
    {"access denied", 5, 0, 0, 0, 0, 5, create_check_site},
    {"write protected", 150, 0, 0, 0, 0, 150, create_check_site},
    {"a refused request keeps the system code", 0, 2, 160, 0, 0, 160, line_check_site(14)},
    {"a short request is a disk write error", 0, 1, 0, 100, 0, 101, line_check_site(6)},
    {"the close's write fails", 0, 4, 101, 0, 0, 101, close_check_site},
    {"the close's short write", 0, 4, 0, 3, 0, 101, close_check_site},
    {"the close fails", 0, 0, 0, 0, 160, 160, close_check_site},
    {"the close's code replaces the write's", 0, 4, 101, 0, 162, 162, close_check_site},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(fault_cases), case_name<FaultCase>);

TEST(TextFile, GuardsAgainstMisuse) {
    auto memory = std::make_unique<MemoryHost>();
    const Host host = memory_host(*memory);
    TextFile file{};
    // A zeroed TextFile has never been created, so writing to it gives 105 and closing it 103. The
    // IoState is cleared between calls so that each code checked comes from the call just made.
    IoState io{0};
    write_text_line(host, io, file, "x", 1);
    EXPECT_EQ(io.pending_io_code, 105);
    io = {0};
    close_text_file(host, io, file);
    EXPECT_EQ(io.pending_io_code, 103);
    io = {0};
    create_text_file(host, io, file, "");
    EXPECT_EQ(io.pending_io_code, 102);
}

TEST(TextFile, WritesNothingWhileACodeIsPending) {
    auto memory = std::make_unique<MemoryHost>();
    const Host host = memory_host(*memory);
    TextFile file{};
    IoState io{0};
    create_text_file(host, io, file, "APPLI.TXT");
    ASSERT_EQ(io.pending_io_code, 0);
    io.pending_io_code = 101;
    // Ten lines of 100 characters would fill the 128-byte buffer seven times, so zero requests
    // proves the lines were skipped and not just held back.
    for (int i = 0; i < 10; ++i)
        write_text_line(host, io, file, std::string(100, 'x').c_str(), 100);
    close_text_file(host, io, file);
    EXPECT_EQ(memory->write_requests, 0);
    EXPECT_EQ(io.pending_io_code, 101);
    EXPECT_EQ(memory->closes, 1);
    EXPECT_EQ(memory->closes_kept, 0);  // a file not written whole is thrown away
}

TEST(CheckSites, AreAllDifferent) {
    // The report's location is what tells one failing step from another, so no two may share
    // segment and offset. The count is 25 reads, one create, 22 lines and one close, 49 in all,
    // and each pair is compared once.
    std::vector<ErrorLocation> sites;
    for (int entry = 1; entry <= 25; ++entry)
        sites.push_back(read_check_site(entry));
    sites.push_back(create_check_site);
    for (int line = 1; line <= 22; ++line)
        sites.push_back(line_check_site(line));
    sites.push_back(close_check_site);
    ASSERT_EQ(sites.size(), 49u);
    for (std::size_t i = 0; i < sites.size(); ++i) {
        for (std::size_t j = i + 1; j < sites.size(); ++j) {
            EXPECT_FALSE(sites[i].segment == sites[j].segment && sites[i].offset == sites[j].offset)
                << i << " and " << j;
        }
    }
}

}  // namespace
