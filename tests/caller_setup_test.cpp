// Making a caller's run ready, on a system kept in memory: the drop file
// read into settings or refused with its reason, the spool directory
// checked, a balancer's PROXY header and an rlogin client's preamble read
// in pieces, within their time, or refused, or taken for a connect check.
#include "caller/caller_setup.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

constexpr int board_socket = 7;
constexpr int serial_port = 8;

// The system: files by path, directories by the error their check gives,
// which descriptors are terminals or sockets, the line's peer, and what
// the line brings: pieces, then a close or silence. Each read that waits
// for nothing moves the clock past its whole time.
struct MemorySystem {
    std::map<std::string, std::string> files;
    std::map<std::string, int> directories;  // 0: one to add files to
    std::set<int> terminals;
    std::set<int> sockets = {board_socket};
    std::string peer = "127.0.0.1";
    std::vector<std::string> pieces;  // the line's bytes as they come
    bool closes_after = true;         // false: silence after the pieces
    std::size_t next_piece = 0;
    long now_ms = 0;
    int reads = 0;
    std::string written;         // what went out on the line
    bool carries_urgent = true;  // a TCP socket
    std::string urgent;          // what went out as urgent data
    bool peekable = true;        // a socket: what waits can be looked at
    int peeks = 0;
};

MemorySystem& of(void* context) {
    return *static_cast<MemorySystem*>(context);
}

CallerSystem memory_system(MemorySystem& memory) {
    CallerSystem system{};
    system.context = &memory;
    system.read_file = [](void* context, const char* path, char* bytes, std::size_t capacity,
                          std::size_t* count) {
        const auto found = of(context).files.find(path);
        if (found == of(context).files.end()) return ENOENT;
        *count = std::min(capacity, found->second.size());
        memcpy(bytes, found->second.data(), *count);
        return 0;
    };
    system.check_directory = [](void* context, const char* path) {
        const auto found = of(context).directories.find(path);
        return found == of(context).directories.end() ? ENOENT : found->second;
    };
    system.is_terminal = [](void* context, int fd) { return of(context).terminals.count(fd) > 0; };
    system.is_socket = [](void* context, int fd) { return of(context).sockets.count(fd) > 0; };
    system.peer_address = [](void* context, int, NetworkAddress* peer) {
        const std::string& text = of(context).peer;
        return read_network_address(text.data(), text.size(), peer);
    };
    system.read_line = [](void* context, int, uint8_t* bytes, std::size_t wanted,
                          int timeout_ms) -> long {
        MemorySystem& memory = of(context);
        ++memory.reads;
        if (memory.next_piece == memory.pieces.size()) {
            if (memory.closes_after) return 0;
            memory.now_ms += timeout_ms;
            return -1;
        }
        std::string& piece = memory.pieces[memory.next_piece];
        const std::size_t count = std::min(wanted, piece.size());
        memcpy(bytes, piece.data(), count);
        piece.erase(0, count);
        if (piece.empty()) ++memory.next_piece;
        memory.now_ms += 10;
        return static_cast<long>(count);
    };
    // What waits is the piece that has come, as one packet; a line that is
    // no socket cannot be looked at.
    system.peek_line = [](void* context, int, uint8_t* bytes, std::size_t wanted) -> long {
        MemorySystem& memory = of(context);
        if (!memory.peekable) return -1;
        ++memory.peeks;
        if (memory.next_piece == memory.pieces.size()) return 0;
        const std::string& piece = memory.pieces[memory.next_piece];
        const std::size_t count = std::min(wanted, piece.size());
        memcpy(bytes, piece.data(), count);
        return static_cast<long>(count);
    };
    system.write_line = [](void* context, int, const uint8_t* bytes, std::size_t count) {
        of(context).written.append(reinterpret_cast<const char*>(bytes), count);
    };
    system.send_urgent = [](void* context, int, uint8_t byte) {
        if (!of(context).carries_urgent) return false;
        of(context).urgent += static_cast<char>(byte);
        return true;
    };
    system.clock_ms = [](void* context) { return of(context).now_ms; };
    system.error_text = [](void*, int error) -> const char* { return strerror(error); };
    return system;
}

std::string drop_file(int comm_type, long long handle, int emulation = 1) {
    return std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nTest Board\r\n17\r\nReal Name\r\nNighthawk\r\n50\r\n45\r\n" +
           std::to_string(emulation) + "\r\n3\r\n";
}

CallerOptions no_options() {
    CallerOptions options{};
    options.door_wait_seconds = door_wait_default_seconds;
    return options;
}

struct SetupCase {
    const char* name;
    std::string drop_file;  // empty: no --door32; "-": a path with no file
    int spool_error;        // -1: no --spool
    bool ready;
    std::string message;  // when refused
    CallerTransport transport;
    int descriptor;
};

const SetupCase setup_cases[] = {
    {"no options: the local terminal", "", -1, true, "", CallerTransport::local_terminal, -1},
    {"a spool that takes files", "", 0, true, "", CallerTransport::local_terminal, -1},
    {"a spool that is not there", "", ENOENT, false,
     "appform: spool directory '/spool': No such file or directory\n"},
    {"a spool that is no directory", "", ENOTDIR, false,
     "appform: spool directory '/spool': Not a directory\n"},
    {"a spool that takes no files", "", EACCES, false,
     "appform: spool directory '/spool': Permission denied\n"},
    {"a drop file that is not there", "-", -1, false,
     "appform: cannot read drop file '/door32.sys': No such file or directory\n"},
    {"a drop file of too few lines", "2\r\n7\r\n", -1, false,
     "appform: drop file '/door32.sys': fewer than 11 lines\n"},
    {"a board's socket on line 2", drop_file(2, board_socket), -1, true, "",
     CallerTransport::descriptor, board_socket},
    {"a telnet handle that is no socket: standard I/O", drop_file(2, 9), -1, true, "",
     CallerTransport::standard_io, -1},
    {"a Windows board's socket handle, past any descriptor here: standard I/O",
     drop_file(2, 3000000000LL), -1, true, "", CallerTransport::standard_io, -1},
    {"a serial port that is a terminal", drop_file(1, serial_port), -1, true, "",
     CallerTransport::descriptor, serial_port},
    {"a serial handle that is no terminal", drop_file(1, 9), -1, false,
     "appform: drop file '/door32.sys': its serial handle is no open terminal\n"},
};

class CallerSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(CallerSetup, TakesTheOptionsTheDropFileAndTheSpool) {
    const SetupCase& c = GetParam();
    MemorySystem memory;
    memory.terminals = {serial_port};
    CallerOptions options = no_options();
    if (!c.drop_file.empty()) {
        options.door32 = "/door32.sys";
        if (c.drop_file != "-") memory.files["/door32.sys"] = c.drop_file;
    }
    if (c.spool_error >= 0) {
        options.spool = "/spool";
        if (c.spool_error != ENOENT) memory.directories["/spool"] = c.spool_error;
    }
    CallerSettings settings{};
    MessageText message{};
    const bool ready = prepare_caller(options, memory_system(memory), &settings, &message);
    EXPECT_EQ(ready, c.ready);
    EXPECT_EQ(std::string(message.bytes, message.length), c.message);
    if (!c.ready) return;
    EXPECT_EQ(settings.transport, c.transport);
    if (c.transport == CallerTransport::descriptor) EXPECT_EQ(settings.descriptor, c.descriptor);
    if (c.spool_error == 0) EXPECT_STREQ(settings.spool_directory, "/spool");
    if (!c.drop_file.empty()) {
        EXPECT_TRUE(settings.door);
        EXPECT_EQ(settings.node, 3);
        EXPECT_EQ(settings.minutes_left, 45);
        EXPECT_EQ(std::string(settings.alias.bytes, settings.alias.length), "Nighthawk");
    } else {
        EXPECT_EQ(settings.node, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerSetup, ::testing::ValuesIn(setup_cases),
                         case_name<SetupCase>);

struct ProxyCase {
    const char* name;
    std::string peer;
    std::vector<std::string> pieces;
    bool closes_after;
    LineOpening outcome;
    std::string source_or_why;  // the caller's address, or why it was refused
    int most_reads;             // -1: any
};

const std::string header = "PROXY TCP4 192.0.2.7 198.51.100.1 50123 2323\r\n";

const ProxyCase proxy_cases[] = {
    {"the header whole", "127.0.0.1", {header}, true, LineOpening::taken, "192.0.2.7:50123", -1},
    {"the header a byte at a time", "127.0.0.1",
     [] {
         std::vector<std::string> bytes;
         for (char c : header)
             bytes.emplace_back(1, c);
         return bytes;
     }(),
     true, LineOpening::taken, "192.0.2.7:50123", -1},
    {"a peer that is no balancer is not read",
     "192.0.2.99",
     {header},
     true,
     LineOpening::taken,
     "",
     0},
    {"a connect check closes before a byte", "127.0.0.1", {}, true, LineOpening::probe, "", 1},
    {"a line closed inside the header",
     "127.0.0.1",
     {"PROXY TCP4 192"},
     true,
     LineOpening::refused,
     "the balancer closed the line before its PROXY header",
     -1},
    {"a header that never ends in time",
     "127.0.0.1",
     {"PROXY TCP4 192"},
     false,
     LineOpening::refused,
     "no PROXY header from the balancer in time",
     -1},
    {"no header at all but a caller's keys",
     "127.0.0.1",
     {"hello there, board\r\n"},
     true,
     LineOpening::refused,
     "",
     -1},
};

class CallerProxyHeader : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(CallerProxyHeader, IsTakenFromBalancersAloneWithinItsTime) {
    const ProxyCase& c = GetParam();
    MemorySystem memory;
    memory.peer = c.peer;
    memory.pieces = c.pieces;
    memory.closes_after = c.closes_after;
    CallerSettings settings{};
    settings.transport = CallerTransport::descriptor;
    settings.descriptor = board_socket;
    settings.balancers.count = 1;
    ASSERT_TRUE(read_network_address("127.0.0.1", 9, &settings.balancers.addresses[0]));
    const char* why = nullptr;
    const LineOpening outcome = take_proxy_header(memory_system(memory), &settings, &why);
    EXPECT_EQ(outcome, c.outcome);
    if (c.outcome == LineOpening::taken) EXPECT_EQ(settings.proxied_peer, c.source_or_why);
    if (c.outcome == LineOpening::refused) {
        ASSERT_NE(why, nullptr);
        if (!c.source_or_why.empty()) EXPECT_STREQ(why, c.source_or_why.c_str());
    }
    if (c.most_reads >= 0) EXPECT_LE(memory.reads, c.most_reads);
    EXPECT_LE(memory.now_ms, proxy_header_seconds * 1000L + 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerProxyHeader, ::testing::ValuesIn(proxy_cases),
                         case_name<ProxyCase>);

struct RloginCase {
    const char* name;
    std::vector<std::string> pieces;
    bool closes_after;
    bool carries_urgent;
    const char* terminal_given;  // --terminal-type, or nullptr
    LineOpening outcome;
    std::string alias;
    std::string terminal_type;
    std::string why;     // for refused: how it starts
    std::string unread;  // the caller's keys after the preamble, left on the line
};

using namespace std::string_literals;

const RloginCase rlogin_cases[] = {
    {"SyncTERM's preamble",
     {"\0\0caller\0syncterm/115200\0"s},
     true,
     true,
     nullptr,
     LineOpening::taken,
     "caller",
     "syncterm",
     ""},
    {"a byte at a time, the keys after it left",
     [] {
         std::vector<std::string> bytes;
         for (char c : "\0pw\0[B]Night\0ansi-bbs/38400\0r1\r"s)
             bytes.emplace_back(1, c);
         return bytes;
     }(),
     true, true, nullptr, LineOpening::taken, "[B]Night", "ansi-bbs", "", "r1\r"},
    {"a line without urgent data is asked nothing",
     {"\0\0u\0xterm\0"s},
     true,
     false,
     nullptr,
     LineOpening::taken,
     "u",
     "xterm",
     ""},
    {"the terminal type given wins",
     {"\0\0u\0xterm\0"s},
     true,
     true,
     "ansi-bbs",
     LineOpening::taken,
     "u",
     "ansi-bbs",
     ""},
    {"a telnet client on the rlogin port",
     {"\xff\xfb\x18"s},
     true,
     true,
     nullptr,
     LineOpening::refused,
     "",
     "",
     "no rlogin preamble"},
    {"a connect check", {}, true, true, nullptr, LineOpening::probe, "", "", ""},
    {"closed inside the preamble",
     {"\0\0cal"s},
     true,
     true,
     nullptr,
     LineOpening::refused,
     "",
     "",
     "the rlogin client closed the line inside its preamble"},
    {"a preamble that never ends",
     {"\0\0cal"s},
     false,
     true,
     nullptr,
     LineOpening::refused,
     "",
     "",
     "no rlogin preamble in time"},
};

class CallerRloginPreamble : public ::testing::TestWithParam<RloginCase> {};

TEST_P(CallerRloginPreamble, IsReadAnsweredAndTheWindowAskedFor) {
    const RloginCase& c = GetParam();
    MemorySystem memory;
    memory.pieces = c.pieces;
    memory.closes_after = c.closes_after;
    memory.carries_urgent = c.carries_urgent;
    CallerOptions options = no_options();
    options.stdio = options.rlogin = true;
    options.terminal_type = c.terminal_given;
    CallerSettings settings{};
    MessageText message{};
    ASSERT_TRUE(prepare_caller(options, memory_system(memory), &settings, &message));
    const char* why = nullptr;
    EXPECT_EQ(take_rlogin_preamble(memory_system(memory), &settings, &why), c.outcome);
    if (c.outcome != LineOpening::taken) {
        EXPECT_EQ(memory.written, "");
        if (c.outcome == LineOpening::refused) {
            ASSERT_NE(why, nullptr);
            EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
        }
        return;
    }
    EXPECT_EQ(memory.written, "\0"s);
    EXPECT_EQ(memory.urgent, c.carries_urgent ? "\x80"s : ""s);
    EXPECT_EQ(settings.rlogin_window, c.carries_urgent);
    EXPECT_EQ(std::string(settings.alias.bytes, settings.alias.length), c.alias);
    EXPECT_EQ(std::string(settings.terminal_type.bytes, settings.terminal_type.length),
              c.terminal_type);
    // Not a byte past the preamble: the caller's keys are the form's.
    std::string unread;
    for (std::size_t i = memory.next_piece; i < memory.pieces.size(); ++i)
        unread += memory.pieces[i];
    EXPECT_EQ(unread, c.unread);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerRloginPreamble, ::testing::ValuesIn(rlogin_cases),
                         case_name<RloginCase>);

// What waits is looked at and read up to the preamble's end at once: a few
// reads, not one a byte, and never a byte of the caller's keys, however
// the packets cut it; a line that cannot be looked at is read a byte at a
// time, as before.
TEST(CallerRloginPreamble, IsTakenInAFewReadsAndNoKeyAfterIt) {
    const std::string whole = "\0pw\0[B]Night\0ansi-bbs/38400\0"s;
    struct PacketCase {
        const char* name;
        std::vector<std::string> pieces;
        bool peekable;
        int most_reads;
    };
    const PacketCase cases[] = {
        {"in one packet with the keys", {whole + "r1\r"}, true, 2},
        {"cut in three, the keys in the last",
         {whole.substr(0, 6), whole.substr(6, 12), whole.substr(18) + "r1\r"},
         true,
         4},
        {"on a line that cannot be looked at",
         {whole + "r1\r"},
         false,
         static_cast<int>(whole.size())},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySystem memory;
        memory.pieces = c.pieces;
        memory.peekable = c.peekable;
        CallerOptions options = no_options();
        options.stdio = options.rlogin = true;
        CallerSettings settings{};
        MessageText message{};
        ASSERT_TRUE(prepare_caller(options, memory_system(memory), &settings, &message));
        const char* why = nullptr;
        ASSERT_EQ(take_rlogin_preamble(memory_system(memory), &settings, &why), LineOpening::taken)
            << (why != nullptr ? why : "");
        EXPECT_EQ(std::string(settings.alias.bytes, settings.alias.length), "[B]Night");
        EXPECT_LE(memory.reads, c.most_reads);
        std::string unread;
        for (std::size_t i = memory.next_piece; i < memory.pieces.size(); ++i)
            unread += memory.pieces[i];
        EXPECT_EQ(unread, "r1\r");
    }
}

// Nothing is read on a line that is no rlogin one.
TEST(CallerRloginPreamble, ALineThatIsNoRloginOneIsNotRead) {
    MemorySystem memory;
    memory.pieces = {"\0\0u\0xterm\0"s};
    CallerSettings settings{};
    const char* why = nullptr;
    EXPECT_EQ(take_rlogin_preamble(memory_system(memory), &settings, &why), LineOpening::taken);
    EXPECT_EQ(memory.reads, 0);
    EXPECT_EQ(memory.written, "");
}

}  // namespace
