/*
 * Brackets a program run: start_program clears the pending code, check_io turns a nonzero one into
 * a RunEnding, and end_run carries that ending out.
 */
#include "console/run_end.h"

void start_program(Host host, IoState& io) {
    io.pending_io_code = 0;
    host.operations->start_process(host.context);
}

bool check_io(const IoState& io, ErrorLocation location, RunEnding* ending) {
    // Success leaves *ending untouched, so read it only after false. A code of 258 gives exit
    // status 2, its low byte.
    if (io.pending_io_code == 0) return true;
    *ending = {static_cast<uint8_t>(io.pending_io_code & 0xFF), true, io.pending_io_code, location};
    return false;
}

uint8_t end_run(Console& console, bool console_started, RunEnding ending) {
    const Host host = console.host;
    // A console that never started skips the closing and restoring, but its report and exit still
    // follow.
    if (console_started) {
        // A run already broken off has shown its "^C"; nothing more is due.
        const bool already_broken = !ending.report_due && ending.exit_status == break_exit_status;
        if (close_console_output(console, !already_broken)) {
            ending = normal_ending(break_exit_status);
        }
        host.operations->restore_terminal(host.context);
    }
    if (ending.report_due) {
        const RunTimeErrorReport report = format_run_time_error(ending.code, ending.location);
        host.operations->write_standard_output(host.context, report.text, report.length);
    }
    host.operations->exit_process(host.context, ending.exit_status);
    return ending.exit_status;
}
