#include "console/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    CommandAction action;
    const char* message;  // for a refusal
};

class CommandLineTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTable, ReadsTheArguments) {
    const CommandCase& c = GetParam();
    std::vector<std::string> words = {"appform"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const CommandLine command = parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(std::string(command.message.bytes, command.message.length), c.message);
    // The arguments are read, never reordered.
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(argv[i], words[i].data());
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
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(command_cases),
                         case_name<CommandCase>);

TEST(CommandLine, AVeryLongWordIsCutButTheMessageEndsWhole) {
    std::string word(500, 'w');
    char name[] = "appform";
    char* argv[] = {name, word.data(), nullptr};
    const CommandLine command = parse_command_line(2, argv);
    const std::string message(command.message.bytes, command.message.length);
    EXPECT_EQ(command.action, CommandAction::refuse);
    EXPECT_EQ(message.rfind("appform: unexpected argument 'www", 0), 0u);
    EXPECT_EQ(message.substr(message.size() - 24), "'\nTry 'appform --help'.\n");
}

}  // namespace
