// appform --read against a directory in memory: any number of names, in
// time order then name order whatever order the directory lists them in,
// the other names left out, and every failure said with status 1 and the
// rest still read.
#include "program/read_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/expected_file.h"

namespace {

struct MemoryDirectory {
    // Listed in this order, as a file system may list them.
    std::vector<std::string> listed;
    std::map<std::string, std::string> files;
    int list_error = 0;
    std::string output;
    std::string errors;
};

MemoryDirectory& directory_of(void* context) {
    return *static_cast<MemoryDirectory*>(context);
}

std::string name_of(const char* path) {
    const std::string whole = path;
    const std::size_t slash = whole.rfind('/');
    return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

ReaderHost memory_reader(MemoryDirectory* directory) {
    ReaderHost host{};
    host.kind_of = [](void* context, const char* path, int* error) {
        if (std::string(path) == "spool") return PathKind::directory;
        if (directory_of(context).files.count(name_of(path)) != 0) return PathKind::file;
        *error = ENOENT;
        return PathKind::missing;
    };
    host.read_file = [](void* context, const char* path, uint8_t* bytes, std::size_t capacity,
                        std::size_t* count) {
        const auto found = directory_of(context).files.find(name_of(path));
        if (found == directory_of(context).files.end()) return ENOENT;
        if (found->second.size() >= capacity) return EFBIG;
        found->second.copy(reinterpret_cast<char*>(bytes), found->second.size());
        *count = found->second.size();
        return 0;
    };
    host.list_directory = [](void* context, const char*, void (*each)(void*, const char*),
                             void* state) {
        for (const std::string& name : directory_of(context).listed)
            each(state, name.c_str());
        return directory_of(context).list_error;
    };
    host.error_text = [](void*, int error) { return error == ENOENT ? "missing" : "failed"; };
    host.write_output = [](void* context, const char* bytes, std::size_t count) {
        directory_of(context).output.append(bytes, count);
    };
    host.write_error = [](void* context, const char* bytes, std::size_t count) {
        directory_of(context).errors.append(bytes, count);
    };
    host.context = directory;
    return host;
}

std::string application_with_handle(const std::string& handle) {
    std::vector<std::string> answers(25, "x");
    answers[0] = handle;
    return expected_application_file(answers);
}

// The spool name of the n-th second of 2027-01-02 on node n % 97.
std::string spool_name(int n, const char* host = "board") {
    char name[96];
    std::snprintf(name, sizeof name, "APPLI-20270102T%02d%02d%02dZ-%d.%s.TXT", n / 3600,
                  n / 60 % 60, n % 60, n % 97, host);
    return name;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

int read_spool(MemoryDirectory* directory, bool json = false) {
    const ReaderHost host = memory_reader(directory);
    const char* paths[] = {"spool"};
    return read_applications(host, paths, 1, json);
}

// Far more names than any fixed table held, listed newest first: each read
// once, oldest first.
TEST(ReadCommand, ReadsASpoolOfAnySizeInTimeOrder) {
    MemoryDirectory directory;
    constexpr int count = 20000;
    for (int n = count - 1; n >= 0; --n) {
        const std::string name = spool_name(n);
        directory.listed.push_back(name);
        directory.files[name] = application_with_handle("h" + std::to_string(n));
    }
    ASSERT_EQ(read_spool(&directory), 0) << directory.errors;
    const std::vector<std::string> lines = lines_of(directory.output);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; n += 997)
        EXPECT_NE(lines[n].find("  h" + std::to_string(n) + "  "), std::string::npos) << lines[n];
    EXPECT_EQ(directory.errors, "");
}

// The same second from two machines and a retried name: by time, then by
// the whole name; the names that are no application are left out.
TEST(ReadCommand, OrdersBySecondThenNameAndSkipsOtherNames) {
    MemoryDirectory directory;
    directory.listed = {"notes.txt",
                        "APPLI-20270102T000002Z-1.board-b.TXT",
                        "APPLI-20270102T000002Z-1.board-a.TXT",
                        "new",
                        "APPLI-20270102T000001Z-1-2.board-a.TXT",
                        "APPLI-20270102T000001Z-1.board-a.TXT",
                        std::string("APPLI-20270102T000003Z-1.") + std::string(120, 'h') + ".TXT"};
    for (const std::string& name : directory.listed)
        directory.files[name] = application_with_handle("someone");
    ASSERT_EQ(read_spool(&directory, true), 0) << directory.errors;
    std::vector<std::string> files;
    for (const std::string& line : lines_of(directory.output))
        files.push_back(line.substr(9, line.find('"', 9) - 9));
    const std::vector<std::string> wanted = {
        "APPLI-20270102T000001Z-1-2.board-a.TXT", "APPLI-20270102T000001Z-1.board-a.TXT",
        "APPLI-20270102T000002Z-1.board-a.TXT", "APPLI-20270102T000002Z-1.board-b.TXT"};
    EXPECT_EQ(files, wanted);
}

// A broken file is said and the others are read; a directory that cannot
// be listed is said; either way the status is 1.
TEST(ReadCommand, SaysEachFailureAndReadsTheRest) {
    MemoryDirectory directory;
    directory.listed = {spool_name(1), spool_name(2), spool_name(3)};
    directory.files[spool_name(1)] = application_with_handle("first");
    directory.files[spool_name(2)] = "not an application\r\n";
    directory.files[spool_name(3)] = application_with_handle("third");
    EXPECT_EQ(read_spool(&directory), 1);
    EXPECT_EQ(lines_of(directory.output).size(), 2u);
    EXPECT_NE(directory.errors.find("spool/" + spool_name(2) + ": not an application (line 1: "),
              std::string::npos)
        << directory.errors;

    MemoryDirectory unlisted;
    unlisted.list_error = EIO;
    EXPECT_EQ(read_spool(&unlisted), 1);
    EXPECT_EQ(unlisted.errors, "appform: spool: failed\n");
    EXPECT_EQ(unlisted.output, "");
}

}  // namespace
