// The caller's line's table on the POSIX host's terminal: its reads,
// writes, waits and limits, and the steady clock.
#include <sys/uio.h>
#include <time.h>

#include "posix/posix_host.h"

namespace {

TerminalWait wait_for_input(void*, int timeout_ms) {
    return posix_wait_for_input(nullptr, timeout_ms);
}

std::size_t read_bytes(void*, uint8_t* buffer, std::size_t capacity) {
    return posix_read_bytes(buffer, capacity);
}

void key_came(void*) {
    posix_key_came();
}

void write_bytes(void*, const uint8_t* bytes, std::size_t count) {
    write_terminal_bytes(bytes, count);
}

// As many pieces at a time as one write takes here; any more go in the
// next, none dropped.
void write_pieces(void*, BytePiece* pieces, int count) {
    constexpr int most = 32;
    struct iovec vector[most];
    for (int from = 0; from < count; from += most) {
        const int used = count - from < most ? count - from : most;
        for (int i = 0; i < used; ++i)
            vector[i] = {const_cast<uint8_t*>(pieces[from + i].bytes), pieces[from + i].count};
        write_terminal_pieces(vector, used);
        for (int i = 0; i < used; ++i)
            pieces[from + i].count = 0;
    }
}

void set_limits(void*, long idle_ms, long deadline_ms) {
    posix_set_limits(idle_ms, deadline_ms);
}

bool application_saved(void*) {
    return posix_outcome().saved;
}

long clock_ms(void*) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

LineOperations posix_line_operations() {
    return {wait_for_input, read_bytes,        key_came, write_bytes, write_pieces,
            set_limits,     application_saved, clock_ms, nullptr};
}
