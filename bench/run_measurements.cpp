// Measures a whole scripted run (25 answers of 3 to 5 characters):
//   - the bytes of each paint beside its bound (bench/paint_bound.h);
//   - the real program on a pseudo-terminal: all bytes sent, the time from
//     the start to the painted form, the peak resident memory;
//   - the instructions of the whole run, under callgrind, when valgrind is there.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/paint_bound.h"
#include "form/run_sequence.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/support/memory_host.h"

namespace {

std::string answer_for(int entry) {
    return std::string("abcde").substr(0, 3 + entry % 3);
}

// The local run's writes: the form with the blanks under it, then per
// field its cursor move and the echo, then the closing screen and the
// cursor, each beside its bound (see paint_bound.h: the local terminal is
// never erased whole, and erases runs of blanks in colour).
void measure_paints() {
    using namespace paint_bound;
    auto memory = std::make_unique<MemoryHost>();
    auto run = std::make_unique<FormRun>();
    std::string keys;
    for (int entry = 1; entry <= form_field_count; ++entry)
        keys += answer_for(entry) + "\r";
    type_keys(*memory, keys);
    run_form_on(memory_host(*memory), *run);
    const std::size_t* sizes = memory->terminal_write_sizes;
    const int writes = memory->terminal_writes;
    const std::size_t form_paint = sizes[0];
    const std::size_t closing_paint = sizes[writes - 2] + sizes[writes - 1];

    auto form_only = std::make_unique<MemoryHost>();
    auto form_run = std::make_unique<FormRun>();
    run_form_on(memory_host(*form_only), *form_run);  // the terminal is gone at the first field
    auto answered = std::make_unique<MemoryHost>();
    auto answered_run = std::make_unique<FormRun>();
    type_keys(*answered, keys.substr(0, keys.size() - 1));
    run_form_on(memory_host(*answered), *answered_run);
    const FormField& first = form_fields[0];
    const std::size_t form_bound =
        bytes_between(nullptr, form_run->console.screen, TerminalCharset::utf8, Erase::runs,
                      first.column, first.row);
    const std::size_t closing_bound =
        bytes_between(&answered_run->console.screen, run->console.screen, TerminalCharset::utf8,
                      Erase::runs, 20, 20);
    std::printf("form paint over an unknown 80x25 terminal: %zu bytes; bound %zu; ratio %.3f\n",
                form_paint, form_bound,
                static_cast<double>(form_paint) / static_cast<double>(form_bound));
    std::printf("closing paint over the form: %zu bytes; bound %zu; ratio %.3f\n", closing_paint,
                closing_bound,
                static_cast<double>(closing_paint) / static_cast<double>(closing_bound));
    std::printf("in-memory run: %zu bytes in %d writes\n", memory->terminal_output_length, writes);
}

bool form_painted(const PtySession& session) {
    return session.screen().cursor_column() == 11 && session.screen().cursor_row() == 6 &&
           session.screen().text(22, 1, 1) != " ";
}

// The time from the start to the painted form, best of a number of runs.
double best_time_to_form(const SessionOptions& options, std::string* output) {
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        PtySession session(options);
        session.wait_until([&] { return form_painted(session); }, std::chrono::seconds(10));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (ms < best) best = ms;
        if (output != nullptr) *output = session.output();
        session.send("\x03");
        session.wait_for_end();
    }
    return best;
}

// Types the answers as a person would: each field once its cursor is there.
ProcessEnd scripted_run(SessionOptions options, std::size_t* bytes, double* form_ms) {
    const auto start = std::chrono::steady_clock::now();
    PtySession session(std::move(options));
    session.wait_until(
        [&] {
            return session.screen().cursor_column() == 11 && session.screen().cursor_row() == 6 &&
                   session.screen().text(22, 1, 1) != " ";
        },
        std::chrono::seconds(60));
    *form_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        session.wait_until(
            [&] {
                return session.screen().cursor_column() == field.column &&
                       session.screen().cursor_row() == field.row;
            },
            std::chrono::seconds(60));
        session.send(answer_for(entry) + "\r");
    }
    const ProcessEnd end = session.wait_for_end(std::chrono::seconds(60));
    *bytes = session.output().size();
    return end;
}

void measure_real_program() {
    std::size_t bytes = 0;
    double form_ms = 0;
    const ProcessEnd end = scripted_run({}, &bytes, &form_ms);
    std::printf("pseudo-terminal run: %zu bytes to the terminal (target 6000), exit status %d\n",
                bytes, end.status);
    std::string recorded;
    const double appform_ms = best_time_to_form({}, &recorded);
    // The same bytes from a program that does nothing else: what the
    // pseudo-terminal, the start of a process and the emulator cost.
    char path[] = "/tmp/appform-recorded-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, recorded.data(), recorded.size()) < 0) std::printf("could not record\n");
        close(fd);
    }
    SessionOptions replay;
    replay.program = REPLAY_PATH;
    replay.arguments = {path};
    const double floor_ms = best_time_to_form(replay, nullptr);
    unlink(path);
    std::printf(
        "start to painted form: %.2f ms, best of 20 (target 0.7 ms); the same bytes from "
        "a program that only writes them: %.2f ms; appform's own share: %.2f ms\n",
        appform_ms, floor_ms, appform_ms - floor_ms);
    std::printf("peak resident memory: %.2f MiB (target 1.6 MiB)\n",
                static_cast<double>(end.peak_resident_kib) / 1024.0);
}

void measure_instructions() {
    if (access("/usr/bin/valgrind", X_OK) != 0) {
        std::printf("instructions: valgrind not installed\n");
        return;
    }
    char log_pattern[] = "/tmp/appform-callgrind-XXXXXX";
    const int fd = mkstemp(log_pattern);
    if (fd >= 0) close(fd);
    SessionOptions options;
    options.program = "/usr/bin/valgrind";
    options.arguments = {"--tool=callgrind", "--callgrind-out-file=/dev/null",
                         std::string("--log-file=") + log_pattern, APPFORM_PATH};
    std::size_t bytes = 0;
    double form_ms = 0;
    scripted_run(options, &bytes, &form_ms);
    std::ifstream log(log_pattern);
    std::string line;
    while (std::getline(log, line)) {
        const std::size_t at = line.find("Collected : ");
        if (at != std::string::npos) {
            std::printf("instructions: %s (target 2.3 million)\n", line.substr(at + 12).c_str());
        }
    }
    unlink(log_pattern);
}

}  // namespace

int main() {
    measure_paints();
    measure_real_program();
    measure_instructions();
    return 0;
}
