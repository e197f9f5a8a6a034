// Break signals landing at any moment of the run's last steps.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/support/expected_file.h"

namespace {

std::vector<std::string> simple_answers() {
    std::vector<std::string> answers;
    for (int entry = 1; entry <= 25; ++entry) {
        answers.push_back(
            ("a" + std::to_string(entry)).substr(0, form_fields[entry - 1].max_length));
    }
    return answers;
}

// Break signals that land anywhere in the run's last steps: while the file
// is written, the closing screen painted, the file closed, the run ended.
TEST(SignalTiming, AnyMomentLeavesTheTerminalAndTheFileSound) {
    const unsigned long seed = setting("SOAK_SEED", 20261222);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string expected = expected_application_file(simple_answers());
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    int ended_by_signal = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string directory = make_temporary_directory();
        const std::string file = directory + "/APPLI.TXT";
        const std::string earlier = "earlier\r\n" + std::string(random() % 2000, 'E');
        std::ofstream(file, std::ios::binary) << earlier;
        SessionOptions options;
        options.directory = directory;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for_cursor(11, 6));
        std::string keys;
        for (const std::string& answer : simple_answers())
            keys += answer + "\r";
        session.send(keys);
        usleep(static_cast<useconds_t>(random() % 1200));
        session.signal(signals[random() % 4]);
        const ProcessEnd end = session.wait_for_end();
        ASSERT_TRUE(end.exited) << "round " << round << ": killed by " << end.status;
        ASSERT_TRUE(end.status == 0 || end.status == 255)
            << "round " << round << ": " << end.status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_before())) << "round " << round;
        EXPECT_NE(session.output().find("\x1b[0m", session.output().size() - 8), std::string::npos);
        EXPECT_EQ(session.unread_input(), 0) << "round " << round;
        const std::string content = read_file(file);
        if (end.status == 0) {
            EXPECT_EQ(content, expected) << "round " << round;
        } else {
            ++ended_by_signal;
            // Never closed: the earlier file, or what reached the new one in
            // whole buffers, or all of it.
            const bool sound =
                content == earlier || content == expected ||
                (content.size() % 128 == 0 && expected.compare(0, content.size(), content) == 0);
            EXPECT_TRUE(sound) << "round " << round << ": " << content.size() << " bytes";
        }
        remove_directory(directory);
    }
    RecordProperty("ended_by_signal", ended_by_signal);
}

}  // namespace
