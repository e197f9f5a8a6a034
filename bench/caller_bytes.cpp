// A caller's whole run as callers are served: appform --stdio on a socket,
// the bytes read by libvterm as the caller's terminal. Prints the bytes of
// each part beside its bound (see paint_bound.h) and, on a line of the
// given speed, the time to the painted form and to the closing screen.
//
//     caller_bytes [--charset=cp437|utf8] [--terminal-type=NAME] [--bits=N]
//
// With a terminal type the line is telnet: the client offers the type as
// a telnet client does and answers the charset probe; the figures are the
// program's own bytes, after the telnet layer, beside the bytes on the wire.
// --bits reads the socket no faster than N bit/s (ten bits a byte, as a
// modem sends them), with the socket's buffers at their least, so the
// program waits on the line as it would on a slow caller.
// APPFORM_PROGRAM names another build of the program, to compare.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/paint_bound.h"
#include "caller/charset_probe.h"
#include "caller/telnet_filter.h"
#include "form/run_sequence.h"
#include "tests/support/memory_host.h"
#include "tests/support/sent_sequences.h"
#include "tests/support/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    TerminalCharset charset = TerminalCharset::cp437;
    std::string terminal_type;  // empty: no telnet, no type
    long bits_per_second = 0;
};

// Per field: "ab", an accented letter, Backspace, Enter.
const char* accented(TerminalCharset charset) {
    return charset == TerminalCharset::cp437 ? "\x82" : "\xc3\xa9";
}

// The three screens of the run, from the program's own console in memory.
struct Screens {
    ScreenBuffer form;      // as painted
    ScreenBuffer answered;  // every answer typed, the last Enter not yet
    ScreenBuffer closing;   // the closing screen
};

void run_in_memory(const std::string& keys, ScreenBuffer& screen) {
    auto memory = std::make_unique<MemoryHost>();
    auto run = std::make_unique<FormRun>();
    type_keys(*memory, keys);
    run_form_on(memory_host(*memory), *run);
    screen = run->console.screen;
}

std::string keys_for_field() {
    return std::string("ab") + accented(TerminalCharset::utf8) + "\x7f";
}

void make_screens(Screens& screens) {
    std::string all;
    for (int entry = 1; entry <= form_field_count; ++entry)
        all += keys_for_field() + "\r";
    run_in_memory("", screens.form);
    run_in_memory(all.substr(0, all.size() - 1), screens.answered);
    run_in_memory(all, screens.closing);
}

struct Bounds {
    std::size_t first_paint;
    std::size_t typing;
    std::size_t closing;
};

Bounds bounds_of(const Screens& screens, TerminalCharset charset, paint_bound::Erase erase) {
    using namespace paint_bound;
    Bounds bounds{};
    const FormField& first = form_fields[0];
    bounds.first_paint =
        bytes_between(nullptr, screens.form, charset, erase, first.column, first.row);
    const int accented_bytes = charset == TerminalCharset::cp437 ? 1 : 2;
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        bounds.typing += 1 + 1 + static_cast<std::size_t>(accented_bytes) + 3;  // BS SP BS
        if (entry < form_field_count) {
            const FormField& next = form_fields[entry];
            bounds.typing += static_cast<std::size_t>(move_cost(
                screens.answered, charset, {field.column + 2, field.row}, next.column, next.row));
        }
    }
    bounds.closing = bytes_between(&screens.answered, screens.closing, charset, erase, 20, 20);
    return bounds;
}

// appform on a socket, and the caller's side of it.
class Caller {
  public:
    Caller(const Options& options) : options_(options) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        if (options.bits_per_second > 0) {
            const int smallest = 1;  // the system rounds it up to its least
            setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
            setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
        }
        side_ = pair[0];
        const char* program = std::getenv("APPFORM_PROGRAM");
        std::string path = program != nullptr ? program : APPFORM_PATH;
        std::vector<std::string> words = {path, "--stdio", "--idle=600"};
        if (options.terminal_type.empty()) {
            words.push_back(options.charset == TerminalCharset::cp437 ? "--charset=cp437"
                                                                      : "--charset=utf8");
        } else {
            words.push_back("--telnet");  // the charset from the probe
        }
        started_ = Clock::now();
        program_ = fork();
        if (program_ == 0) {
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            setsid();
            if (chdir("/tmp") != 0) _exit(127);
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            char term[] = "TERM=dumb";  // a caller's terminal is not the program's
            char* envp[] = {term, nullptr};
            execve(path.c_str(), argv.data(), envp);
            _exit(127);
        }
        close(pair[1]);
        filter_ = make_telnet_filter(false, 3);
        if (!options.terminal_type.empty()) {
            std::string offer = {char(telnet_iac),
                                 char(telnet_will),
                                 char(telnet_ttype),
                                 char(telnet_iac),
                                 char(telnet_sb),
                                 char(telnet_ttype),
                                 0};
            offer += options.terminal_type;
            offer += {char(telnet_iac), char(telnet_se)};
            send(offer);
        }
    }
    ~Caller() {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
        close(side_);
    }

    void send(const std::string& bytes) {
        [[maybe_unused]] const ssize_t sent = write(side_, bytes.data(), bytes.size());
    }

    // Reads until the test holds or the line closes; false if it closed.
    template <typename Test>
    bool read_until(Test test) {
        while (!test()) {
            if (!read_some()) return false;
        }
        return true;
    }

    bool read_some() {
        pollfd readable = {side_, POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0) return false;
        // At a line speed, a read takes no more than a tenth of a second's
        // bytes, and the next waits until the line has carried them.
        const long per_second = options_.bits_per_second / 10;
        char buffer[8192];
        const std::size_t most =
            per_second > 0 ? static_cast<std::size_t>(per_second / 10 + 1) : sizeof buffer;
        const ssize_t count = read(side_, buffer, most);
        if (count <= 0) return false;
        wire_ += static_cast<std::size_t>(count);
        if (per_second > 0) {
            line_time_ += std::chrono::duration<double>(static_cast<double>(count) /
                                                        static_cast<double>(per_second));
            const auto due = started_ + std::chrono::duration_cast<Clock::duration>(line_time_);
            if (due > Clock::now())
                usleep(static_cast<useconds_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now())
                        .count()));
        }
        std::string data;
        if (options_.terminal_type.empty()) {
            data.assign(buffer, static_cast<std::size_t>(count));
        } else {
            // As the program's line does: in place, over the bytes read.
            auto events = std::make_unique<TelnetEvents>();
            events->data = reinterpret_cast<uint8_t*>(buffer);
            events->data_capacity = static_cast<std::size_t>(count);
            for (ssize_t i = 0; i < count; ++i)
                telnet_receive(filter_, static_cast<uint8_t>(buffer[i]), *events);
            data.assign(buffer, events->data_length);
        }
        received_ += data;
        terminal_.feed(options_.charset == TerminalCharset::cp437 ? cp437_as_utf8(data) : data);
        const std::string replies = terminal_.take_replies();
        if (!replies.empty()) send(replies);
        return true;
    }

    bool cursor_at(int column, int row) const {
        return terminal_.cursor_column() == column && terminal_.cursor_row() == row;
    }
    const EmulatedTerminal& terminal() const { return terminal_; }
    std::size_t data_bytes() const { return received_.size(); }
    const std::string& received() const { return received_; }
    std::size_t wire_bytes() const { return wire_; }
    double seconds() const {
        return std::chrono::duration<double>(Clock::now() - started_).count();
    }

  private:
    Options options_;
    int side_ = -1;
    pid_t program_ = -1;
    Clock::time_point started_;
    std::chrono::duration<double> line_time_{0};
    TelnetFilter filter_{};
    EmulatedTerminal terminal_;
    std::string received_;
    std::size_t wire_ = 0;
};

bool read_option(const char* argument, Options& options) {
    if (std::strcmp(argument, "--charset=cp437") == 0) {
        options.charset = TerminalCharset::cp437;
    } else if (std::strcmp(argument, "--charset=utf8") == 0) {
        options.charset = TerminalCharset::utf8;
    } else if (std::strncmp(argument, "--terminal-type=", 16) == 0) {
        options.terminal_type = argument + 16;
    } else if (std::strncmp(argument, "--bits=", 7) == 0) {
        options.bits_per_second = std::atol(argument + 7);
    } else {
        return false;
    }
    return true;
}

void report(const char* part, std::size_t bytes, std::size_t bound) {
    std::printf("%-28s %6zu bytes; bound %6zu; ratio %.3f\n", part, bytes, bound,
                static_cast<double>(bytes) / static_cast<double>(bound));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!read_option(argv[i], options)) {
            std::fprintf(stderr,
                         "usage: caller_bytes [--charset=cp437|utf8] "
                         "[--terminal-type=NAME] [--bits=N]\n");
            return 2;
        }
    }
    auto screens = std::make_unique<Screens>();
    make_screens(*screens);

    Caller caller(options);
    const FormField& first = form_fields[0];
    // The form is painted when the cursor waits in the first field with the
    // form's last row drawn.
    if (!caller.read_until([&] {
            return caller.cursor_at(first.column, first.row) &&
                   caller.terminal().text(22, 1, 80) != std::string(80, ' ');
        })) {
        std::fprintf(stderr, "the form never came (%zu bytes, cursor %d,%d)\n", caller.data_bytes(),
                     caller.terminal().cursor_column(), caller.terminal().cursor_row());
        return 1;
    }
    const double form_seconds = caller.seconds();
    const std::size_t first_paint = caller.data_bytes();
    // Before the form: the probe's question and its erase, when it is asked.
    const bool probed = caller.received().rfind(charset_probe, 0) == 0;
    const std::size_t before_form =
        probed ? std::strlen(charset_probe) + std::strlen(charset_probe_erase) : 0;
    const std::size_t wire_at_form = caller.wire_bytes();
    const std::string keys[] = {"a", "b", accented(options.charset), "\x7f"};
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        int column = field.column;
        for (const std::string& key : keys) {
            caller.send(key);
            column += key == "\x7f" ? -1 : 1;
            if (!caller.read_until([&] { return caller.cursor_at(column, field.row); })) return 1;
        }
        caller.send("\r");
        if (entry < form_field_count) {
            const FormField& next = form_fields[entry];
            if (!caller.read_until([&] { return caller.cursor_at(next.column, next.row); })) {
                return 1;
            }
        }
    }
    const std::size_t typed = caller.data_bytes();
    caller.read_until([] { return false; });  // to the end of the line
    const double closing_seconds = caller.seconds();
    // What the caller is told at the end is text of its own, beside the screens.
    const std::size_t farewell_at = caller.received().rfind("\x1b[25;1H");
    const std::size_t end = farewell_at != std::string::npos ? farewell_at : caller.data_bytes();
    const bool erases = erases_a_run(caller.received());
    const Bounds bounds = bounds_of(
        *screens, options.charset, erases ? paint_bound::Erase::display : paint_bound::Erase::none);

    std::printf("caller on a socket: %s, %s%s; %s path\n",
                options.charset == TerminalCharset::cp437 ? "cp437" : "utf8",
                options.terminal_type.empty() ? "no telnet" : "telnet, type ",
                options.terminal_type.c_str(), erases ? "erase" : "no-erase");
    report("first paint", first_paint - before_form, bounds.first_paint);
    report("typing (25 fields)", typed - first_paint, bounds.typing);
    report("closing screen", end - typed, bounds.closing);
    const std::size_t whole = end - before_form;
    const std::size_t whole_bound = bounds.first_paint + bounds.typing + bounds.closing;
    report("whole run", whole, whole_bound);
    std::printf("besides: probe %zu bytes, farewell %zu bytes; on the wire %zu bytes in all\n",
                before_form, caller.data_bytes() - end, caller.wire_bytes());
    if (options.bits_per_second > 0) {
        std::printf(
            "at %ld bit/s: form painted after %.2f s (%zu bytes on the wire), closing "
            "screen done after %.2f s, typing included\n",
            options.bits_per_second, form_seconds, wire_at_form, closing_seconds);
    }
    return 0;
}
