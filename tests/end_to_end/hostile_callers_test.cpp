// Hostile callers, each next to an honest one, through the way many are
// served: systemd-socket-activate starting one appform --telnet for each
// connection. After each: every program ended, nothing but whole
// applications in the spool, the honest caller's byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/end_to_end/socket_activation.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_file.h"

namespace {

constexpr std::size_t megabyte = 1 << 20;
const char* const painted_marker = "CouRieR SeRViCeS";
constexpr std::size_t kept_arrivals = 64 * 1024;

// A raw telnet caller on a non-blocking socket: what it sends first, then
// the answers it types one at a time, each once the last one's echo came.
struct Caller {
    int socket = -1;
    bool reads = true;
    std::string outbox;  // the prelude at first, then each answer in turn
    std::size_t sent = 0;
    std::size_t typed = 0;           // every byte sent
    std::size_t budget = SIZE_MAX;   // bytes it sends before hanging up
    bool abortive = false;           // hangs up with a reset, not a close
    bool hang_up_when_done = false;  // after the prelude and the answers
    int drip_ms = 0;                 // sends two bytes at a time, this far apart
    std::chrono::steady_clock::time_point last_drip;
    std::string arrived;  // since the last answer went out
    bool painted = false;
    bool gone = false;
    std::string typed_into_first;  // what the prelude types into the first field
    std::vector<std::string> answers;
    std::size_t next_answer = 0;
    std::string echo_wanted;
};

// What the caller's application file must hold.
std::string expected_file_of(const Caller& caller) {
    if (caller.answers.size() != form_field_count) return "<none: it types no application>";
    std::vector<std::string> kept;
    for (std::size_t entry = 0; entry < caller.answers.size(); ++entry) {
        const std::string typed =
            entry == 0 ? caller.typed_into_first + caller.answers[0] : caller.answers[entry];
        kept.push_back(typed.substr(0, form_fields[entry].max_length));
    }
    return expected_application_file(kept);
}

std::vector<std::string> application_of(const std::string& who) {
    std::vector<std::string> answers;
    for (int entry = 1; entry <= 25; ++entry)
        answers.push_back(who + std::to_string(entry));
    return answers;
}

std::size_t application_bytes(const Caller& caller) {
    std::size_t bytes = caller.outbox.size();
    for (const std::string& answer : caller.answers)
        bytes += answer.size() + 1;
    return bytes;
}

void hang_up(Caller& caller) {
    if (caller.abortive) {
        const linger reset = {1, 0};
        setsockopt(caller.socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(caller.socket);
    caller.gone = true;
}

void receive(Caller& caller) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = recv(caller.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {
            close(caller.socket);
            caller.gone = true;
            return;
        }
        caller.arrived.append(buffer, static_cast<std::size_t>(count));
        if (!caller.painted && caller.arrived.find(painted_marker) != std::string::npos)
            caller.painted = true;
        if (caller.arrived.size() > kept_arrivals)
            caller.arrived.erase(0, caller.arrived.size() - kept_arrivals / 2);
    }
}

void transmit(Caller& caller) {
    while (caller.sent < caller.outbox.size() && caller.typed < caller.budget) {
        std::size_t room =
            std::min(caller.outbox.size() - caller.sent, caller.budget - caller.typed);
        if (caller.drip_ms > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - caller.last_drip < std::chrono::milliseconds(caller.drip_ms)) return;
            caller.last_drip = now;
            room = std::min<std::size_t>(room, 2);
        }
        const ssize_t count = send(caller.socket, caller.outbox.data() + caller.sent, room,
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count < 0) {
            close(caller.socket);
            caller.gone = true;
            return;
        }
        caller.sent += static_cast<std::size_t>(count);
        caller.typed += static_cast<std::size_t>(count);
    }
    if (caller.typed == caller.budget) hang_up(caller);
}

void type_next(Caller& caller) {
    if (caller.gone || caller.sent < caller.outbox.size()) return;
    if (caller.next_answer == caller.answers.size()) {
        if (caller.hang_up_when_done) hang_up(caller);
        return;
    }
    if (!caller.painted || caller.arrived.find(caller.echo_wanted) == std::string::npos) return;
    const std::string& answer = caller.answers[caller.next_answer];
    const std::size_t length = form_fields[caller.next_answer].max_length;
    const std::size_t filled =
        caller.next_answer == 0 ? std::min(caller.typed_into_first.size(), length) : 0;
    caller.echo_wanted = answer.substr(0, length - filled);
    caller.outbox = answer + "\r";
    caller.sent = 0;
    caller.arrived.clear();
    ++caller.next_answer;
    transmit(caller);
}

// One round for every caller: what arrived is taken, what waits is sent,
// the next answer typed.
void pump(std::vector<Caller>& callers, int timeout_ms) {
    std::vector<pollfd> waits;
    for (const Caller& caller : callers) {
        short events = 0;
        if (caller.reads) events |= POLLIN;
        if (caller.sent < caller.outbox.size()) events |= POLLOUT;
        waits.push_back({caller.gone ? -1 : caller.socket, events, 0});
    }
    poll(waits.data(), waits.size(), timeout_ms);
    for (std::size_t i = 0; i < callers.size(); ++i) {
        Caller& caller = callers[i];
        if (!caller.gone && caller.reads && (waits[i].revents & (POLLIN | POLLHUP | POLLERR)))
            receive(caller);
        if (!caller.gone && (waits[i].revents & (POLLOUT | POLLERR))) transmit(caller);
        type_next(caller);
    }
}

// A caller that reads nothing gets a receive window too small for the
// screen, set before the connection is made as the window is agreed then.
bool connect_caller(Caller& caller, int port) {
    if (caller.reads) {
        caller.socket = connect_to(port);
        return caller.socket >= 0;
    }
    caller.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int smallest = 1;
    setsockopt(caller.socket, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return connect(caller.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Runs the callers until every program they started has ended; gives the
// programs' exit codes, sorted.
std::vector<int> run_callers(SocketActivation& listener, std::vector<Caller>& callers,
                             std::chrono::seconds limit) {
    for (Caller& caller : callers) {
        if (!connect_caller(caller, listener.port())) return {};
        transmit(caller);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<int> codes;
    while (std::chrono::steady_clock::now() < deadline) {
        pump(callers, 20);
        codes = listener.wait_for_children(callers.size(), std::chrono::milliseconds(0));
        if (codes.size() >= callers.size()) break;
    }
    for (Caller& caller : callers)
        if (!caller.gone) hang_up(caller);
    std::sort(codes.begin(), codes.end());
    return codes;
}

struct SpoolContents {
    std::multiset<std::string> applications;
    std::vector<std::string> other_files;  // anything not named as a finished application
};

SpoolContents spool_contents(const std::string& spool) {
    SpoolContents contents;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("APPLI-", 0) == 0 && name.size() > 10 &&
            name.compare(name.size() - 4, 4, ".TXT") == 0) {
            contents.applications.insert(read_file(entry.path().string()));
        } else {
            contents.other_files.push_back(name);
        }
    }
    return contents;
}

Caller honest_caller() {
    Caller caller;
    caller.answers = application_of("honest");
    return caller;
}

enum class HostileFile { none, whole, whole_or_none };

struct HostileCase {
    const char* name;
    Caller (*make)(std::mt19937& random);
    HostileFile file;
    int status;              // the hostile caller's program's exit status; -1 for either
    bool cut_short = false;  // the program ends it before it has sent all it would
};

// Telnet commands of every kind, none of them data: the form is then
// filled in as if they had never come.
Caller flood_of_commands(std::mt19937& random) {
    static const uint8_t verbs[] = {241, 246, 249, 251, 252, 253, 254};  // NOP, AYT, GA, ...
    Caller caller;
    while (caller.outbox.size() < megabyte) {
        const uint8_t verb = verbs[random() % sizeof verbs];
        caller.outbox += '\xff';
        caller.outbox += static_cast<char>(verb);
        if (verb >= 251) caller.outbox += static_cast<char>(random() % 256);
    }
    caller.answers = application_of("flood");
    return caller;
}

// A window-size report whose end comes only after a megabyte of other
// bytes; once it ends, the form is filled in.
Caller endless_subnegotiation(std::mt19937& random) {
    Caller caller;
    caller.outbox = "\xff\xfa\x1f";
    while (caller.outbox.size() < megabyte)
        caller.outbox += static_cast<char>(random() % 255);  // never IAC
    caller.outbox += "\xff\xf0";
    caller.answers = application_of("sub");
    return caller;
}

// Reports a window of 65535 by 65535, then 80x25, again and again: each
// report costs the program a redraw, but a bounded one; then the form is
// filled in.
Caller enormous_window_reports(std::mt19937&) {
    Caller caller;
    const std::string enormous("\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0", 13);
    const std::string usual("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);
    for (int report = 0; report < 200; ++report)
        caller.outbox += enormous + usual;
    caller.answers = application_of("wide");
    return caller;
}

Caller megabyte_without_return(std::mt19937&) {
    Caller caller;
    caller.typed_into_first = std::string(megabyte, 'x');
    caller.outbox = caller.typed_into_first;
    caller.answers = application_of("long");
    return caller;
}

Caller nul_and_255_storm(std::mt19937& random) {
    Caller caller;
    while (caller.outbox.size() < megabyte / 4) {
        if (random() % 2 == 0) {
            caller.outbox += std::string(1, '\0');
        } else {
            caller.outbox += "\xff\xff";  // the data byte 255
        }
    }
    caller.hang_up_when_done = true;
    return caller;
}

Caller silent(std::mt19937&) {
    return Caller{};
}

// Reads nothing, and keeps asking for the whole screen by reporting a new
// window size, a key between each so that it is never idle: the program's
// output stalls as it would for a caller that stops reading while the
// screen is sent. A letter and its Backspace alone would not do: together
// they change no cell, so nothing would go out.
Caller stops_reading(std::mt19937&) {
    Caller caller;
    caller.reads = false;
    const std::string wider_then_back = std::string(
        "\xff\xfa\x1f\x00\x51\x00\x19\xff\xf0x\x7f"
        "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0x\x7f",
        22);
    while (caller.outbox.size() < 16 * megabyte)
        caller.outbox += wider_then_back;
    return caller;
}

// Keeps the connection busy with telnet's keep-alive and nothing else:
// the idle limit counts keys.
Caller only_keep_alives(std::mt19937&) {
    Caller caller;
    for (int nop = 0; nop < 20; ++nop)
        caller.outbox += "\xff\xf1";
    caller.drip_ms = 400;  // eight seconds of them, four times the idle limit
    return caller;
}

// Types the whole application and hangs up between the CR of the 25th
// Enter and the NUL that would follow it.
Caller hangs_up_at_the_last_enter(std::mt19937&) {
    Caller caller;
    caller.answers = application_of("late");
    caller.budget = application_bytes(caller);
    return caller;
}

const HostileCase hostile_cases[] = {
    {"a flood of telnet commands", flood_of_commands, HostileFile::whole, 0},
    {"a subnegotiation that does not end", endless_subnegotiation, HostileFile::whole, 0},
    {"a megabyte without a CR", megabyte_without_return, HostileFile::whole, 0},
    {"window reports of 65535 by 65535", enormous_window_reports, HostileFile::whole, 0},
    {"NUL and 255 storms", nul_and_255_storm, HostileFile::none, 255},
    {"a caller that sends nothing", silent, HostileFile::none, 255},
    {"a caller that stops reading", stops_reading, HostileFile::none, 255},
    {"a caller that sends only keep-alives", only_keep_alives, HostileFile::none, 255, true},
    {"a hang-up in the middle of the 25th Enter", hangs_up_at_the_last_enter,
     HostileFile::whole_or_none, -1},
};

std::vector<std::string> listener_arguments(const std::string& spool, int idle_seconds) {
    return {"--telnet", "--charset=cp437", "--idle=" + std::to_string(idle_seconds),
            "--spool=" + spool};
}

class HostileCaller : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCaller, LeavesTheHonestCallerAndTheSpoolWhole) {
    const HostileCase& c = GetParam();
    const std::string spool = make_temporary_directory();
    SocketActivation listener(listener_arguments(spool, 2));
    ASSERT_TRUE(listener.listening()) << listener.log();
    std::mt19937 random(static_cast<std::mt19937::result_type>(setting("SOAK_SEED", 20261222)));
    std::vector<Caller> callers = {c.make(random), honest_caller()};
    const std::string hostile_file = expected_file_of(callers[0]);

    const std::vector<int> codes = run_callers(listener, callers, std::chrono::seconds(60));
    ASSERT_EQ(codes.size(), 2u) << listener.log();
    EXPECT_EQ(codes[0], 0) << "the honest caller's run";
    if (c.status >= 0) EXPECT_EQ(codes[1], c.status) << "the hostile caller's run";
    EXPECT_TRUE(listener.running_children().empty());
    if (c.cut_short) EXPECT_LT(callers[0].sent, callers[0].outbox.size());

    const SpoolContents contents = spool_contents(spool);
    EXPECT_TRUE(contents.other_files.empty()) << contents.other_files[0];
    EXPECT_EQ(contents.applications.count(expected_file_of(callers[1])), 1u);
    std::multiset<std::string> hostile = contents.applications;
    hostile.erase(expected_file_of(callers[1]));
    switch (c.file) {
        case HostileFile::none:
            EXPECT_TRUE(hostile.empty());
            break;
        case HostileFile::whole:
            EXPECT_EQ(hostile, std::multiset<std::string>{hostile_file});
            break;
        case HostileFile::whole_or_none:
            EXPECT_TRUE(hostile.empty() || hostile == std::multiset<std::string>{hostile_file});
            break;
    }
    remove_directory(spool);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileCaller, ::testing::ValuesIn(hostile_cases),
                         case_name<HostileCase>);

// Callers that hang up at random moments, before the screen, inside an
// answer, at an Enter, some with a reset: every program ends, and the
// spool holds only whole applications of callers who typed all 25.
TEST(HostileCallers, ManyHangingUpAtRandomMomentsLeaveOnlyWholeApplications) {
    const std::string spool = make_temporary_directory();
    // Every one of these callers hangs up or finishes: no idle limit is
    // needed, and a slow start of hundreds must not trip one.
    SocketActivation listener(listener_arguments(spool, 600));
    ASSERT_TRUE(listener.listening()) << listener.log();
    std::mt19937 random(static_cast<std::mt19937::result_type>(setting("SOAK_SEED", 20261222)));
    const std::size_t hanging_up = setting("HANGING_UP_CALLERS", 200);
    std::vector<Caller> callers;
    std::set<std::string> finished;  // the files of those who typed every byte
    for (std::size_t n = 0; n < hanging_up; ++n) {
        Caller caller;
        caller.answers = application_of("r" + std::to_string(n) + "-");
        const std::size_t whole = application_bytes(caller);
        caller.budget = random() % (whole + 1);
        caller.abortive = random() % 2 == 0;
        if (caller.budget == whole) finished.insert(expected_file_of(caller));
        callers.push_back(caller);
    }
    callers.push_back(honest_caller());

    const std::vector<int> codes = run_callers(listener, callers, std::chrono::seconds(120));
    ASSERT_EQ(codes.size(), callers.size()) << listener.log();
    EXPECT_GE(std::count(codes.begin(), codes.end(), 0), 1);
    for (int code : codes)
        EXPECT_TRUE(code == 0 || code == 255) << code;
    EXPECT_TRUE(listener.running_children().empty());

    const SpoolContents contents = spool_contents(spool);
    EXPECT_TRUE(contents.other_files.empty()) << contents.other_files[0];
    EXPECT_EQ(contents.applications.count(expected_file_of(callers.back())), 1u);
    for (const std::string& application : contents.applications) {
        if (application == expected_file_of(callers.back())) continue;
        EXPECT_EQ(finished.count(application), 1u) << application;
    }
    remove_directory(spool);
}

}  // namespace
