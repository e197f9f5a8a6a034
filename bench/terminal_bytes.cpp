// Runs a scripted session of the real program on a pseudo-terminal and
// prints the bytes it sent for each part: the clear with the first cursor
// move, each field move, each echoed character.
#include <cstdio>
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

int main() {
    PtySession session;
    const FormField& first = form_fields[0];
    if (!session.wait_for_cursor(first.column, first.row)) {
        std::fprintf(stderr, "the first field was never reached\n");
        return 1;
    }
    const std::size_t start_bytes = session.output().size();
    Tally plain_echo, utf8_echo, field_moves, erases;
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        // "ab", then a two-byte UTF-8 letter, then one Backspace.
        const char* keys[] = {"a", "b", "\xc3\xa9", "\x7f"};
        int column = field.column;
        for (const char* key : keys) {
            const std::size_t before = session.output().size();
            session.send(key);
            const bool erase = key[0] == '\x7f';
            column += erase ? -1 : 1;
            if (!session.wait_for_cursor(column, field.row)) return 1;
            session.settle(std::chrono::milliseconds(5));
            const std::size_t sent = session.output().size() - before;
            (erase ? erases : key[1] != '\0' ? utf8_echo : plain_echo).add(sent);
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
    std::printf("two-byte UTF-8 echo: %zu characters, %zu bytes, at most %zu per character\n",
                utf8_echo.count, utf8_echo.total, utf8_echo.most);
    std::printf("erase one (Backspace): %zu times, %zu bytes, at most %zu each\n", erases.count,
                erases.total, erases.most);
    std::printf("field moves: %zu, %zu bytes, at most %zu each\n", field_moves.count,
                field_moves.total, field_moves.most);
    std::printf("whole session: %zu bytes, exit status %d\n", session.output().size(), end.status);
    return end.exited && end.status == 0 ? 0 : 1;
}
