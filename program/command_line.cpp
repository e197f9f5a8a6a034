#include "program/command_line.h"

#include <getopt.h>

#include <cstring>

namespace {

enum OptionCode : int {
    option_charset = 256,
    option_stdio,
    option_telnet,
    option_rlogin,
    option_door32,
    option_spool,
    option_idle,
    option_terminal_type,
    option_proxy_protocol,
    option_door_wait,
    option_read,
    option_json,
};

constexpr struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"charset", required_argument, nullptr, option_charset},
    {"stdio", no_argument, nullptr, option_stdio},
    {"telnet", no_argument, nullptr, option_telnet},
    {"rlogin", no_argument, nullptr, option_rlogin},
    {"door32", required_argument, nullptr, option_door32},
    {"spool", required_argument, nullptr, option_spool},
    {"idle", required_argument, nullptr, option_idle},
    {"terminal-type", required_argument, nullptr, option_terminal_type},
    {"proxy-protocol", required_argument, nullptr, option_proxy_protocol},
    {"door-wait", required_argument, nullptr, option_door_wait},
    {"read", no_argument, nullptr, option_read},
    {"json", no_argument, nullptr, option_json},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first argument that is no option, never reorder argv;
// ":": a missing value is told apart from an unknown option.
constexpr char short_options[] = "+:hV";

// Every way a caller comes by, for the options that only a caller's line
// takes.
constexpr char only_a_callers_line[] =
    "only a caller's line (--stdio, --telnet, --rlogin, --door32) takes";

CommandLine refusal(const char* what, const char* argument, std::size_t argument_length) {
    CommandLine result{};
    result.action = CommandAction::refuse;
    MessageText& text = result.message;
    append_bytes(text.slot(), "appform: ", 9);
    append_bytes(text.slot(), what, std::strlen(what));
    append_bytes(text.slot(), " '", 2);
    // Room is kept for the closing quote and the hint, however long the argument.
    const std::size_t room = static_cast<std::size_t>(text.capacity() - text.length - 30);
    append_bytes(text.slot(), argument, argument_length < room ? argument_length : room);
    constexpr char hint[] = "'\nTry 'appform --help'.\n";
    append_bytes(text.slot(), hint, sizeof hint - 1);
    return result;
}

CommandLine refusal(const char* what, const char* argument) {
    return refusal(what, argument, std::strlen(argument));
}

bool read_charset(const char* value, Charset* charset) {
    if (std::strcmp(value, "utf8") == 0) {
        *charset = Charset::utf8;
    } else if (std::strcmp(value, "cp437") == 0) {
        *charset = Charset::cp437;
    } else if (std::strcmp(value, "auto") == 0) {
        *charset = Charset::automatic;
    } else {
        // Matching is exact and case-sensitive, and on failure the charset is left untouched.
        return false;
    }
    return true;
}

// Whole seconds, least to most.
bool read_seconds(const char* value, int* seconds, int least = 1, int most = 86400) {
    if (*value == '\0') return false;
    long number = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + (*c - '0');
        if (number > most) return false;
    }
    if (number < least) return false;
    *seconds = static_cast<int>(number);
    return true;
}

bool read_path(const char* value, PathOption* path) {
    const std::size_t length = std::strlen(value);
    // A length equal to path_capacity is refused too, so an accepted path fits a buffer of that
    // size with its terminator.
    if (length == 0 || length >= path_capacity) return false;
    *path = {true, value};
    return true;
}

// A terminal type as terminfo names them: letters, digits and "-._+".
bool read_terminal_type(const char* value, const char** type) {
    const std::size_t length = std::strlen(value);
    if (length == 0 || length > terminal_type_capacity) return false;
    for (const char* c = value; *c != '\0'; ++c) {
        const bool letter_or_digit =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        // strchr would also find the terminating zero, but the loop ends before *c can be one.
        if (!letter_or_digit && std::strchr("-._+", *c) == nullptr) return false;
    }
    *type = value;
    return true;
}

// Balancers' addresses, IPv4 or IPv6, comma-separated, at most balancer_capacity.
bool read_balancers(const char* value, BalancerList* balancers) {
    *balancers = {};
    const char* start = value;
    for (;;) {
        const char* end = std::strchr(start, ',');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
        // The count is tested before the address is read, so a list that is too long is refused
        // before anything is written past the array. The count grows only after a successful read.
        if (balancers->count == balancer_capacity ||
            !read_network_address(start, length, &balancers->addresses[balancers->count])) {
            return false;
        }
        ++balancers->count;
        if (end == nullptr) return true;
        // After a trailing comma start points at the end of the string, so one more piece, of
        // length 0, goes to read_network_address.
        start = end + 1;
    }
}

// The option as the caller wrote it, for messages: "--spool" or "-x".
CommandLine refuse_option(const char* what, char* const* argv, int option) {
    const char* given = argv[optind - 1];
    if (std::strncmp(given, "--", 2) == 0) {
        const char* equals = std::strchr(given, '=');
        // An unknown option is shown whole, with any "=value" it carries.
        return refusal(what, given,
                       equals != nullptr && option != '?' ? static_cast<std::size_t>(equals - given)
                                                          : std::strlen(given));
    }
    // optopt holds the letter getopt_long stopped at, so the cluster "-hx" is reported as "-x".
    const char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
    return refusal(what, short_option, 2);
}

}  // namespace

CommandLine parse_command_line(int argc, char* const* argv) {
    CommandLine result{};
    result.action = CommandAction::run_form;
    bool charset_given = false;
    bool idle_given = false;
    bool door_wait_given = false;
    bool reading = false;
    opterr = 0;  // the messages are ours
    optind = 0;  // a fresh scan each time
    for (;;) {
        const int option = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'h':
                result.action = CommandAction::show_help;
                break;
            case 'V':
                if (result.action != CommandAction::show_help) {
                    result.action = CommandAction::show_version;
                }
                break;
            case option_charset:
                if (!read_charset(optarg, &result.charset)) {
                    return refusal("unknown charset (utf8, cp437 or auto)", optarg);
                }
                charset_given = true;
                break;
            case option_stdio:
                result.stdio = true;
                break;
            case option_telnet:
                result.stdio = result.telnet = true;
                break;
            case option_rlogin:
                result.stdio = result.rlogin = true;
                break;
            case option_door32:
                if (!read_path(optarg, &result.door32))
                    return refusal("bad drop file name", optarg);
                break;
            case option_spool:
                if (!read_path(optarg, &result.spool))
                    return refusal("bad spool directory", optarg);
                break;
            case option_idle:
                if (!read_seconds(optarg, &result.idle_seconds)) {
                    return refusal("idle time is not 1 to 86400 seconds", optarg);
                }
                idle_given = true;
                break;
            case option_door_wait:
                if (!read_seconds(optarg, &result.door_wait_seconds, 0, most_door_wait_seconds)) {
                    return refusal("door wait is not 0 to 3600 seconds", optarg);
                }
                door_wait_given = true;
                break;
            case option_read:
                reading = true;
                break;
            case option_json:
                result.json = true;
                break;
            case option_proxy_protocol:
                if (!read_balancers(optarg, &result.balancers)) {
                    return refusal("bad balancer address (IPv4 or IPv6, at most 8)", optarg);
                }
                break;
            case option_terminal_type:
                if (!read_terminal_type(optarg, &result.terminal_type)) {
                    return refusal("bad terminal type", optarg);
                }
                break;
            case ':':
                // A value given to an option that takes none ("--help=yes")
                // is an unknown option, whichever C library's getopt_long
                // calls it what.
                if (std::strchr(argv[optind - 1], '=') != nullptr) {
                    return refuse_option("unknown option", argv, '?');
                }
                return refuse_option("missing value for", argv, option);
            default:
                return refuse_option("unknown option", argv, option);
        }
    }
    if (result.json && !reading) return refusal("only --read takes", "--json");
    if (reading) {
        if (serves_caller(result) || result.spool.given || charset_given || idle_given ||
            door_wait_given || result.terminal_type != nullptr || result.balancers.count > 0) {
            return refusal("--read takes no other option but", "--json");
        }
        if (optind == argc) return refusal("--read needs a file or a directory, after", "--read");
        if (result.action == CommandAction::run_form) {
            result.action = CommandAction::read_applications;
        }
        result.read_paths = argv + optind;
        result.read_count = argc - optind;
        return result;
    }
    if (optind < argc) return refusal("unexpected argument", argv[optind]);
    // An rlogin stream carries no telnet commands: a 255 in it is a byte.
    if (result.rlogin && result.telnet) return refusal("--telnet cannot go with", "--rlogin");
    // The local terminal's type is its TERM, and it has no balancer.
    if (result.terminal_type != nullptr && !serves_caller(result)) {
        return refusal(only_a_callers_line, "--terminal-type");
    }
    if (result.balancers.count > 0 && !serves_caller(result)) {
        return refusal(only_a_callers_line, "--proxy-protocol");
    }
    // Only a board's door hands the caller back to something that redraws.
    if (door_wait_given && !result.door32.given) {
        return refusal("only a door's run (--door32) takes", "--door-wait");
    }
    if (!door_wait_given) result.door_wait_seconds = door_wait_default_seconds;
    if (!charset_given) result.charset = serves_caller(result) ? Charset::automatic : Charset::utf8;
    if (!idle_given)
        result.idle_seconds = serves_caller(result) ? caller_idle_seconds : no_idle_limit;
    return result;
}

// Compares values, not what was typed: "--charset=utf8" alone still counts, while "--idle=60" or a
// spool directory does not. Terminal type and balancers need no test, as the parser refuses them
// without a caller.
bool runs_as_ever(const CommandLine& command) {
    return !serves_caller(command) && !command.spool.given && command.charset == Charset::utf8 &&
           command.idle_seconds == no_idle_limit;
}

CallerOptions caller_options(const CommandLine& command) {
    return {command.stdio,
            command.telnet,
            command.rlogin,
            command.charset,
            command.idle_seconds,
            command.door32.given ? command.door32.text : nullptr,
            command.spool.given ? command.spool.text : nullptr,
            command.terminal_type,
            command.balancers,
            command.door_wait_seconds};
}

const char* usage_text() {
    return "Usage: appform [OPTION]...\n"
           "Paints the membership application form, asks its 25 answers and writes\n"
           "them to APPLI.TXT in the current directory.\n"
           "\n"
           "  --charset=utf8|cp437|auto  what the terminal speaks (default: utf8 on the\n"
           "                             local terminal, auto for a caller)\n"
           "  --stdio                    the terminal is standard input and output\n"
           "  --telnet                   ... and a telnet connection (implies --stdio)\n"
           "  --rlogin                   ... or a door server's rlogin connection\n"
           "  --door32=FILE              a board's DOOR32.SYS decides the terminal\n"
           "  --spool=DIR                each application as a new file in DIR\n"
           "  --idle=SECONDS             no key for that long ends the run (default:\n"
           "                             none locally, 300 for a caller)\n"
           "  --terminal-type=NAME       the caller's terminal, where the line does not\n"
           "                             say (a telnet client's own type wins)\n"
           "  --proxy-protocol=ADDRESS[,ADDRESS...]  a connection from one of these\n"
           "                             balancers begins with its PROXY header\n"
           "  --door-wait=SECONDS        a door waits that long at most for a key after\n"
           "                             the closing screen (default 30; 0 for none)\n"
           "  --read FILE|DIR...         print the applications in FILEs and spool\n"
           "                             DIRs (a listing for a DIR), in UTF-8\n"
           "  --json                     ... as JSON Lines, one application a line\n"
           "  -h, --help                 show this help and end\n"
           "  -V, --version              show the version and end\n";
}

const char* version_text() {
    // APPFORM_VERSION must be a string literal, since the compiler joins the three pieces.
    return "appform " APPFORM_VERSION "\n";
}
