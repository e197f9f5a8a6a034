// A command run in a window of GNU screen, with its defaults (so without
// bce), on the session's pseudo-terminal: the test's terminal shows the
// window as screen draws it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/end_to_end/pty_session.h"

// A shell runs the command, writes its exit status to "status" in the
// session's directory and then waits for a line, so the window stays as
// the command left it; that line ends the window and with it screen.
inline void run_inside_gnu_screen(SessionOptions& options, const std::string& screen_directory,
                                  const std::vector<std::string>& command) {
    options.arguments = {"-q",      "-c", "/dev/null",
                         "/bin/sh", "-c", "\"$0\" \"$@\"; echo $? >status; read line"};
    options.arguments.insert(options.arguments.end(), command.begin(), command.end());
    options.program = "/usr/bin/screen";
    options.environment.push_back("SCREENDIR=" + screen_directory + "/sockets");
    options.environment.push_back("SYSSCREENRC=/dev/null");
    options.environment.push_back("HOME=" + screen_directory);
    mkdir((screen_directory + "/sockets").c_str(), 0700);
}

// Whatever the test's end, no screen session stays behind it: killing the
// front end the test started leaves screen's own server running.
struct ScreenSessionsQuit {
    std::string directory;
    ~ScreenSessionsQuit() {
        const std::string quit =
            "SCREENDIR='" + directory + "/sockets' screen -X quit >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(quit.c_str());
    }
};
