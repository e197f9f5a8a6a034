// appform --read on real spools: the applications real runs saved, read
// back by the real program, its JSON Lines parsed by a standard JSON parser
// (python3's json), its listing in time order; a file that is not an
// application refused with status 1 and nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"

namespace {

struct Ran {
    std::string output;
    int status;
};

Ran run_shell(const std::string& command) {
    Ran ran{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[4096];
    std::size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        ran.output.append(buffer, count);
    const int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// One door run into the spool, node 5, its first two answers as typed.
void save_one(const std::string& spool, const std::string& handle, const std::string& name) {
    std::ofstream(spool + "/../door32.sys", std::ios::binary)
        << "2\r\n-1\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n5\r\n";
    SocketRun door({"--door32=" + spool + "/../door32.sys", "--door-wait=0", "--charset=utf8",
                    "--spool=" + spool},
                   true);
    ASSERT_TRUE(door.read_until("oXM CouRieR"));
    door.send(handle + "\r" + name + "\r");
    for (int entry = 3; entry <= 25; ++entry)
        door.send(answer_for(entry) + "\r");
    ASSERT_EQ(door.status(), 0);
}

TEST(Reader, ReadsASpoolAsJsonLinesAndAsAListing) {
    const std::string work = make_temporary_directory();
    const std::string spool = work + "/spool";
    mkdir(spool.c_str(), 0700);
    save_one(spool, "Jos\xc3\xa9", "first");
    sleep(1);  // a second apart: time order is name order
    save_one(spool, "M\xc3\xbcller\xe2\x8c\x82", "second");
    std::ofstream(spool + "/notes.txt") << "not an application";
    struct stat before {};
    stat(spool.c_str(), &before);

    const Ran json =
        run_shell(std::string(APPFORM_PATH) + " --read --json " + spool +
                  " | python3 -c 'import json, sys\n"
                  "for line in sys.stdin:\n"
                  "    a = json.loads(line)\n"
                  "    print(a[\"node_or_pid\"], a[\"try\"], a[\"machine\"] != \"\",\n"
                  "          a[\"answers\"][\"handle\"], a[\"answers\"][\"real_name\"],\n"
                  "          a[\"answers\"][\"board_number_5\"], len(a[\"answers\"]))'");
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.output,
              "5 1 True Jos\xc3\xa9 first a24 25\n"
              "5 1 True M\xc3\xbcller\xe2\x8c\x82 second a24 25\n");

    // On the smallest stack a system is likely to give: the names are not
    // kept there.
    const Ran listing =
        run_shell("ulimit -s 256 && " + std::string(APPFORM_PATH) + " --read " + spool);
    EXPECT_EQ(listing.status, 0);
    const std::size_t first = listing.output.find("  Jos\xc3\xa9  first\n");
    const std::size_t second = listing.output.find("  M\xc3\xbcller\xe2\x8c\x82  second\n");
    EXPECT_NE(first, std::string::npos) << listing.output;
    EXPECT_NE(second, std::string::npos) << listing.output;
    EXPECT_LT(first, second) << "in time order";

    const Ran refused = run_shell(std::string(APPFORM_PATH) + " --read " + spool + "/notes.txt " +
                                  spool + "/nothing.TXT 2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("notes.txt: not an application (line 1: "), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("nothing.TXT: No such file or directory"), std::string::npos);
    struct stat after {};
    stat(spool.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the spool unchanged";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    remove_directory(work);
}

// The local run's APPLI.TXT reads as an application too, whole, in UTF-8
// with the terminal's line ends.
TEST(Reader, ReadsTheLocalRunsFileWhole) {
    PtySession session;
    ASSERT_TRUE(answer_fields(session, 1, 25));
    ASSERT_EQ(session.wait_for_end().status, 0);
    const std::string file = session.directory() + "/APPLI.TXT";
    const Ran whole = run_shell(std::string(APPFORM_PATH) + " --read " + file);
    EXPECT_EQ(whole.status, 0);
    std::string expected = read_file(file);
    for (std::size_t at = expected.find("\r\n"); at != std::string::npos;
         at = expected.find("\r\n", at))
        expected.erase(at, 1);
    EXPECT_EQ(whole.output, expected);
}

}  // namespace
