#include "program/run_program.h"

#include <cstdlib>
#include <cstring>

#include "caller/caller_host.h"
#include "caller/caller_setup.h"
#include "console/exit_status.h"
#include "console/host.h"
#include "form/run_sequence.h"
#include "posix/posix_host.h"
#include "program/command_line.h"
#include "program/read_command.h"

namespace {

[[noreturn]] void answer_and_end(const char* text, uint8_t status) {
    const Host host = posix_host();
    host.operations->write_standard_output(host.context, text, std::strlen(text));
    std::_Exit(status);
}

// The message for standard error, without "appform: " and its line end.
const char* refusal_reason(MessageText& message) {
    constexpr char program[] = "appform: ";
    std::size_t length = message.length;
    while (length > 0 && message.bytes[length - 1] == '\n')
        --length;
    if (length == message.capacity()) --length;
    message.bytes[length] = '\0';
    const bool named = std::strncmp(message.bytes, program, sizeof program - 1) == 0;
    return named ? message.bytes + sizeof program - 1 : message.bytes;
}

// Ends the run where the line's opening (a PROXY header, an rlogin
// preamble) did not let it begin.
void end_unless_taken(LineOpening opening, const CallerSettings& settings, const char* why) {
    switch (opening) {
        case LineOpening::taken:
            return;
        case LineOpening::refused:
            log_caller_refusal(settings, why);
            std::_Exit(no_terminal_exit_status);
        case LineOpening::probe:
            log_caller_probe(settings);
            std::_Exit(break_exit_status);  // as any other line closed before a byte
    }
}

}  // namespace

void run_program(int argc, char* const* argv) {
    const CommandLine command = parse_command_line(argc, argv);
    if (command.action == CommandAction::show_help) answer_and_end(usage_text(), 0);
    if (command.action == CommandAction::show_version) answer_and_end(version_text(), 0);
    if (command.action == CommandAction::read_applications) {
        std::_Exit(read_applications(posix_reader_host(), command.read_paths, command.read_count,
                                     command.json));
    }
    if (command.action == CommandAction::refuse) {
        const Host host = posix_host();
        host.operations->write_standard_error(host.context, command.message.bytes,
                                              command.message.length);
        std::_Exit(command_line_exit_status);
    }
    if (runs_as_ever(command)) {
        std::_Exit(run_form_on(posix_host(), run_state()));  // the host has ended it already
    }
    CallerSettings settings{};
    MessageText message;
    const CallerSystem system = posix_caller_system();
    if (!prepare_caller(caller_options(command), system, &settings, &message)) {
        const Host host = posix_host();
        host.operations->write_standard_error(host.context, message.bytes, message.length);
        log_caller_refusal(settings, refusal_reason(message));
        std::_Exit(command_line_exit_status);
    }
    if (!settings.ansi) {
        refuse_caller(settings);
        log_caller_refusal(settings, "an ASCII-only terminal");
        std::_Exit(no_terminal_exit_status);
    }
    const char* why = nullptr;
    const LineOpening header = take_proxy_header(system, &settings, &why);
    end_unless_taken(header, settings, why);
    const LineOpening preamble = take_rlogin_preamble(system, &settings, &why);
    end_unless_taken(preamble, settings, why);
    std::_Exit(run_form_on(caller_host(settings), run_state()));
}
