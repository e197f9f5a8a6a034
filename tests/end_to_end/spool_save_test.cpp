// The spool's save against kills and a swapped directory, on both of its
// roads: the unnamed file linked into place, and the named temporary file
// it falls back to where /proc cannot name the unnamed one (here a mount
// namespace with an empty /proc, as a door's chroot has).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

enum class Road { unnamed, named };

struct RoadCase {
    const char* name;
    Road road;
};

const RoadCase roads[] = {{"an unnamed file linked into place", Road::unnamed},
                          {"a named temporary file where proc is missing", Road::named}};

// In the child: for the named road, /proc is an empty file system.
std::function<void()> road_setup(Road road) {
    if (road == Road::unnamed) return {};
    return [] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, "mode=0755") != 0) {
            _exit(126);
        }
    };
}

struct SpoolLook {
    std::vector<std::string> in_place;     // APPLI-*.TXT
    std::vector<std::string> temporaries;  // dot files
    std::vector<std::string> other;
};

SpoolLook look_at(const std::string& spool) {
    SpoolLook look;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("APPLI-", 0) == 0) {
            look.in_place.push_back(name);
        } else if (name[0] == '.') {
            look.temporaries.push_back(name);
        } else {
            look.other.push_back(name);
        }
    }
    return look;
}

// Types the whole form, the last Enter after the rest has been taken.
bool type_to_the_last_enter(SocketRun& run) {
    if (!run.read_until("oXM CouRieR")) return false;
    for (int entry = 1; entry <= 24; ++entry)
        run.send(answer_for(entry) + "\r");
    run.send(answer_for(25));
    return run.read_until(answer_for(25));
}

class KilledSave : public ::testing::TestWithParam<RoadCase> {};

// Runs killed at increasing delays after their last Enter, through the
// moments of their save: a file under a final name is never torn, the
// unnamed road leaves no name behind, and on the named road the next run
// puts each whole temporary file in place and removes each torn one.
TEST_P(KilledSave, LeavesNoTornFileAndNoNameForGood) {
    const RoadCase& c = GetParam();
    if (geteuid() != 0 && c.road == Road::named) GTEST_SKIP() << "a mount namespace needs root";
    const std::string spool = make_temporary_directory();
    const std::string expected = expected_application_file(kept_answers());
    const std::vector<std::string> arguments = {"--stdio", "--charset=utf8", "--spool=" + spool};
    int killed_in_place = 0;
    for (int delay_us = 0; delay_us <= 1200; delay_us += 20) {
        SocketRun run(arguments, true, false, road_setup(c.road));
        ASSERT_TRUE(type_to_the_last_enter(run)) << run.received;
        run.send("\r");
        if (delay_us > 0) usleep(static_cast<useconds_t>(delay_us));
        kill(run.program, SIGKILL);
        run.status();
        const SpoolLook look = look_at(spool);
        for (const std::string& name : look.in_place)
            ASSERT_EQ(read_file(spool + "/" + name), expected) << name << " after " << delay_us;
        if (c.road == Road::unnamed) ASSERT_TRUE(look.temporaries.empty()) << look.temporaries[0];
        ASSERT_TRUE(look.other.empty()) << look.other[0];
        killed_in_place = static_cast<int>(look.in_place.size());
    }

    // The temporary files the named road's kills left, made older than a
    // run between its create and its lock could be; then one whole run.
    const SpoolLook before = look_at(spool);
    int whole = 0;
    for (const std::string& name : before.temporaries) {
        const std::string path = spool + "/" + name;
        if (read_file(path) == expected) ++whole;
        const struct timespec minute_ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), minute_ago, 0), 0);
    }
    SocketRun last(arguments, true, false, road_setup(c.road));
    ASSERT_TRUE(type_to_the_last_enter(last)) << last.received;
    last.send("\r");
    EXPECT_EQ(last.status(), 0);
    const SpoolLook after = look_at(spool);
    EXPECT_TRUE(after.temporaries.empty()) << after.temporaries[0];
    EXPECT_EQ(after.in_place.size(), static_cast<std::size_t>(killed_in_place + whole + 1));
    for (const std::string& name : after.in_place)
        EXPECT_EQ(read_file(spool + "/" + name), expected) << name;
    std::cout << "[ " << c.name << " ] 61 kills: " << killed_in_place << " in place, "
              << before.temporaries.size() << " temporary files left (" << whole
              << " whole, put in place by the next run)\n";
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Roads, KilledSave, ::testing::ValuesIn(roads), case_name<RoadCase>);

class SwappedSpool : public ::testing::TestWithParam<RoadCase> {};

// The spool renamed away and a symbolic link put in its place while a run
// is on: the file lands in the directory the run started with.
TEST_P(SwappedSpool, TheFileLandsInTheDirectoryTheRunStartedWith) {
    const RoadCase& c = GetParam();
    if (geteuid() != 0 && c.road == Road::named) GTEST_SKIP() << "a mount namespace needs root";
    const std::string work = make_temporary_directory();
    const std::string spool = work + "/spool";
    ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((work + "/elsewhere").c_str(), 0700), 0);
    SocketRun run({"--stdio", "--charset=utf8", "--spool=" + spool}, true, false,
                  road_setup(c.road));
    ASSERT_TRUE(type_to_the_last_enter(run)) << run.received;
    ASSERT_EQ(rename(spool.c_str(), (work + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", spool.c_str()), 0);
    run.send("\r");
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(entries_in(work + "/elsewhere"), 0);
    const SpoolLook moved = look_at(work + "/moved");
    ASSERT_EQ(moved.in_place.size(), 1u);
    EXPECT_TRUE(moved.temporaries.empty());
    EXPECT_EQ(read_file(work + "/moved/" + moved.in_place[0]),
              expected_application_file(kept_answers()));
    remove_directory(work);
}

INSTANTIATE_TEST_SUITE_P(Roads, SwappedSpool, ::testing::ValuesIn(roads), case_name<RoadCase>);

}  // namespace
