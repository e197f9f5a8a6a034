#include "form/run_on_posix.h"

#include <cstdlib>
#include <cstring>

#include "console/command_line.h"
#include "console/host.h"
#include "form/run_sequence.h"

namespace {
// The run's state lives for the whole process: in static storage, never
// on the heap, and without a guard for a function's static.
FormRun the_run;

[[noreturn]] void answer_and_end(const char* text, uint8_t status) {
    const Host host = posix_host();
    host.operations->write_standard_output(host.context, text, std::strlen(text));
    std::_Exit(status);
}

}  // namespace

void run_program(int argc, char* const* argv) {
    const CommandLine command = parse_command_line(argc, argv);
    if (command.action == CommandAction::show_help) answer_and_end(usage_text(), 0);
    if (command.action == CommandAction::show_version) answer_and_end(version_text(), 0);
    if (command.action == CommandAction::refuse) {
        const Host host = posix_host();
        host.operations->write_standard_error(host.context, command.message.bytes,
                                              command.message.length);
        std::_Exit(command_line_exit_status);
    }
    const uint8_t status = run_form_on(posix_host(), the_run);
    std::_Exit(status);  // the host has ended the process already
}
