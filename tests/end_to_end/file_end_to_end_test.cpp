// "APPLI.TXT" written by the real program, and every way writing it fails.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

// Runs the program to its end in a temporary directory and checks the APPLI.TXT it leaves, its
// exit status and the runtime error it reports. A test prepares the directory or the child's
// limits first, since both must be in place before PtySession starts the program, then types the
// answers and compares the file with expected_application_file. Failures are matched by code and
// by site: a fixed one when the file cannot be opened, a computed one when writing a line fails.
// Many tests also count directory entries, so that a leftover temporary file is noticed.
void write_file(const std::string& path, const std::string& content) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a program can look at it.
    std::ofstream(path, std::ios::binary) << content;
}

std::string report(int code, const char* site) {
    // The code is padded to three digits: 5 gives "005", 101 stays "101". The closing point is
    // part of the text searched for.
    return "Runtime error " + std::string(code < 100 ? "0" : "") + (code < 10 ? "0" : "") +
           std::to_string(code) + " at " + site + ".";
}

// The report's place for the check after line 1-22 of the file.
std::string line_site(int line) {
    char site[16];
    std::snprintf(site, sizeof site, "0001:%04X", 0x0050 + 0x23 * line);
    return site;
}

// A directory of its own for one run, removed afterwards.
struct RunDirectory {
    // Made when the object is constructed. Tests declare it before their session, so it is
    // destroyed after the session and the directory outlasts the run.
    std::string path = make_temporary_directory();
    // A copy would remove the same directory a second time, so helpers take this object by
    // reference.
    ~RunDirectory() { remove_directory(path); }
    std::string file() const { return path + "/APPLI.TXT"; }
};

// Returns options that a test can still extend, for example with limits for the child, before it
// builds the session from them.
SessionOptions in_directory(const RunDirectory& directory) {
    SessionOptions options;
    options.directory = directory.path;
    return options;
}

TEST(FileEndToEnd, APasteOfHundredsOfLinesFillsTheFieldsAndNoMore) {
    RunDirectory directory;
    PtySession session(in_directory(directory));
    ASSERT_TRUE(session.wait_for_cursor(11, 6));
    // These are the bracketed paste markers a terminal puts around pasted text. They must not end
    // up in the first answer, which the file comparison would show.
    std::string paste = "\x1b[200~";
    // 600 lines meet 25 fields, so 575 lines are left over when the form is complete.
    for (int line = 1; line <= 600; ++line)
        paste += answer_for(line) + "\r";
    paste += "\x1b[201~";
    session.send(paste);
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(read_file(directory.file()), expected_application_file(kept_answers()));
    // What the paste held beyond the form is gone, not left for the shell.
    session.settle(std::chrono::milliseconds(50));
    EXPECT_EQ(session.unread_input(), 0);
    EXPECT_EQ(session.screen().text(3, 44, 54), "\"APPLI.TXT\"");
}

TEST(FileEndToEnd, ALongerEarlierFileIsReplacedWhole) {
    RunDirectory directory;
    // 5000 bytes are more than an application takes, so a file overwritten without being cut would
    // end in a tail of Q.
    write_file(directory.file(), std::string(5000, 'Q'));
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(read_file(directory.file()), expected_application_file(kept_answers()));
}

TEST(FileEndToEnd, ADirectoryOfThatNameIsAccessDenied) {
    RunDirectory directory;
    // The directory takes the file's own name, so the failure comes when the file is opened, after
    // the last answer.
    ASSERT_EQ(mkdir(directory.file().c_str(), 0755), 0);
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 25));
    const ProcessEnd end = session.wait_for_end();
    EXPECT_EQ(end.status, 5);
    EXPECT_NE(session.output().find(report(5, "0001:0031")), std::string::npos);
    // The report comes while the form is still in view, the answers with it.
    EXPECT_EQ(session.screen().text(21, 4, 6), "a25");
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

TEST(FileEndToEnd, AFullDiskFailsAtTheLineDuringWhichTheFirstBufferFilled) {
    RunDirectory directory;
    // Opening /dev/full succeeds and writing to it fails for lack of space, so this reaches the
    // write error and not the open error.
    ASSERT_EQ(symlink("/dev/full", directory.file().c_str()), 0);
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 101);
    // Output is collected in buffers of 128 bytes. Lines that still fit cause no write, and the
    // error appears at the check after the line that fills the buffer.
    const int line = line_holding_byte(expected_application_file(kept_answers()), 128);
    EXPECT_NE(session.output().find(report(101, line_site(line).c_str())), std::string::npos)
        << "line " << line;
}

TEST(FileEndToEnd, AFileSizeLimitIsAFullDiskNeverAKillAndKeepsTheEarlierFile) {
    RunDirectory directory;
    // 9 bytes and 144 more make 153, a recognisable content that must come through the failed run
    // unchanged.
    const std::string earlier = "earlier\r\n" + std::string(144, 'E');
    write_file(directory.file(), earlier);
    SessionOptions options = in_directory(directory);
    // Room for the first buffer and part of the second.
    options.in_child = [] {
        // The first 128 bytes fit under 200 and the second buffer would reach 256, so the failure
        // belongs to the line holding byte 256. The hard limit is equal, so an ordinary process
        // cannot raise it again.
        const struct rlimit limit = {200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    const ProcessEnd end = session.wait_for_end();
    // Passing this limit raises SIGXFSZ, which kills a process by default. The program must
    // survive it and report the failed write itself.
    ASSERT_TRUE(end.exited) << "killed by signal " << end.status;
    EXPECT_EQ(end.status, 101);
    const std::string expected = expected_application_file(kept_answers());
    const int line = line_holding_byte(expected, 256);
    EXPECT_NE(session.output().find(report(101, line_site(line).c_str())), std::string::npos)
        << "line " << line;
    EXPECT_EQ(read_file(directory.file()), earlier);
    EXPECT_EQ(entries_in(directory.path), 1) << "a temporary file was left behind";
}

TEST(FileEndToEnd, TheRunsDirectoryRemovedIsPathNotFound) {
    RunDirectory directory;
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    // rmdir accepts an empty directory only, so its success also shows that no file was created
    // before the last answer was entered.
    ASSERT_EQ(rmdir(directory.path.c_str()), 0);
    session.send("last\r");
    EXPECT_EQ(session.wait_for_end().status, 3);
    EXPECT_NE(session.output().find(report(3, "0001:0031")), std::string::npos);
}

TEST(FileEndToEnd, NoDescriptorLeftIsTooManyOpenFiles) {
    RunDirectory directory;
    SessionOptions options = in_directory(directory);
    // Standard input, output and error, the terminal and the resize pipe
    // take descriptors 0-5: none is left for the file.
    options.in_child = [] {
        // The limit is one above the highest permitted descriptor, so 6 allows 0 to 5. With 4 or 5
        // the program would stop at the start, before showing a form.
        const struct rlimit limit = {6, 6};
        setrlimit(RLIMIT_NOFILE, &limit);
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 4);
    EXPECT_NE(session.output().find(report(4, "0001:0031")), std::string::npos);
}

// Whether this machine lets a process make its own read-only bind mount.
bool can_mount_read_only() {
    // The trial runs in a child because unshare changes the calling process for good; the test
    // process keeps its own view of the mounts.
    const pid_t probe = fork();
    if (probe == 0) {
        // Mounts are made private after the unshare, since shared ones would pass later changes on
        // to the rest of the system.
        const bool made = unshare(CLONE_NEWNS) == 0 &&
                          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // _exit skips the exit handlers and stream buffers inherited from the test process, which
        // must not run or be flushed twice.
        _exit(made ? 0 : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileEndToEnd, AReadOnlyFileSystemIsWriteProtected) {
    if (!can_mount_read_only()) GTEST_SKIP() << "no mount namespace here";
    RunDirectory directory;
    SessionOptions options = in_directory(directory);
    const std::string path = directory.path;
    options.in_child = [path] {
        // The order matters. The directory is bound onto itself to become a mount of its own,
        // which can then be made read-only without affecting the rest of the file system. The
        // final chdir is needed because the old working directory still refers to the writable
        // directory beneath the new mount.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
            chdir(path.c_str()) != 0) {
            // Ending here keeps the program from running in a directory that is still writable,
            // where it would simply succeed.
            _exit(97);
        }
    };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 150);
    EXPECT_NE(session.output().find(report(150, "0001:0031")), std::string::npos);
}

TEST(FileEndToEnd, TheBreakKeyAtAFieldLeavesTheEarlierFile) {
    RunDirectory directory;
    write_file(directory.file(), "earlier\r\n");
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    // The break comes in the middle of the last field, before the Enter that would start the
    // writing.
    session.send("almost\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
    EXPECT_EQ(read_file(directory.file()), "earlier\r\n");
}

TEST(FileEndToEnd, SigtermLeavesTheEarlierFile) {
    RunDirectory directory;
    write_file(directory.file(), "earlier\r\n");
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 10));
    // With 10 of 25 fields answered the file has not been reached, so an ending by signal must
    // leave it alone.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_for_end().status, 255);
    EXPECT_EQ(read_file(directory.file()), "earlier\r\n");
}

TEST(FileEndToEnd, TheBreakKeyAfterTheLastAnswerStillGivesTheWholeFile) {
    RunDirectory directory;
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 24));
    ASSERT_TRUE(session.wait_for_cursor(4, 21));
    // The break is sent together with the Enter, so it can already be waiting while the file is
    // written. The file must still be complete, and the break then decides the exit status.
    session.send(answer_for(25) + "\r\x03");
    EXPECT_EQ(session.wait_for_end().status, 255);
    EXPECT_EQ(read_file(directory.file()), expected_application_file(kept_answers()));
    EXPECT_EQ(session.output().find("Runtime error"), std::string::npos);
    EXPECT_TRUE(same_modes(session.modes(), session.modes_before()));
}

}  // namespace

namespace {

TEST(FileEndToEnd, AFifoWithoutAReaderIsNoSuchUnitAtOnce) {
    RunDirectory directory;
    ASSERT_EQ(mkfifo(directory.file().c_str(), 0644), 0);
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 25));
    // Opening a FIFO for writing normally blocks until a reader comes. The short wait turns such a
    // hang into a failed test.
    const ProcessEnd end = session.wait_for_end(std::chrono::seconds(2));
    ASSERT_TRUE(end.exited) << "hangs on the FIFO";
    EXPECT_EQ(end.status, 151);
    EXPECT_NE(session.output().find(report(151, "0001:0031")), std::string::npos);
    // The FIFO itself must still be there, neither replaced by a regular file nor removed.
    EXPECT_EQ(read_file(directory.file()), "<not a regular file>");
    EXPECT_EQ(entries_in(directory.path), 1);
}

struct LinkCase {
    // Text for the test's name; the paths that decide the outcome are in the two fields below.
    const char* name;
    const char* link_target;  // as written in the link, from the run's directory
    const char* file;         // where the new file must be, from the run's directory
    bool earlier_file;
};

class LinkedFile : public ::testing::TestWithParam<LinkCase> {};

// The new file goes where the link points, and the link stays a link.
TEST_P(LinkedFile, IsReplacedWhereTheLinkPoints) {
    const LinkCase& c = GetParam();
    RunDirectory directory;
    ASSERT_EQ(mkdir((directory.path + "/kept").c_str(), 0755), 0);
    // A relative link is resolved from the directory it lies in, so the chain runs from
    // kept/first-link to kept/second-link to kept/real.txt. It is built for each case, which keeps
    // the entry counts below the same.
    ASSERT_EQ(symlink("second-link", (directory.path + "/kept/first-link").c_str()), 0);
    ASSERT_EQ(symlink("real.txt", (directory.path + "/kept/second-link").c_str()), 0);
    const std::string target = directory.path + "/" + c.file;
    if (c.earlier_file) write_file(target, "earlier\r\n");
    // The full path cannot stand in the table, because the directory gets its name when the test
    // runs.
    const std::string link = *c.link_target != '\0' ? c.link_target : target;
    ASSERT_EQ(symlink(link.c_str(), directory.file().c_str()), 0);
    PtySession session(in_directory(directory));
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(read_file(target), expected_application_file(kept_answers()));
    EXPECT_EQ(read_file(directory.file()), "<a symbolic link>");
    // The link and the directory "kept" make two. A temporary file beside the link would be a
    // third.
    EXPECT_EQ(entries_in(directory.path), 2);
    // The two links and real.txt make three, also where real.txt did not exist before the run.
    EXPECT_EQ(entries_in(directory.path + "/kept"), 3) << "a temporary file was left behind";
}

// The cases differ in how the link is resolved. In the last one it points at nothing, so the
// program has to create the target instead of replacing it.
const LinkCase link_cases[] = {
    {"a relative link to a file", "kept/real.txt", "kept/real.txt", true},
    {"an absolute link to a file", "" /* the file's full path */, "kept/real.txt", true},
    {"a link to a link to a link", "kept/first-link", "kept/real.txt", true},
    {"a link to a file not there yet", "kept/real.txt", "kept/real.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkedFile, ::testing::ValuesIn(link_cases), case_name<LinkCase>);

struct PermissionCase {
    const char* name;
    mode_t earlier_mode;  // 0: no earlier file
    mode_t expected_mode;
};

class FilePermissions : public ::testing::TestWithParam<PermissionCase> {};

// Under umask 022 the new file gets what the plain create would give it:
// ordinary permissions, or those of the file it replaces.
TEST_P(FilePermissions, AreThoseThePlainCreateGives) {
    const PermissionCase& c = GetParam();
    RunDirectory directory;
    if (c.earlier_mode != 0) {
        write_file(directory.file(), "earlier\r\n");
        // chmod sets the exact bits, whereas a mode given at creation would be reduced by the
        // test's own umask.
        ASSERT_EQ(chmod(directory.file().c_str(), c.earlier_mode), 0);
    }
    SessionOptions options = in_directory(directory);
    // Set in the child, so the test process keeps its umask and the result does not depend on who
    // runs the tests.
    options.in_child = [] { umask(022); };
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, 0);
    EXPECT_EQ(read_file(directory.file()), expected_application_file(kept_answers()));
    struct stat status {};
    ASSERT_EQ(stat(directory.file().c_str(), &status), 0);
    // The mask drops the file type, leaving the nine permission bits to compare.
    EXPECT_EQ(status.st_mode & 0777, c.expected_mode);
    EXPECT_EQ(entries_in(directory.path), 1);  // nothing else in the directory
}

// A new file gets 0666 without 022, which is 0644. An earlier 0666 must stay 0666, which shows
// that the mode is carried over and not worked out again from the umask.
INSTANTIATE_TEST_SUITE_P(Cases, FilePermissions,
                         ::testing::Values(PermissionCase{"a new file", 0, 0644},
                                           PermissionCase{"a private earlier file", 0600, 0600},
                                           PermissionCase{"a shared earlier file", 0666, 0666}),
                         case_name<PermissionCase>);

struct UserCase {
    const char* name;
    std::string earlier;  // the earlier file; empty for none
    mode_t file_mode;
    mode_t directory_mode;
    // The exit status, and if it is not 0 also the code looked for in the report.
    int status;
    bool new_file;  // the application is written; else the earlier file stays
};

class AsAnOrdinaryUser : public ::testing::TestWithParam<UserCase> {};

// Permissions hold for an ordinary user only, so the run drops root.
TEST_P(AsAnOrdinaryUser, TheFileIsWrittenOrRefusedAsThePermissionsSay) {
    const UserCase& c = GetParam();
    RunDirectory directory;
    if (!c.earlier.empty()) {
        write_file(directory.file(), c.earlier);
        ASSERT_EQ(chmod(directory.file().c_str(), c.file_mode), 0);
    }
    // The directory is closed after the earlier file has been put in it, since a mode such as 0555
    // could keep the test itself from creating the file.
    ASSERT_EQ(chmod(directory.path.c_str(), c.directory_mode), 0);
    SessionOptions options = in_directory(directory);
    options.program = program_for_anyone();
    // The change of user happens in the child, so the test process keeps the rights it needs to
    // inspect the directory and remove it.
    options.in_child = run_as_nobody;
    PtySession session(options);
    ASSERT_TRUE(answer_fields(session, 1, 25));
    EXPECT_EQ(session.wait_for_end().status, c.status);
    if (c.status != 0) {
        EXPECT_NE(session.output().find(report(c.status, "0001:0031")), std::string::npos);
    }
    const std::string expected = c.new_file ? expected_application_file(kept_answers()) : c.earlier;
    EXPECT_EQ(read_file(directory.file()), expected);
    // One entry is expected if a file was there before or has been written; with neither, the
    // refused run must leave the directory empty.
    EXPECT_EQ(entries_in(directory.path), !c.earlier.empty() || c.new_file ? 1 : 0);
}

// The first case has a directory open to everyone, so a replacement could be put in place, yet the
// file's own mode must refuse it. In the second the file is writable but nothing can be created
// beside it, so its content has to be overwritten.
const UserCase user_cases[] = {
    {"a read-only earlier file is access denied and stays as it was", "earlier\r\n", 0444, 0777, 5,
     false},
    // Longer than the new file: writing in place must cut it.
    {"a directory that takes no new file gets the file written in place", std::string(3000, 'E'),
     0666, 0555, 0, true},
    {"no file in a directory that takes no new file is access denied", "", 0, 0555, 5, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AsAnOrdinaryUser, ::testing::ValuesIn(user_cases),
                         case_name<UserCase>);

// Runs finishing together in one directory: the file left is one
// applicant's whole application, never lines of several.
TEST(FileEndToEnd, ManyRunsFinishingAtOnceLeaveOneWholeApplication) {
    const int runs = static_cast<int>(setting("RUNS_AT_ONCE", 40));
    RunDirectory directory;
    // The pointers keep each session at a fixed address while the vector grows. Declared after the
    // directory, the sessions are gone before it is removed.
    std::vector<std::unique_ptr<PtySession>> sessions;
    std::vector<std::string> expected_files;
    std::vector<std::string> last_answers;
    for (int run = 0; run < runs; ++run) {
        sessions.push_back(std::make_unique<PtySession>(in_directory(directory)));
        std::vector<std::string> answers;
        for (int entry = 1; entry <= 25; ++entry) {
            // Lengths differ from run to run, so mixed lines would show.
            const std::size_t length =
                1 + static_cast<std::size_t>(run * 7 + entry) % form_fields[entry - 1].max_length;
            // The letter marks the run. Run 26 gets A again like run 0, and differs from it by
            // length in fields whose limit does not divide 182, which is 26 times 7.
            answers.push_back(std::string(length, static_cast<char>('A' + run % 26)));
        }
        expected_files.push_back(expected_application_file(answers));
        last_answers.push_back(answers[24]);
        // The last answer is sent without Enter, which holds the run at its final field until the
        // others have come as far.
        for (int entry = 1; entry <= 25; ++entry)
            sessions.back()->send(answers[entry - 1] + (entry < 25 ? "\r" : ""));
    }
    // The wait covers every run before the first Enter is sent; otherwise early runs could finish
    // while later ones are still filling fields.
    for (int run = 0; run < runs; ++run)
        ASSERT_TRUE(sessions[run]->wait_for_text(21, 4, last_answers[run])) << "run " << run;
    // Sending the Enters in a loop of their own lets the runs write at about the same time.
    // Waiting for an end in here would make them finish one after another.
    for (auto& session : sessions)
        session->send("\r");
    for (auto& session : sessions)
        EXPECT_EQ(session->wait_for_end().status, 0);
    const std::string left = read_file(directory.file());
    // Which run comes last is not fixed, so any one of the expected files will do, provided it
    // matches to the byte.
    EXPECT_NE(std::find(expected_files.begin(), expected_files.end(), left), expected_files.end())
        << left.size() << " bytes, not one run's file";
    // One entry means that no run left a temporary file behind, even when several were replacing
    // the same file.
    EXPECT_EQ(entries_in(directory.path), 1);
}

}  // namespace
