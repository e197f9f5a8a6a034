#include <cstdlib>
#include <cstring>

#include "console/command_line.h"
#include "form/form_run.h"

namespace {
// The run's state lives for the whole process: in static storage, never
// on the heap, and without a guard for a function's static.
FormRun the_run;

[[noreturn]] void answer_and_end(void (*HostOperations::*stream)(void*, const char*, std::size_t),
                                 const char* text, std::size_t length, uint8_t status) {
    const Host host = posix_host();
    (host.operations->*stream)(host.context, text, length);
    std::_Exit(status);
}
}  // namespace

void run_form() {
    const uint8_t status = run_form_on(posix_host(), the_run);
    std::_Exit(status);  // the host has ended the process already
}

void run_program(int argc, char* const* argv) {
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandAction::run_form:
            run_form();
        case CommandAction::show_help:
            answer_and_end(&HostOperations::write_standard_output, usage_text(),
                           std::strlen(usage_text()), 0);
        case CommandAction::show_version:
            answer_and_end(&HostOperations::write_standard_output, version_text(),
                           std::strlen(version_text()), 0);
        case CommandAction::refuse:
            answer_and_end(&HostOperations::write_standard_error, command.message,
                           command.message_length, command_line_exit_status);
    }
    run_form();
}
