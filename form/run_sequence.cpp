#include "form/run_sequence.h"

#include <cstring>

#include "form/application_file.h"
#include "form/check_sites.h"
#include "screens/form_screens.h"

namespace {

void tell_why_there_is_no_run(Host host, ConsoleStart start, int error_number) {
    if (start == ConsoleStart::no_terminal) {
        host.operations->write_standard_error(host.context, no_terminal_message,
                                              sizeof no_terminal_message - 1);
        return;
    }
    FixedString<255> message;
    append_bytes(message.slot(), terminal_refused_message, sizeof terminal_refused_message - 1);
    const char* reason = host.operations->error_text(host.context, error_number);
    append_bytes(message.slot(), reason, std::strlen(reason));
    // The line ends whole even when the system's text is long.
    if (message.length == message.capacity()) --message.length;
    append_bytes(message.slot(), "\n", 1);
    host.operations->write_standard_error(host.context, message.bytes, message.length);
}

}  // namespace

bool collect_answers(FormRun& run, RunEnding* ending) {
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        run.console.host.operations->field_reached(run.console.host.context, entry);
        place_cursor(run.console, field.column, field.row);
        const ReadOutcome outcome =
            read_answer(run.console, field.max_length, field.answer(run.answers));
        if (outcome != ReadOutcome::completed) {
            *ending = normal_ending(break_exit_status);
            return false;
        }
        if (!check_io(run.io, read_check_site(entry), ending)) return false;
    }
    return true;
}

uint8_t run_form_on(Host host, FormRun& run) {
    // The run's own state starts at zero; the console's is set up whole by
    // start_console. The console is not zeroed here: its 48 KiB output
    // buffer, mostly never used, would otherwise be touched, and so kept in
    // memory, by every run.
    run.io = {};
    run.answers = {};
    run.application_file = {};
    start_program(host, run.io);
    const ConsoleStart start = start_console(run.console, host);
    if (start != ConsoleStart::ready) {
        tell_why_there_is_no_run(host, start, run.console.start_error);
        run.console.host = host;
        return end_run(run.console, false, normal_ending(no_terminal_exit_status));
    }
    clear_screen(run.console);
    paint_form_screen(run.console);
    RunEnding ending = normal_ending(complete_exit_status);
    if (collect_answers(run, &ending) &&
        write_application_file(host, run.io, run.answers, run.application_file, &ending)) {
        // The closing screen is in view before the file is closed.
        clear_screen(run.console);
        paint_closing_screen(run.console);
        close_text_file(host, run.io, run.application_file);
        check_io(run.io, close_check_site, &ending);
    }
    return end_run(run.console, true, ending);
}
