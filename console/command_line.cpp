#include "console/command_line.h"

#include <getopt.h>

#include <cstring>

namespace {

constexpr struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first argument that is no option, never reorder argv.
constexpr char short_options[] = "+hV";

CommandLine refusal(const char* what, const char* argument, std::size_t argument_length) {
    CommandLine result{CommandAction::refuse, {}};
    FixedString<200>& text = result.message;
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

}  // namespace

CommandLine parse_command_line(int argc, char* const* argv) {
    CommandLine result{CommandAction::run_form, {}};
    opterr = 0;  // the messages are ours
    optind = 0;  // a fresh scan each time
    for (;;) {
        const int option = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (option == -1) break;
        if (option == 'h') {
            result.action = CommandAction::show_help;
        } else if (option == 'V') {
            if (result.action != CommandAction::show_help)
                result.action = CommandAction::show_version;
        } else {
            // A long option is named as given; a short one by its letter,
            // which may share its word with others ("-hx").
            const char* given = argv[optind - 1];
            if (std::strncmp(given, "--", 2) == 0) {
                return refusal("unknown option", given, std::strlen(given));
            }
            const char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
            return refusal("unknown option", short_option, 2);
        }
    }
    if (optind < argc) {
        return refusal("unexpected argument", argv[optind], std::strlen(argv[optind]));
    }
    return result;
}

const char* usage_text() {
    return "Usage: appform [OPTION]\n"
           "Paints the membership application form, asks its 25 answers and writes\n"
           "them to APPLI.TXT in the current directory.\n"
           "\n"
           "  -h, --help     show this help and end\n"
           "  -V, --version  show the version and end\n";
}

const char* version_text() {
    return "appform " APPFORM_VERSION "\n";
}
