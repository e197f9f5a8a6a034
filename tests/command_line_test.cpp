// The command line read purely: every option and its errors, the settings
// each gives the run, the reader's words, and messages cut whole.
#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

// A command line parsed as the program gets it. The words stay here, as
// the options point into them.
struct Parsed {
    std::vector<std::string> words;
    // Points into words, with a null after the last pointer, so it has one entry more than the
    // argument count.
    std::vector<char*> argv;
    CommandLine command;
};

// Fills parsed in place, because a copied Parsed would have its argv still pointing into the words
// of the first. The object has to be fresh: words is replaced, but argv is only appended to, so a
// second call would leave the old pointers in front.
void parse(const std::vector<std::string>& arguments, Parsed& parsed) {
    parsed.words = {"appform"};
    parsed.words.insert(parsed.words.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once words is complete. Growing the vector can move its strings, and
    // a short string may hold its characters inside itself, so an earlier data() could dangle.
    for (std::string& word : parsed.words)
        parsed.argv.push_back(word.data());
    parsed.argv.push_back(nullptr);
    // The count comes from words, not argv, as the closing null is no argument: for {"--idle",
    // "86401"} it is 3 while argv has 4 entries.
    parsed.command = parse_command_line(static_cast<int>(parsed.words.size()), parsed.argv.data());
}

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    CommandAction action;
    std::string message;  // for a refusal
};

class CommandLineTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTable, ReadsTheArguments) {
    const CommandCase& c = GetParam();
    Parsed parsed;
    parse(c.arguments, parsed);
    const CommandLine& command = parsed.command;
    EXPECT_EQ(command.action, c.action);
    // Built from bytes and length, so the whole message is compared, down to the final newline;
    // for a row that is no refusal the length has to be 0.
    EXPECT_EQ(std::string(command.message.bytes, command.message.length), c.message);
    // The arguments are read, never reordered.
    for (std::size_t i = 0; i < parsed.words.size(); ++i)
        EXPECT_EQ(parsed.argv[i], parsed.words[i].data());
}

const CommandCase command_cases[] = {
    {"no argument runs the form", {}, CommandAction::run_form, ""},
    {"long help", {"--help"}, CommandAction::show_help, ""},
    {"short help", {"-h"}, CommandAction::show_help, ""},
    {"long version", {"--version"}, CommandAction::show_version, ""},
    {"short version", {"-V"}, CommandAction::show_version, ""},
    {"an abbreviated long option", {"--vers"}, CommandAction::show_version, ""},
    {"help wins over version", {"-V", "--help"}, CommandAction::show_help, ""},
    {"an unknown long option",
     {"--x"},
     CommandAction::refuse,
     "appform: unknown option '--x'\nTry 'appform --help'.\n"},
    {"an unknown short option",
     {"-x"},
     CommandAction::refuse,
     "appform: unknown option '-x'\nTry 'appform --help'.\n"},
    {"an unknown letter after a known one",
     {"-hx"},
     CommandAction::refuse,
     "appform: unknown option '-x'\nTry 'appform --help'.\n"},
    {"an argument to an option that takes none",
     {"--help=yes"},
     CommandAction::refuse,
     "appform: unknown option '--help=yes'\nTry 'appform --help'.\n"},
    {"a stray word",
     {"APPLI.TXT"},
     CommandAction::refuse,
     "appform: unexpected argument 'APPLI.TXT'\nTry 'appform --help'.\n"},
    {"a stray word after an option",
     {"--help", "more"},
     CommandAction::refuse,
     "appform: unexpected argument 'more'\nTry 'appform --help'.\n"},
    {"a word after the end of options",
     {"--", "--help"},
     CommandAction::refuse,
     "appform: unexpected argument '--help'\nTry 'appform --help'.\n"},
    {"an unknown charset",
     {"--charset=latin1"},
     CommandAction::refuse,
     "appform: unknown charset (utf8, cp437 or auto) 'latin1'\nTry 'appform --help'.\n"},
    {"an idle time of zero",
     {"--idle=0"},
     CommandAction::refuse,
     "appform: idle time is not 1 to 86400 seconds '0'\nTry 'appform --help'.\n"},
    {"a negative idle time",
     {"--idle=-5"},
     CommandAction::refuse,
     "appform: idle time is not 1 to 86400 seconds '-5'\nTry 'appform --help'.\n"},
    {"an idle time past a day",
     {"--idle", "86401"},
     CommandAction::refuse,
     "appform: idle time is not 1 to 86400 seconds '86401'\nTry 'appform --help'.\n"},
    {"an idle time in words",
     {"--idle=5m"},
     CommandAction::refuse,
     "appform: idle time is not 1 to 86400 seconds '5m'\nTry 'appform --help'.\n"},
    {"a door wait past an hour",
     {"--door32=d.sys", "--door-wait=3601"},
     CommandAction::refuse,
     "appform: door wait is not 0 to 3600 seconds '3601'\nTry 'appform --help'.\n"},
    {"a door wait in words",
     {"--door32=d.sys", "--door-wait=30s"},
     CommandAction::refuse,
     "appform: door wait is not 0 to 3600 seconds '30s'\nTry 'appform --help'.\n"},
    {"rlogin and telnet together",
     {"--rlogin", "--telnet"},
     CommandAction::refuse,
     "appform: --telnet cannot go with '--rlogin'\nTry 'appform --help'.\n"},
    {"a door wait without a door",
     {"--stdio", "--door-wait=5"},
     CommandAction::refuse,
     "appform: only a door's run (--door32) takes '--door-wait'\nTry 'appform --help'.\n"},
    {"--json without --read",
     {"--json"},
     CommandAction::refuse,
     "appform: only --read takes '--json'\nTry 'appform --help'.\n"},
    {"--read without a file",
     {"--read", "--json"},
     CommandAction::refuse,
     "appform: --read needs a file or a directory, after '--read'\nTry 'appform --help'.\n"},
    {"--read with a caller's option",
     {"--read", "--telnet", "spool"},
     CommandAction::refuse,
     "appform: --read takes no other option but '--json'\nTry 'appform --help'.\n"},
    {"a spool option without its directory",
     {"--spool"},
     CommandAction::refuse,
     "appform: missing value for '--spool'\nTry 'appform --help'.\n"},
    {"an empty spool directory",
     {"--spool="},
     CommandAction::refuse,
     "appform: bad spool directory ''\nTry 'appform --help'.\n"},
    {"a terminal type with a space",
     {"--stdio", "--terminal-type=xterm color"},
     CommandAction::refuse,
     "appform: bad terminal type 'xterm color'\nTry 'appform --help'.\n"},
    {"a terminal type with an escape",
     {"--stdio", "--terminal-type=xterm\x1b[2J"},
     CommandAction::refuse,
     "appform: bad terminal type 'xterm\x1b[2J'\nTry 'appform --help'.\n"},
    {"a terminal type longer than is kept",
     {"--stdio", "--terminal-type=" + std::string(41, 'x')},
     CommandAction::refuse,
     "appform: bad terminal type '" + std::string(41, 'x') + "'\nTry 'appform --help'.\n"},
    {"an empty terminal type",
     {"--telnet", "--terminal-type="},
     CommandAction::refuse,
     "appform: bad terminal type ''\nTry 'appform --help'.\n"},
    {"a balancer address that is no address",
     {"--telnet", "--proxy-protocol=10.0.0"},
     CommandAction::refuse,
     "appform: bad balancer address (IPv4 or IPv6, at most 8) '10.0.0'\nTry 'appform --help'.\n"},
    {"an empty balancer among others",
     {"--telnet", "--proxy-protocol=10.0.0.1,,10.0.0.2"},
     CommandAction::refuse,
     "appform: bad balancer address (IPv4 or IPv6, at most 8) '10.0.0.1,,10.0.0.2'\n"
     "Try 'appform --help'.\n"},
    {"a balancer named by its host name",
     {"--telnet", "--proxy-protocol=lb.example.org"},
     CommandAction::refuse,
     "appform: bad balancer address (IPv4 or IPv6, at most 8) 'lb.example.org'\n"
     "Try 'appform --help'.\n"},
    {"nine balancers",
     {"--telnet",
      "--proxy-protocol=1.0.0.1,1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.5,1.0.0.6,1.0.0.7,"
      "1.0.0.8,1.0.0.9"},
     CommandAction::refuse,
     "appform: bad balancer address (IPv4 or IPv6, at most 8) "
     "'1.0.0.1,1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.5,1.0.0.6,1.0.0.7,1.0.0.8,1.0.0.9'\n"
     "Try 'appform --help'.\n"},
    {"balancers for the local terminal",
     {"--proxy-protocol=10.0.0.1"},
     CommandAction::refuse,
     "appform: only a caller's line (--stdio, --telnet, --rlogin, --door32) takes "
     "'--proxy-protocol'\n"
     "Try 'appform --help'.\n"},
    {"a terminal type for the local terminal, whose type is its TERM",
     {"--terminal-type=xterm"},
     CommandAction::refuse,
     "appform: only a caller's line (--stdio, --telnet, --rlogin, --door32) takes "
     "'--terminal-type'\n"
     "Try 'appform --help'.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(command_cases),
                         case_name<CommandCase>);

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    Charset charset;
    bool stdio;
    bool telnet;
    int idle_seconds;
    const char* door32;  // "" when not given
    const char* spool;
};

class CommandLineOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLineOptions, SetTheRun) {
    const OptionsCase& c = GetParam();
    Parsed parsed;
    parse(c.arguments, parsed);
    const CommandLine& command = parsed.command;
    // A refused line ends the test here with the parser's own message, before any setting is
    // compared.
    ASSERT_EQ(command.action, CommandAction::run_form)
        << std::string(command.message.bytes, command.message.length);
    EXPECT_EQ(command.charset, c.charset);
    EXPECT_EQ(command.stdio, c.stdio);
    EXPECT_EQ(command.telnet, c.telnet);
    EXPECT_EQ(command.idle_seconds, c.idle_seconds);
    // The text is read only when the option was given; otherwise "" stands in for it. The
    // conditional yields a std::string, so the comparison is by content and not by pointer.
    EXPECT_EQ(command.door32.given ? std::string(command.door32.text) : "", c.door32);
    EXPECT_EQ(command.spool.given ? std::string(command.spool.text) : "", c.spool);
}

// A way in for a caller (--stdio, --telnet or --door32) changes two defaults, the charset to
// automatic and the idle limit to caller_idle_seconds; an explicit --charset or --idle overrides
// them, as in the row with utf8 and 60. --telnet sets stdio as well, while --door32 leaves it
// false. A spool directory is no way in, so it leaves both defaults alone.
const OptionsCase options_cases[] = {
    {"the local terminal as ever", {}, Charset::utf8, false, false, no_idle_limit, "", ""},
    {"a charset for the local terminal",
     {"--charset=cp437"},
     Charset::cp437,
     false,
     false,
     no_idle_limit,
     "",
     ""},
    {"standard input and output ask the charset and an idle limit",
     {"--stdio"},
     Charset::automatic,
     true,
     false,
     caller_idle_seconds,
     "",
     ""},
    {"telnet is standard input and output too",
     {"--telnet"},
     Charset::automatic,
     true,
     true,
     caller_idle_seconds,
     "",
     ""},
    {"a drop file serves a caller",
     {"--door32=/bbs/node3/door32.sys"},
     Charset::automatic,
     false,
     false,
     caller_idle_seconds,
     "/bbs/node3/door32.sys",
     ""},
    {"given values win over the caller defaults",
     {"--telnet", "--charset", "utf8", "--idle=60", "--spool", "/var/spool/appform"},
     Charset::utf8,
     true,
     true,
     60,
     "",
     "/var/spool/appform"},
    {"a spool alone keeps the local terminal",
     {"--spool=out"},
     Charset::utf8,
     false,
     false,
     no_idle_limit,
     "",
     "out"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineOptions, ::testing::ValuesIn(options_cases),
                         case_name<OptionsCase>);

// An rlogin line is a caller's on standard I/O, without telnet.
TEST(CommandLine, RloginServesACallerOnStandardIo) {
    Parsed parsed;
    parse({"--rlogin", "--spool=/var/lib/appform"}, parsed);
    ASSERT_EQ(parsed.command.action, CommandAction::run_form);
    const CallerOptions options = caller_options(parsed.command);
    EXPECT_TRUE(options.rlogin);
    EXPECT_TRUE(options.stdio);
    EXPECT_FALSE(options.telnet);
    EXPECT_EQ(options.charset, Charset::automatic);
    EXPECT_EQ(options.idle_seconds, caller_idle_seconds);
}

TEST(CommandLine, ATerminalTypeGoesToTheCallersSettings) {
    // Exactly the capacity, to show that the limit itself is accepted; the refusal table has the
    // type that is too long, with 41 characters.
    const std::string longest(terminal_type_capacity, 'x');
    for (const std::string& type :
         {std::string("xterm-256color"), std::string("rxvt-unicode.2+"), longest}) {
        // A new Parsed each time round, since parse appends to argv.
        Parsed parsed;
        parse({"--stdio", "--terminal-type=" + type}, parsed);
        ASSERT_EQ(parsed.command.action, CommandAction::run_form) << type;
        const CallerOptions options = caller_options(parsed.command);
        // Has to stop the test on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(options.terminal_type, nullptr);
        EXPECT_EQ(std::string(options.terminal_type), type);
    }
    Parsed without;
    parse({"--stdio"}, without);
    // Null says that no type was given, which keeps this apart from an empty type, refused when
    // the line is parsed.
    EXPECT_EQ(caller_options(without.command).terminal_type, nullptr);
}

TEST(CommandLine, ADoorWaitsThirtySecondsUnlessToldOtherwise) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--door32=d.sys"}, 30},
        {{"--door32=d.sys", "--door-wait=0"}, 0},
        {{"--door32=d.sys", "--door-wait", "3600"}, 3600},
    };
    for (const auto& [arguments, seconds] : cases) {
        Parsed parsed;
        parse(arguments, parsed);
        ASSERT_EQ(parsed.command.action, CommandAction::run_form) << arguments.back();
        EXPECT_EQ(caller_options(parsed.command).door_wait_seconds, seconds) << arguments.back();
    }
}

TEST(CommandLine, ReadTakesTheWordsAfterItsOptionsAsPaths) {
    Parsed parsed;
    parse({"--read", "--json", "/var/lib/appform", "APPLI.TXT"}, parsed);
    ASSERT_EQ(parsed.command.action, CommandAction::read_applications);
    EXPECT_TRUE(parsed.command.json);
    ASSERT_EQ(parsed.command.read_count, 2);
    EXPECT_STREQ(parsed.command.read_paths[0], "/var/lib/appform");
    EXPECT_STREQ(parsed.command.read_paths[1], "APPLI.TXT");
}

TEST(CommandLine, BalancersAreKeptAsAddresses) {
    Parsed parsed;
    parse({"--telnet", "--proxy-protocol=10.0.0.1,2001:db8::5,::ffff:192.0.2.9"}, parsed);
    ASSERT_EQ(parsed.command.action, CommandAction::run_form)
        << std::string(parsed.command.message.bytes, parsed.command.message.length);
    const BalancerList& balancers = caller_options(parsed.command).balancers;
    ASSERT_EQ(balancers.count, 3);
    // The first number is the length in bytes, 4 for IPv4 and 16 for IPv6, followed by the address
    // in network order. In 2001:db8::5 the :: and the high byte of the last group make the eleven
    // zeros before the 5.
    const NetworkAddress ten = {4, {10, 0, 0, 1}};
    const NetworkAddress six = {16, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
    const NetworkAddress mapped = {4, {192, 0, 2, 9}};  // an IPv4 peer of a dual-stack socket
    for (const NetworkAddress& address : {ten, six, mapped})
        EXPECT_TRUE(is_balancer(balancers, address));
    EXPECT_FALSE(is_balancer(balancers, NetworkAddress{4, {10, 0, 0, 2}}));
    EXPECT_FALSE(is_balancer(balancers, NetworkAddress{16, {10, 0, 0, 1}}));
}

TEST(CommandLine, AVeryLongWordIsCutButTheMessageEndsWhole) {
    std::string word(500, 'w');
    char name[] = "appform";
    char* argv[] = {name, word.data(), nullptr};
    const CommandLine command = parse_command_line(2, argv);
    const std::string message(command.message.bytes, command.message.length);
    EXPECT_EQ(command.action, CommandAction::refuse);
    // A search backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("appform: unexpected argument 'www", 0), 0u);
    // The tail is 24 characters: the closing quote, a newline, the hint of 21 and its newline. It
    // has to survive whole however much of the word is cut.
    EXPECT_EQ(message.substr(message.size() - 24), "'\nTry 'appform --help'.\n");
}

}  // namespace
