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
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/expected_file.h"

namespace {

// Signals that land anywhere in the run's last steps: while the file is
// written, the closing screen painted, the file closed, the run ended.
// "APPLI.TXT" is always the earlier file or the whole new one; a break
// signal ends the run with 255 and the earlier file, or with 0 once the new
// one is in place; only SIGKILL may leave a temporary file behind.
TEST(SignalTiming, AnyMomentLeavesTheTerminalAndTheFileSound) {
    const unsigned long seed = setting("SOAK_SEED", 20261222);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string expected = expected_application_file(kept_answers());
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL};
    int ended_by_signal = 0;
    int killed_with_new_file = 0;
    for (int round = 0; round < 100; ++round) {
        const std::string directory = make_temporary_directory();
        const std::string file = directory + "/APPLI.TXT";
        const std::string earlier = "earlier\r\n" + std::string(random() % 2000, 'E');
        std::ofstream(file, std::ios::binary) << earlier;
        SessionOptions options;
        options.directory = directory;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for_cursor(11, 6));
        std::string keys;
        for (const std::string& answer : kept_answers())
            keys += answer + "\r";
        session.send(keys);
        usleep(static_cast<useconds_t>(random() % 1200));
        const int signal_number = signals[random() % 5];
        session.signal(signal_number);
        const ProcessEnd end = session.wait_for_end();
        const std::string content = read_file(file);
        if (signal_number == SIGKILL && end.signalled) {
            EXPECT_TRUE(content == earlier || content == expected)
                << "round " << round << ": " << content.size() << " bytes";
            killed_with_new_file += content == expected;
            remove_directory(directory);
            continue;
        }
        ASSERT_TRUE(end.exited) << "round " << round << ": killed by " << end.status;
        ASSERT_TRUE(end.status == 0 || end.status == 255)
            << "round " << round << ": " << end.status;
        EXPECT_TRUE(same_modes(session.modes(), session.modes_before())) << "round " << round;
        EXPECT_NE(session.output().find("\x1b[0m", session.output().size() - 8), std::string::npos);
        EXPECT_EQ(session.unread_input(), 0) << "round " << round;
        if (end.status == 0) {
            EXPECT_EQ(content, expected) << "round " << round;
        } else {
            ++ended_by_signal;
            EXPECT_EQ(content, earlier) << "round " << round << ": " << content.size() << " bytes";
        }
        EXPECT_EQ(entries_in(directory), 1) << "round " << round << ": a file left behind";
        remove_directory(directory);
    }
    RecordProperty("ended_by_signal", ended_by_signal);
    RecordProperty("killed_with_new_file", killed_with_new_file);
}

}  // namespace
