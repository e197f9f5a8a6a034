// Measures a whole scripted run (25 answers of 3 to 5 characters):
//   - the bytes of each paint beside a lower bound: the UTF-8 bytes of
//     every visible cell, one shortest SGR for each colour change in reading
//     order and one shortest cursor move for each skipped gap;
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

#include "console/cp437.h"
#include "form/run_sequence.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/support/memory_host.h"

namespace {

std::string answer_for(int entry) {
    return std::string("abcde").substr(0, 3 + entry % 3);
}

int digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// The lower bound of the bytes that show the drawn rows of a screen over
// a blank one, starting with the pen in the blank's colours and the cursor
// somewhere else.
std::size_t paint_lower_bound(const ScreenBuffer& screen, int drawn_rows) {
    std::size_t bytes = 0;
    int pen = 0x07;
    int last_row = 0, last_column = 0;  // the cell after the last one sent
    for (int row = 1; row <= drawn_rows; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell cell = screen.cells[cell_index(column, row)];
            if (cell.character == ' ') continue;
            if (row != last_row || column != last_column) {
                if (row == last_row) {
                    const int gap = column - last_column;
                    bytes += gap == 1 ? 3 : 3 + static_cast<std::size_t>(digits(gap));
                } else {
                    bytes += column == 1
                                 ? 3 + static_cast<std::size_t>(digits(row))
                                 : 4 + static_cast<std::size_t>(digits(row) + digits(column));
                }
            }
            if (cell.attribute != pen) {
                bytes += 5;  // ESC [ 9 x m: the foreground alone changes
                pen = cell.attribute;
            }
            bytes += cp437_glyph(cell.character).length;
            last_row = row;
            last_column = column + 1;
        }
    }
    return bytes;
}

void measure_paints() {
    auto memory = std::make_unique<MemoryHost>();
    auto run = std::make_unique<FormRun>();
    for (int entry = 1; entry <= form_field_count; ++entry)
        type_keys(*memory, answer_for(entry) + "\r");
    run_form_on(memory_host(*memory), *run);
    // The writes in order: the clear, the form, then per field its cursor
    // move and the echo; at the end the clear, the closing screen, the cursor.
    const std::size_t* sizes = memory->terminal_write_sizes;
    const int writes = memory->terminal_writes;
    const std::size_t form_paint = sizes[1];
    const std::size_t closing_clear = sizes[writes - 3];
    const std::size_t closing_paint = sizes[writes - 2];

    // The lower bounds, from the screens themselves.
    auto screens = std::make_unique<MemoryHost>();
    auto painted = std::make_unique<FormRun>();
    type_keys(*screens, "");
    run_form_on(memory_host(*screens), *painted);
    const std::size_t closing_bound = paint_lower_bound(painted->console.screen, 19);
    auto form_only = std::make_unique<MemoryHost>();
    auto form_run = std::make_unique<FormRun>();
    run_form_on(memory_host(*form_only), *form_run);  // the terminal is gone at the first field
    const std::size_t form_bound = paint_lower_bound(form_run->console.screen, 22);

    std::printf("first clear: %zu bytes\n", sizes[0]);
    std::printf("form paint: %zu bytes; lower bound %zu; ratio %.3f (target 1.25)\n", form_paint,
                form_bound, static_cast<double>(form_paint) / static_cast<double>(form_bound));
    std::printf("second clear: %zu bytes\n", closing_clear);
    std::printf("closing paint: %zu bytes; lower bound %zu; ratio %.3f (target 1.25)\n",
                closing_paint, closing_bound,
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
