#include "tests/support/memory_line.h"

namespace {

MemoryLine& line_of(void* context) {
    return *static_cast<MemoryLine*>(context);
}

TerminalWait wait_for_input(void* context, int timeout_ms) {
    MemoryLine& line = line_of(context);
    if (line.steps.empty()) {
        line.now_ms += timeout_ms;
        return TerminalWait::timed_out;
    }
    MemoryLineStep& step = line.steps.front();
    switch (step.kind) {
        case MemoryLineStep::bytes:
            line.now_ms += step.after_ms;
            step.after_ms = 0;
            return TerminalWait::input;
        case MemoryLineStep::timeout:
            line.now_ms += timeout_ms;
            line.steps.pop_front();
            return TerminalWait::timed_out;
        case MemoryLineStep::hang_up:
            return TerminalWait::hung_up;
    }
    return TerminalWait::hung_up;
}

std::size_t read_bytes(void* context, uint8_t* buffer, std::size_t capacity) {
    MemoryLine& line = line_of(context);
    if (line.steps.empty() || line.steps.front().kind != MemoryLineStep::bytes) return 0;
    std::string& data = line.steps.front().data;
    std::size_t count = data.size() < capacity ? data.size() : capacity;
    if (count > line.read_most) count = line.read_most;
    data.copy(reinterpret_cast<char*>(buffer), count);
    data.erase(0, count);
    if (data.empty()) line.steps.pop_front();
    return count;
}

void key_came(void* context) {
    ++line_of(context).keys;
}

void write_bytes(void* context, const uint8_t* bytes, std::size_t count) {
    line_of(context).written.append(reinterpret_cast<const char*>(bytes), count);
    ++line_of(context).writes;
}

void write_pieces(void* context, BytePiece* pieces, int count) {
    for (int i = 0; i < count; ++i) {
        line_of(context).written.append(reinterpret_cast<const char*>(pieces[i].bytes),
                                        pieces[i].count);
        pieces[i].count = 0;
    }
    ++line_of(context).writes;
}

void set_limits(void* context, long idle_ms, long deadline_ms) {
    line_of(context).idle_ms = idle_ms;
    line_of(context).deadline_ms = deadline_ms;
}

bool application_saved(void* context) {
    return line_of(context).saved;
}

long clock_ms(void* context) {
    return line_of(context).now_ms;
}

}  // namespace

LineOperations memory_line(MemoryLine* line) {
    return {wait_for_input, read_bytes,        key_came, write_bytes, write_pieces,
            set_limits,     application_saved, clock_ms, line};
}
