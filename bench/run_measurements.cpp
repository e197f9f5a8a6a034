// Measures a whole scripted run (25 answers of 3 to 5 characters):
//   - the bytes of each paint beside its bound (bench/paint_bound.h);
//   - the real program on a pseudo-terminal: all bytes sent, the time from
//     the start to the painted form, the peak resident memory;
//   - the instructions of the whole run, under callgrind, when valgrind is there.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/paint_bound.h"
#include "form/run_sequence.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/support/memory_host.h"

namespace {

std::string answer_for(int entry) {
    return std::string("abcde").substr(0, 3 + entry % 3);
}

// The local run's writes: the form with the blanks under it and the
// cursor, then per field its cursor move and the echo, then the closing
// screen and the cursor, each beside its bound (see paint_bound.h: the local terminal is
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
    const std::size_t closing_paint = sizes[writes - 1];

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

struct StartFigures {
    std::vector<double> form_ms;  // start to painted form
    std::vector<double> cpu_us;
    std::vector<double> faults;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double lowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// One run to the painted form, then a key that ends it.
void start_once(const SessionOptions& options, StartFigures& figures, std::string* output) {
    const auto start = std::chrono::steady_clock::now();
    PtySession session(options);
    session.wait_until([&] { return form_painted(session); }, std::chrono::seconds(10));
    figures.form_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (output != nullptr) *output = session.output();
    session.send("\x03");
    const ProcessEnd end = session.wait_for_end();
    figures.cpu_us.push_back(static_cast<double>(end.cpu_us));
    figures.faults.push_back(static_cast<double>(end.minor_faults));
}

// Types the answers as a person would: each field once its cursor is there.
ProcessEnd scripted_run(SessionOptions options, std::size_t* bytes, double* form_ms) {
    const auto start = std::chrono::steady_clock::now();
    PtySession session(std::move(options));
    session.wait_until([&] { return form_painted(session); }, std::chrono::seconds(60));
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
    // The same bytes from a program that does nothing else: what the
    // pseudo-terminal, the start of a process and the emulator cost. The
    // two run in turn, so that the machine's load falls on both alike.
    std::string recorded;
    StartFigures first;
    start_once({}, first, &recorded);
    char path[] = "/tmp/appform-recorded-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, recorded.data(), recorded.size()) < 0) std::printf("could not record\n");
        close(fd);
    }
    SessionOptions replay;
    replay.program = REPLAY_PATH;
    replay.arguments = {path};
    SessionOptions program;
    if (const char* other = std::getenv("APPFORM_PROGRAM")) program.program = other;
    StartFigures appform, floor;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        start_once(program, appform, nullptr);
        start_once(replay, floor, nullptr);
    }
    unlink(path);
    std::printf(
        "start to painted form, %d runs of each in turn: appform median %.3f ms (best "
        "%.3f); replay of its bytes median %.3f ms (best %.3f); ratio of medians %.3f\n",
        rounds, median(appform.form_ms), lowest(appform.form_ms), median(floor.form_ms),
        lowest(floor.form_ms), median(appform.form_ms) / median(floor.form_ms));
    std::printf(
        "whole process, CPU (user and system) median: appform %.0f us, replay %.0f us; "
        "minor page faults median: appform %.0f, replay %.0f\n",
        median(appform.cpu_us), median(floor.cpu_us), median(appform.faults), median(floor.faults));
    std::printf("peak resident memory: %.2f MiB (target 1.6 MiB)\n",
                static_cast<double>(end.peak_resident_kib) / 1024.0);
}

// A caller's start on a socket, with no emulator in the way: from the fork
// to the last byte of the form read, for appform --stdio and for the
// replay of the same bytes, in turn.
double socket_start_ms(std::vector<std::string> words, std::size_t form_bytes, std::string* got) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        char term[] = "TERM=dumb";
        char* envp[] = {term, nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(pair[1]);
    std::string received;
    char buffer[8192];
    while (form_bytes == 0 || received.size() < form_bytes) {
        // Not knowing the length yet, what comes before a quiet spell.
        pollfd readable = {pair[0], POLLIN, 0};
        if (form_bytes == 0 && poll(&readable, 1, 300) <= 0) break;
        const ssize_t count = read(pair[0], buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(pair[0]);  // the line closes: the run ends
    waitpid(child, nullptr, 0);
    if (got != nullptr) *got = received;
    return ms;
}

void measure_socket_start() {
    const char* other = std::getenv("APPFORM_PROGRAM");
    const std::string program = other != nullptr ? other : APPFORM_PATH;
    const std::vector<std::string> words = {program, "--stdio", "--charset=utf8", "--idle=60"};
    std::string recorded;
    socket_start_ms(words, 0, &recorded);
    const std::size_t form_bytes = recorded.size();
    char path[] = "/tmp/appform-socket-form-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, recorded.data(), recorded.size()) < 0) return;
    close(fd);
    std::vector<double> appform, floor;
    // Each round's two runs side by side: the ratio of a pair is what the
    // machine's moment does to both alike.
    std::vector<double> ratios;
    constexpr int rounds = 1000;
    for (int round = 0; round < rounds; ++round) {
        appform.push_back(socket_start_ms(words, form_bytes, nullptr));
        floor.push_back(socket_start_ms({REPLAY_PATH, path, "-"}, form_bytes, nullptr));
        ratios.push_back(appform.back() / floor.back());
    }
    unlink(path);
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "a caller's start on a socket (%zu bytes of form), %d runs of each in turn: "
        "appform median %.3f ms, replay %.3f ms; ratio of medians %.3f; ratio of each pair: "
        "median %.3f, quartiles %.3f-%.3f\n",
        form_bytes, rounds, median(appform), median(floor), median(appform) / median(floor),
        ratios[rounds / 2], ratios[rounds / 4], ratios[3 * rounds / 4]);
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
    measure_socket_start();
    measure_instructions();
    return 0;
}
