// What a caller's terminal is left showing at every ending, read from the
// raw bytes of the line once it has closed: fed to a real emulator
// (libvterm) of exactly the window the line reported (80x25 where it
// reported none; an rlogin line on a unix socket is asked for none), every
// row equals the local run's screen, nothing having scrolled; and on the way no byte would have
// scrolled a terminal that wraps at once or stops ECH one cell short (SyncTERM).
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "caller/telnet_filter.h"
#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/socket_run.h"
#include "tests/end_to_end/typed_answers.h"
#include "tests/support/case_names.h"
#include "tests/support/vterm_screen.h"

namespace {

enum class Road : uint8_t { telnet, standard_io, door, rlogin };
// flood: more input than a run may bring, of keys that change nothing.
enum class Ending : uint8_t { saved, broken_off, idle, flood };

struct ScreenCase {
    const char* name;
    Road road;
    bool with_type;  // telnet: TTYPE SYNCTERM; rlogin: the type syncterm, else ansi;
                     // else --terminal-type=xterm-256color
    Ending ending;
    int rows;  // as a telnet client reports them; 25 for a line that reports none
};

// The caller's side of the line: what arrives is read, telnet taken out
// where the line is telnet, shown by the emulator, whose answers (the
// charset probe's) go back, as a terminal would send them.
class CallerLine {
  public:
    CallerLine(const ScreenCase& c, const std::string& work)
        : case_(c), terminal_(c.rows, 80), filter_(make_telnet_filter(false, 3)) {
        std::vector<std::string> arguments = {"--spool=" + work};
        if (c.ending == Ending::idle) arguments.push_back("--idle=1");
        if (c.road == Road::telnet) arguments.push_back("--telnet");
        if (c.road == Road::standard_io) arguments.push_back("--stdio");
        if (c.road == Road::door) {
            std::ofstream(work + "/door32.sys", std::ios::binary)
                << "2\r\n-1\r\n38400\r\nB\r\n1\r\nR\r\nA\r\n5\r\n45\r\n1\r\n4\r\n";
            arguments.push_back("--door32=" + work + "/door32.sys");
        }
        if (c.road == Road::rlogin) arguments.push_back("--rlogin");
        if (c.with_type && c.road != Road::telnet && c.road != Road::rlogin) {
            arguments.push_back("--terminal-type=xterm-256color");
        }
        run_ = std::make_unique<SocketRun>(arguments, true, false, std::function<void()>{},
                                           std::vector<std::string>{});
        if (c.road == Road::telnet) {
            std::string answer = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f";
            answer +=
                std::string("\xff\xfa\x1f\x00\x50\x00", 6) + static_cast<char>(c.rows) + "\xff\xf0";
            answer += c.with_type ? "\xff\xfb\x18" : "\xff\xfc\x18";
            run_->send(answer);
        }
        if (c.road == Road::rlogin) {
            const std::string type = c.with_type ? "syncterm/115200" : "ansi/38400";
            run_->send(std::string("\0\0caller\0", 9) + type + std::string(1, '\0'));
        }
    }

    // Reads and shows what comes until the condition holds, or the time is up.
    bool until(const std::function<bool()>& condition, int limit_ms = 5000) {
        for (int waited = 0; waited < limit_ms; waited += 10) {
            if (condition()) return true;
            if (!pump(10)) return condition();
        }
        return condition();
    }
    // Everything up to the line's close.
    void to_the_end() {
        while (pump(5000)) {
        }
    }
    bool at_field(int entry) {
        const FormField& field = form_fields[entry - 1];
        return until([&] {
            return terminal_.cursor_column() == field.column && terminal_.cursor_row() == field.row;
        });
    }
    void send(const std::string& keys) { run_->send(keys); }
    // Keys that change nothing (an unknown function key), past what a run
    // may bring, reading what comes meanwhile, until the line takes no more.
    void flood() {
        const std::string chunk = [] {
            std::string keys;
            while (keys.size() < 60000)
                keys += "\x1b[99~";
            return keys;
        }();
        std::size_t sent = 0;
        while (sent < 6u * 1024 * 1024) {
            pollfd writable = {run_->far_side, POLLOUT, 0};
            if (poll(&writable, 1, 10) > 0) {
                const ssize_t count =
                    ::send(run_->far_side, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (count < 0 && errno != EAGAIN) return;
                if (count > 0) sent += static_cast<std::size_t>(count);
            }
            if (!pump(0)) return;
        }
    }
    int status() { return run_->status(); }
    const EmulatedTerminal& screen() const { return terminal_; }
    const std::string& shown_bytes() const { return shown_; }
    const std::string& raw() const { return raw_; }

  private:
    bool pump(int timeout_ms) {
        pollfd readable = {run_->far_side, POLLIN, 0};
        if (poll(&readable, 1, timeout_ms) <= 0) return true;
        char buffer[8192];
        const ssize_t count = read(run_->far_side, buffer, sizeof buffer);
        if (count <= 0) return false;
        std::string data(buffer, static_cast<std::size_t>(count));
        raw_ += data;
        if (case_.road == Road::telnet) data = without_telnet(data);
        shown_ += data;
        terminal_.feed(data);
        const std::string replies = terminal_.take_replies();
        if (!replies.empty()) run_->send(replies);
        if (case_.road == Road::telnet && case_.with_type && !type_sent_ &&
            raw_.find("\xff\xfa\x18\x01\xff\xf0") != std::string::npos) {
            run_->send(std::string("\xff\xfa\x18\x00SYNCTERM\xff\xf0", 14));
            type_sent_ = true;
        }
        return true;
    }

    std::string without_telnet(const std::string& bytes) {
        std::string data;
        auto events = std::make_unique<TelnetEvents>();
        uint8_t byte_data[1];
        for (const char byte : bytes) {
            *events = {};
            events->data = byte_data;
            events->data_capacity = 1;
            telnet_receive(filter_, static_cast<uint8_t>(byte), *events);
            data.append(reinterpret_cast<const char*>(byte_data), events->data_length);
        }
        return data;
    }

    ScreenCase case_;
    EmulatedTerminal terminal_;
    TelnetFilter filter_;
    std::unique_ptr<SocketRun> run_;
    std::string raw_;
    std::string shown_;
    bool type_sent_ = false;
};

bool form_painted(const EmulatedTerminal& screen) {
    return screen.cell(1, 22).character == 0xC0 && screen.cursor_column() == 11 &&
           screen.cursor_row() == 6;
}

// The local run's screen at the same ending, on its own 80x25 terminal.
struct LocalScreens {
    std::vector<std::string> closing;
    std::vector<std::string> broken_off;
    std::vector<std::string> form;
};

std::vector<std::string> rows_of(const EmulatedTerminal& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row)
        rows.push_back(screen.text(row));
    return rows;
}

const LocalScreens& local_screens() {
    static const LocalScreens screens = [] {
        LocalScreens made;
        {
            PtySession local;
            local.wait_until([&] { return form_painted(local.screen()); });
            made.form = rows_of(local.screen());
            answer_fields(local, 1, 25);
            local.wait_for_end();
            made.closing = rows_of(local.screen());
        }
        {
            PtySession local;
            local.wait_until([&] { return form_painted(local.screen()); });
            local.send("\x03");
            local.wait_for_end();
            made.broken_off = rows_of(local.screen());
        }
        return made;
    }();
    return screens;
}

class CallerScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(CallerScreen, IsTheLocalScreenWithNothingScrolled) {
    const ScreenCase& c = GetParam();
    const LocalScreens& local = local_screens();
    const std::string work = make_temporary_directory();
    CallerLine line(c, work);
    ASSERT_TRUE(line.until([&] { return form_painted(line.screen()); })) << line.raw();
    std::vector<std::string> expected;
    switch (c.ending) {
        case Ending::saved:
            for (int entry = 1; entry <= 25; ++entry) {
                ASSERT_TRUE(line.at_field(entry)) << entry;
                line.send(answer_for(entry) + "\r");
            }
            if (c.road == Road::door) {
                ASSERT_TRUE(line.until(
                    [&] { return line.screen().text(c.rows - 1).find("Press any key") == 0; }));
                line.send(" ");
            }
            expected = local.closing;
            break;
        case Ending::broken_off:
            line.send("\x03");
            expected = local.broken_off;
            break;
        case Ending::idle:
            expected = local.form;
            expected[c.rows - 2] = "No key for 1 second: the line is closed.";
            expected[c.rows - 2].resize(80, ' ');
            break;
        case Ending::flood:
            line.flood();
            expected = local.form;
            break;
    }
    line.to_the_end();
    EXPECT_EQ(line.status(), c.ending == Ending::saved ? 0 : 255);
    const EmulatedTerminal& screen = line.screen();
    for (int row = 1; row <= c.rows; ++row)
        EXPECT_EQ(screen.text(row), expected[row - 1]) << "row " << row;
    EXPECT_EQ(screen.cursor_row(), c.rows);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(faults_on_strict_terminals(line.shown_bytes(), c.rows, 80), "");
    // The line's last bytes move the cursor; no line feed follows them.
    EXPECT_NE(line.shown_bytes().back(), '\n');
    remove_directory(work);
}

const ScreenCase screen_cases[] = {
    {"telnet saved", Road::telnet, false, Ending::saved, 25},
    {"telnet saved on 24 rows", Road::telnet, false, Ending::saved, 24},
    {"telnet SyncTERM saved", Road::telnet, true, Ending::saved, 25},
    {"telnet SyncTERM saved on 24 rows", Road::telnet, true, Ending::saved, 24},
    {"telnet broken off", Road::telnet, false, Ending::broken_off, 25},
    {"telnet SyncTERM broken off on 24 rows", Road::telnet, true, Ending::broken_off, 24},
    {"telnet idle", Road::telnet, false, Ending::idle, 25},
    {"telnet SyncTERM idle on 24 rows", Road::telnet, true, Ending::idle, 24},
    {"standard I/O saved", Road::standard_io, false, Ending::saved, 25},
    {"standard I/O xterm saved", Road::standard_io, true, Ending::saved, 25},
    {"standard I/O broken off", Road::standard_io, false, Ending::broken_off, 25},
    {"standard I/O xterm idle", Road::standard_io, true, Ending::idle, 25},
    {"standard I/O idle", Road::standard_io, false, Ending::idle, 25},
    {"door saved", Road::door, false, Ending::saved, 25},
    {"door xterm saved", Road::door, true, Ending::saved, 25},
    {"door broken off", Road::door, false, Ending::broken_off, 25},
    {"door idle", Road::door, false, Ending::idle, 25},
    {"telnet flood", Road::telnet, false, Ending::flood, 25},
    {"telnet SyncTERM flood on 24 rows", Road::telnet, true, Ending::flood, 24},
    {"standard I/O flood", Road::standard_io, false, Ending::flood, 25},
    {"door flood", Road::door, false, Ending::flood, 25},
    {"rlogin saved", Road::rlogin, false, Ending::saved, 25},
    {"rlogin SyncTERM saved", Road::rlogin, true, Ending::saved, 25},
    {"rlogin broken off", Road::rlogin, false, Ending::broken_off, 25},
    {"rlogin SyncTERM idle", Road::rlogin, true, Ending::idle, 25},
    {"rlogin flood", Road::rlogin, false, Ending::flood, 25},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallerScreen, ::testing::ValuesIn(screen_cases),
                         case_name<ScreenCase>);

}  // namespace
