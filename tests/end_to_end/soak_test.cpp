// Hundreds of runs of the real program on pseudo-terminals with random
// answers (printable, UTF-8, control codes, escape fragments, pastes of
// several lines, keys typed before the start), random resizes and a random
// ending (the break key, SIGTERM, SIGHUP, SIGINT, the normal end, a file
// fault). Every run is played again on the in-memory host, whose result is
// what the real run must give: the exit status, "APPLI.TXT" and the last
// screen. After every run the terminal's modes must be as before and the
// directory must hold nothing new but "APPLI.TXT".
//
// SOAK_SEED (default 20261222) and SOAK_RUNS (default 240, over 8 shards)
// choose the runs; a failure names the seed that replays it alone.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "form/run_sequence.h"
#include "tests/end_to_end/pty_session.h"
#include "tests/end_to_end/run_checks.h"
#include "tests/support/memory_host.h"

namespace {

constexpr int shards = 8;

enum class Ending { normal, break_key, break_after_last, sigterm, sighup, sigint, file_fault };
enum class Fault {
    directory,
    read_only,
    disk_full,
    directory_removed,
    no_descriptor,
    read_only_mount
};

struct Chunk {
    std::string keys;
    bool resize_after = false;
};

struct Plan {
    std::string typed_before_start;
    std::vector<Chunk> chunks;
    Ending ending = Ending::normal;
    std::size_t signal_after_chunk = 0;
    std::size_t break_position = 0;
    Fault fault = Fault::directory;
    bool earlier_file = false;
    std::string earlier_content;
};

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices) {
    return choices[random() % choices.size()];
}

std::string random_field_keys(std::mt19937& random) {
    static const std::vector<std::string> utf8 = {"\xc3\xa9", "\xc3\xbc",     "\xe2\x96\x91",
                                                  "\xc2\xbd", "\xe2\x82\xac", "\xe2\x98\xba",
                                                  "\xff",     "\xc3"};
    static const std::vector<std::string> controls = {
        "\x01", "\x04", "\x06", "\x08", "\x13", "\x1a", "\x7f", "\x0b", std::string(1, '\0')};
    static const std::vector<std::string> sequences = {
        "\x1b[A",       "\x1b[1;5C",    "\x1bOP", "\x1b[3~",       "\x1b[200~",
        "\x1b[201~",    "\x1b[I",       "\x1b[O", "\x1b[<0;10;5M", "\x1b[M !!",
        "\x1b]0;x\x07", "\x1b[97;1:3u", "\x1bx",  "\x1b(B",        "\x1bP1$r\x1b\\"};
    std::string keys;
    const int pieces = static_cast<int>(random() % 7);
    for (int i = 0; i < pieces; ++i) {
        switch (random() % 5) {
            case 0:
            case 1: {
                static const char letters[] = "abcXYZ019 .,-";
                const int length = static_cast<int>(random() % 9) + 1;
                for (int c = 0; c < length; ++c)
                    keys += letters[random() % (sizeof letters - 1)];
                break;
            }
            case 2:
                keys += pick(random, utf8);
                break;
            case 3:
                keys += pick(random, controls);
                break;
            case 4:
                keys += pick(random, sequences);
                break;
        }
    }
    return keys + (random() % 4 == 0 ? "\n" : "\r");
}

Plan make_plan(std::mt19937& random, bool may_drop_privileges, bool may_mount) {
    Plan plan;
    plan.earlier_file = random() % 2 == 0;
    plan.earlier_content =
        "earlier " + std::to_string(random()) + "\r\n" + std::string(random() % 1500, 'E');
    int answered_before = 0;
    if (random() % 5 == 0) {
        answered_before = static_cast<int>(random() % 3);
        for (int i = 0; i < answered_before; ++i)
            plan.typed_before_start += "ahead" + std::to_string(i) + "\r";
    }
    std::string all;
    for (int field = answered_before; field < 25; ++field)
        all += random_field_keys(random);
    // Cut into chunks: single keys, a few keys, pastes of several lines.
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t kind = random() % 10;
        const std::size_t length = kind < 4   ? 1 + random() % 3
                                   : kind < 8 ? 1 + random() % 20
                                              : 40 + random() % 200;
        Chunk chunk{all.substr(at, length), random() % 25 == 0};
        at += length;
        plan.chunks.push_back(chunk);
    }
    const std::vector<Ending> endings = {
        Ending::normal, Ending::break_key, Ending::break_after_last, Ending::sigterm,
        Ending::sighup, Ending::sigint,    Ending::file_fault};
    plan.ending = pick(random, endings);
    plan.signal_after_chunk = random();
    plan.break_position = random();
    std::vector<Fault> faults = {Fault::directory, Fault::disk_full, Fault::directory_removed,
                                 Fault::no_descriptor};
    if (may_drop_privileges) faults.push_back(Fault::read_only);
    if (may_mount) faults.push_back(Fault::read_only_mount);
    plan.fault = pick(random, faults);
    if (plan.ending == Ending::file_fault && plan.fault == Fault::read_only)
        plan.earlier_file = true;
    // These faults take the file's name themselves.
    if (plan.ending == Ending::file_fault &&
        (plan.fault == Fault::directory_removed || plan.fault == Fault::directory ||
         plan.fault == Fault::disk_full)) {
        plan.earlier_file = false;
    }
    return plan;
}

// For each chunk, whether the keys so far end inside a sequence or a
// character: a lone Esc, or a sequence cut in two. The real run pauses
// there until the program has taken the pause as the end of it, as a
// terminal that sends each sequence whole would leave it.
std::vector<bool> pauses_after_chunks(const Plan& plan) {
    KeyDecoder decoder = make_key_decoder({127, 3});
    std::vector<bool> pauses;
    for (const Chunk& chunk : plan.chunks) {
        for (char c : chunk.keys)
            decoder_feed(decoder, static_cast<uint8_t>(c));
        pauses.push_back(decoder_awaits_pause(decoder));
        if (pauses.back()) decoder_timeout(decoder);
    }
    return pauses;
}

bool is_signal(Ending ending) {
    return ending == Ending::sigterm || ending == Ending::sighup || ending == Ending::sigint;
}

// The run on the in-memory host: the same keys in the same order, a lone
// Esc wherever the real run pauses after one.
struct ModelRun {
    std::unique_ptr<MemoryHost> memory = std::make_unique<MemoryHost>();
    std::unique_ptr<FormRun> form = std::make_unique<FormRun>();
    uint8_t status = 0;
};

void play_in_memory(const Plan& plan, ModelRun& model) {
    MemoryHost& memory = *model.memory;
    std::string ahead = plan.typed_before_start;
    for (char& c : ahead) {
        if (c == '\r') c = '\n';  // the terminal's ordinary mode turns Enter into LF
    }
    if (!ahead.empty()) type_keys(memory, ahead);
    const std::vector<bool> pauses = pauses_after_chunks(plan);
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        type_keys(memory, plan.chunks[i].keys);
        if (pauses[i]) pause_typing(memory);
        if (plan.chunks[i].resize_after) resize_window(memory);
        if (is_signal(plan.ending) && i == plan.signal_after_chunk) {
            hang_up(memory);
            break;
        }
    }
    if (plan.earlier_file) {
        MemoryFile& file = put_file(memory, "APPLI.TXT", plan.earlier_content);
        file.read_only = plan.ending == Ending::file_fault && plan.fault == Fault::read_only;
    }
    if (plan.ending == Ending::file_fault) {
        switch (plan.fault) {
            case Fault::directory:
                memory.create_fault = 5;
                break;
            case Fault::read_only:
                break;
            case Fault::disk_full:
                memory.write_fault_request = 1;
                memory.write_fault = 101;
                break;
            case Fault::directory_removed:
                memory.create_fault = 3;
                break;
            case Fault::no_descriptor:
                memory.create_fault = 4;
                break;
            case Fault::read_only_mount:
                memory.create_fault = 150;
                break;
        }
    }
    model.status = run_form_on(memory_host(memory), *model.form);
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool can_mount_read_only() {
    const pid_t probe = fork();
    if (probe == 0) {
        _exit(unshare(CLONE_NEWNS) == 0 &&
                      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last screen the real run must leave: the model's screen, with the
// run-time error report written over it at the cursor in the terminal's
// own colours.
ScreenBuffer expected_last_screen(const ModelRun& model) {
    ScreenBuffer screen = model.form->console.screen;
    const std::string_view report = standard_output(*model.memory);
    int column = model.form->console.cursor_column;
    int row = model.form->console.cursor_row;
    for (char c : report) {
        if (c == '\r') {
            column = 1;
        } else if (c == '\n') {
            if (row < 25) ++row;
        } else {
            screen.cells[cell_index(column, row)] = {static_cast<uint8_t>(c), 0x07};
            if (column < 80) ++column;
        }
    }
    return screen;
}

// Whether the model, given the first chunks alone, gets past the last answer.
bool model_finishes(const Plan& plan, std::size_t chunks) {
    Plan prefix = plan;
    prefix.chunks.resize(chunks);
    prefix.ending = Ending::normal;
    ModelRun model;
    play_in_memory(prefix, model);
    return model.memory->creations > 0;
}

// Cuts the plan after the chunk that holds the last answer's Enter, so that
// nothing is sent to a run that has ended, and puts in its ending.
Plan settle_plan(Plan plan) {
    std::size_t low = 0, high = plan.chunks.size();
    if (model_finishes(plan, high)) {
        while (low + 1 < high) {  // the fewest chunks that finish lie in (low, high]
            const std::size_t middle = (low + high) / 2;
            if (model_finishes(plan, middle)) {
                high = middle;
            } else {
                low = middle;
            }
        }
        plan.chunks.resize(high);
    }
    plan.signal_after_chunk %= plan.chunks.size();
    if (plan.ending == Ending::break_key) {
        Chunk& chunk = plan.chunks[plan.signal_after_chunk];
        chunk.keys.insert(plan.break_position % (chunk.keys.size() + 1),
                          "\x03"
                          "after");
        plan.chunks.resize(plan.signal_after_chunk + 1);  // nothing is typed after the break
    }
    if (plan.ending == Ending::break_after_last) plan.chunks.back().keys += "junk\x03more";
    return plan;
}

// The directory as the plan wants it: the earlier file, the fault to meet.
SessionOptions prepare_run(const Plan& plan, const std::string& directory) {
    const std::string file = directory + "/APPLI.TXT";
    if (plan.earlier_file) std::ofstream(file, std::ios::binary) << plan.earlier_content;
    SessionOptions options;
    options.directory = directory;
    options.typed_before_start = plan.typed_before_start;
    if (plan.ending != Ending::file_fault) return options;
    switch (plan.fault) {
        case Fault::directory:
            mkdir(file.c_str(), 0755);
            break;
        case Fault::read_only:
            chmod(file.c_str(), 0444);
            chmod(directory.c_str(), 0777);
            options.program = program_for_anyone();
            options.in_child = run_as_nobody;
            break;
        case Fault::disk_full:
            EXPECT_EQ(symlink("/dev/full", file.c_str()), 0) << std::strerror(errno);
            break;
        case Fault::directory_removed:
            break;
        case Fault::no_descriptor:
            options.in_child = [] {
                const struct rlimit limit = {6, 6};
                setrlimit(RLIMIT_NOFILE, &limit);
            };
            break;
        case Fault::read_only_mount:
            options.in_child = [directory] {
                if (unshare(CLONE_NEWNS) != 0 ||
                    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                          nullptr) != 0 ||
                    chdir(directory.c_str()) != 0) {
                    _exit(97);
                }
            };
            break;
    }
    return options;
}

// Types the plan's keys as its chunks, with its pauses, resizes and
// ending, and waits for the end.
ProcessEnd play_for_real(PtySession& session, const Plan& plan, unsigned long seed,
                         const std::string& directory) {
    // Keys before the start are printable lines; everything else waits
    // for raw mode, which the painted form shows is set.
    session.wait_until([&] { return session.screen().cell(1, 22).character == 0xC0; });
    if (plan.ending == Ending::file_fault && plan.fault == Fault::directory_removed) {
        session.settle(std::chrono::milliseconds(100));
        rmdir(directory.c_str());
    }
    std::mt19937 sizes(static_cast<std::mt19937::result_type>(seed * 7 + 1));
    const std::vector<bool> pauses = pauses_after_chunks(plan);
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        session.send(plan.chunks[i].keys);
        if (pauses[i]) {
            // The keys must be read and the pause run out before more come.
            session.wait_until_idle(std::chrono::milliseconds(200));
        } else if (i % 8 == 0) {
            session.settle(std::chrono::milliseconds(1));
        }
        if (plan.chunks[i].resize_after) {
            // Never below 80x24, where a notice would take the screen's place.
            session.resize(24 + static_cast<int>(sizes() % 26),
                           80 + static_cast<int>(sizes() % 60));
        }
        if (is_signal(plan.ending) && i == plan.signal_after_chunk) {
            session.wait_until_idle(std::chrono::milliseconds(100));
            session.signal(plan.ending == Ending::sigterm  ? SIGTERM
                           : plan.ending == Ending::sighup ? SIGHUP
                                                           : SIGINT);
            break;
        }
    }
    // A run whose keys gave fewer than 25 answers waits on: the model ran
    // out of keys there, as a terminal hung up.
    if (!is_signal(plan.ending) && !model_finishes(plan, plan.chunks.size())) {
        session.wait_until_idle(std::chrono::milliseconds(100));
        if (!session.has_ended()) session.signal(SIGHUP);
    }
    return session.wait_for_end(std::chrono::seconds(20));
}

// The real end against the model's: status, modes, colours, last screen,
// report. "" when they agree.
std::string compare_ends(const PtySession& session, const ProcessEnd& end, const ModelRun& model) {
    const std::string& output = session.output();
    const std::string report(standard_output(*model.memory));
    if (!end.exited) return "did not exit (signal " + std::to_string(end.status) + ")";
    if (end.status != model.status) {
        return "exit status " + std::to_string(end.status) + ", the model's " +
               std::to_string(model.status);
    }
    if (!same_modes(session.modes_before(), session.modes())) return "the terminal's modes changed";
    if (output.size() < 4 || output.find("\x1b[0m", output.size() - 40) == std::string::npos) {
        return "the colours were not given back";
    }
    const std::string screen = session.screen().differences_from(expected_last_screen(model));
    if (!screen.empty()) return "last screen differs at " + screen;
    if (!report.empty() && output.find(report.substr(0, 30)) == std::string::npos) {
        return "no report " + report;
    }
    return "";
}

// "APPLI.TXT" and the rest of the directory against the model's.
std::string compare_directories(const Plan& plan, const ModelRun& model,
                                const std::string& directory,
                                const std::set<std::string>& entries_before,
                                const std::string& file_before) {
    const std::string file = directory + "/APPLI.TXT";
    const MemoryFile* modelled = find_file(*model.memory, "APPLI.TXT");
    const bool fault_kept_file =
        plan.ending == Ending::file_fault &&
        (plan.fault == Fault::directory || plan.fault == Fault::disk_full ||
         plan.fault == Fault::directory_removed || plan.fault == Fault::read_only_mount);
    if (!fault_kept_file) {
        const std::string expected =
            modelled != nullptr ? std::string(file_content(*modelled)) : std::string();
        if (read_file(file) != expected) return "APPLI.TXT differs from the model's";
    } else if (plan.fault != Fault::directory_removed && plan.fault != Fault::directory &&
               read_file(file) != file_before) {
        return "the faulty APPLI.TXT changed";
    }
    std::set<std::string> after = entries(directory);
    after.erase("APPLI.TXT");
    std::set<std::string> expected_entries = entries_before;
    expected_entries.erase("APPLI.TXT");
    return after != expected_entries ? "the directory changed" : "";
}

// With SOAK_DEBUG set: the plan and both last screens, to replay a failure.
void print_failed_run(const Plan& plan, const ModelRun& model, const std::string& real_screen) {
    std::fprintf(stderr, "ending %d fault %d model status %d\n", static_cast<int>(plan.ending),
                 static_cast<int>(plan.fault), model.status);
    std::fprintf(stderr, "typed before start: ");
    for (char c : plan.typed_before_start)
        std::fprintf(stderr, "%02x ", static_cast<uint8_t>(c));
    std::fprintf(stderr, "\n");
    for (const Chunk& chunk : plan.chunks) {
        std::fprintf(stderr, "chunk%s:", chunk.resize_after ? " (resize after)" : "");
        for (char c : chunk.keys)
            std::fprintf(stderr, " %02x", static_cast<uint8_t>(c));
        std::fprintf(stderr, "\n");
    }
    const ScreenBuffer expected = expected_last_screen(model);
    for (int row = 1; row <= 25; ++row) {
        std::string line;
        for (int column = 1; column <= 80; ++column) {
            line += static_cast<char>(expected.cells[cell_index(column, row)].character);
        }
        std::fprintf(stderr, "model %2d |%s|\n", row, line.c_str());
    }
    std::fprintf(stderr, "%s\n", real_screen.c_str());
}

// One run, real and modelled; returns "" or what went wrong.
std::string soak_once(unsigned long seed, bool may_drop_privileges, bool may_mount) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const Plan plan = settle_plan(make_plan(random, may_drop_privileges, may_mount));
    ModelRun model;
    play_in_memory(plan, model);
    // A signal is only sent while a field is still asked; once the file is
    // begun the run would end on its own in a race with the signal.
    if (is_signal(plan.ending) && model.memory->creations > 0) return "";

    const std::string directory = make_temporary_directory();
    const SessionOptions options = prepare_run(plan, directory);
    const std::set<std::string> entries_before = entries(directory);
    const std::string file_before = read_file(directory + "/APPLI.TXT");
    std::string problem;
    std::string real_screen;
    {
        PtySession session(options);
        const ProcessEnd end = play_for_real(session, plan, seed, directory);
        for (int row = 1; row <= 25; ++row)
            real_screen +=
                "real  " + std::to_string(row) + " |" + session.screen().text(row) + "|\n";
        problem = compare_ends(session, end, model);
    }
    if (problem.empty()) {
        problem = compare_directories(plan, model, directory, entries_before, file_before);
    }
    if (!problem.empty() && std::getenv("SOAK_DEBUG") != nullptr) {
        print_failed_run(plan, model, real_screen);
    }
    remove_directory(directory);
    return problem;
}

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, EveryRunEndsAsItMust) {
    const unsigned long first_seed = setting("SOAK_SEED", 20261222);
    const unsigned long runs = setting("SOAK_RUNS", 240);
    const bool as_root = geteuid() == 0;
    const bool may_mount = can_mount_read_only();
    int checked = 0;
    for (unsigned long run = static_cast<unsigned long>(GetParam()); run < runs; run += shards) {
        const unsigned long seed = first_seed + run;
        const std::string problem = soak_once(seed, as_root, may_mount);
        EXPECT_EQ(problem, "") << "replay with SOAK_SEED=" << seed << " SOAK_RUNS=1";
        ++checked;
    }
    RecordProperty("runs", checked);
}

INSTANTIATE_TEST_SUITE_P(Shards, Soak, ::testing::Range(0, shards));

}  // namespace
