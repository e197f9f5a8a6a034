// Runs a scripted session of the real program on a pseudo-terminal and
// prints the bytes it sent for each part: the clear with the first cursor
// move, each field move, each echoed character. A pseudo-terminal is the
// local terminal's road (a TERM, modes); a caller's socket is measured by
// caller_bytes.
//
//     terminal_bytes [TERM [option...]]
//
// TERM is the terminal type the program is told (xterm-256color when not
// given; screen, say, for one without bce); the options go to the program.
// APPFORM_PROGRAM names another build of it, to compare.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"

namespace {

struct Tally {
    std::size_t total = 0;
    std::size_t count = 0;
    std::size_t most = 0;
    void add(std::size_t bytes) {
        total += bytes;
        ++count;
        if (bytes > most) most = bytes;
    }
};

}  // namespace

int main(int argc, char** argv) {
    SessionOptions options;
    if (argc > 1) options.environment[0] = std::string("TERM=") + argv[1];
    for (int i = 2; i < argc; ++i) {
        options.arguments.push_back(argv[i]);
        if (options.arguments.back() == "--charset=cp437") options.terminal_speaks_cp437 = true;
    }
    if (const char* program = std::getenv("APPFORM_PROGRAM")) options.program = program;
    PtySession session(options);
    const FormField& first = form_fields[0];
    if (!session.wait_for_cursor(first.column, first.row)) {
        std::fprintf(stderr, "the first field was never reached\n");
        return 1;
    }
    const std::size_t start_bytes = session.output().size();
    Tally plain_echo, accented_echo, field_moves, erases;
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        // "ab", then an accented letter (two bytes of UTF-8, or one of code
        // page 437), then one Backspace.
        const char* accented = options.terminal_speaks_cp437 ? "\x82" : "\xc3\xa9";
        const char* keys[] = {"a", "b", accented, "\x7f"};
        int column = field.column;
        for (const char* key : keys) {
            const std::size_t before = session.output().size();
            session.send(key);
            const bool erase = key[0] == '\x7f';
            column += erase ? -1 : 1;
            if (!session.wait_for_cursor(column, field.row)) return 1;
            session.settle(std::chrono::milliseconds(5));
            const std::size_t sent = session.output().size() - before;
            (erase ? erases : key == accented ? accented_echo : plain_echo).add(sent);
        }
        const std::size_t before = session.output().size();
        session.send("\r");
        if (entry < form_field_count) {
            const FormField& next = form_fields[entry];
            if (!session.wait_for_cursor(next.column, next.row)) return 1;
            session.settle(std::chrono::milliseconds(5));
            field_moves.add(session.output().size() - before);
        }
    }
    const ProcessEnd end = session.wait_for_end();
    std::printf("clear, form paint and first cursor move: %zu bytes\n", start_bytes);
    std::printf("plain echo: %zu characters, %zu bytes, at most %zu per character\n",
                plain_echo.count, plain_echo.total, plain_echo.most);
    std::printf("accented echo: %zu characters, %zu bytes, at most %zu per character\n",
                accented_echo.count, accented_echo.total, accented_echo.most);
    std::printf("erase one (Backspace): %zu times, %zu bytes, at most %zu each\n", erases.count,
                erases.total, erases.most);
    std::printf("field moves: %zu, %zu bytes, at most %zu each\n", field_moves.count,
                field_moves.total, field_moves.most);
    std::printf("whole session: %zu bytes, exit status %d\n", session.output().size(), end.status);
    return end.exited && end.status == 0 ? 0 : 1;
}
