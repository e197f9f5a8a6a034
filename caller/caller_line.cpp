// The caller's line: what is sent (escaped as telnet needs), what is read
// (through telnet, or the rlogin window's reports taken out), and the keys
// kept to be read later; all through the line's table of the host beneath
// (current_call.below).
#include "caller/caller_line.h"

#include <string.h>

#include "caller/caller_rules.h"
#include "caller/telnet_filter.h"

bool telnet_on() {
    return current_call.settings.telnet != TelnetFraming::none;
}

void keep_as_typed(const uint8_t* bytes, std::size_t count) {
    if (current_call.pending_next == current_call.pending_end)
        current_call.pending_next = current_call.pending_end = 0;
    for (std::size_t i = 0; i < count && current_call.pending_end < sizeof caller_pending.bytes;
         ++i) {
        caller_pending.bytes[current_call.pending_end++] = bytes[i];
    }
}

namespace {

// An update goes out in one write, as on the local terminal; only one with
// over fifteen bytes to escape takes more. Apart from send_to_caller, so that a line
// without telnet never has the pieces on its stack.
[[gnu::noinline]] void send_escaped(const uint8_t* bytes, std::size_t count) {
    constexpr std::size_t most = 32;
    TelnetPiece pieces[most];
    BytePiece vector[most];
    const LineOperations& below = current_call.below;
    while (count > 0) {
        std::size_t used = 0;
        const std::size_t covered = telnet_escape(bytes, count, pieces, most, &used);
        for (std::size_t i = 0; i < used; ++i)
            vector[i] = {pieces[i].bytes, pieces[i].count};
        below.write_pieces(below.context, vector, static_cast<int>(used));
        bytes += covered;
        count -= covered;
    }
}

}  // namespace

// What the program sends the caller, escaped as the line needs.
void send_to_caller(const uint8_t* bytes, std::size_t count) {
    if (telnet_on()) {
        send_escaped(bytes, count);
    } else {
        current_call.below.write_bytes(current_call.below.context, bytes, count);
    }
}

void send_text(const char* text) {
    send_to_caller(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

namespace {

// A window the line reported (telnet's NAWS, an rlogin client's report):
// a redraw where it is news.
void take_window_report(int columns, int rows) {
    if (window_report_is_news({current_call.columns, current_call.rows}, {columns, rows})) {
        current_call.resize_pending = true;
    }
    current_call.columns = columns;
    current_call.rows = rows;
    if (current_call.opened) note_window({columns, rows});
}

// An rlogin line whose client was asked for its window: its reports are
// taken out of the bytes. A report cut by a read waits in front of the
// next, so each read leaves room for what is held (every caller of this
// reads at least a report's length at a time).
std::size_t receive_rlogin(uint8_t* buffer, std::size_t capacity) {
    const std::size_t held = current_call.rlogin_window.held_length;
    if (capacity <= held) return 0;
    const LineOperations& below = current_call.below;
    const std::size_t count = below.read_bytes(below.context, buffer, capacity - held);
    if (count > 0) current_call.anything_came = true;
    RloginWindow window{};
    const std::size_t kept =
        filter_rlogin_window(current_call.rlogin_window, buffer, count, &window);
    if (window.reported) take_window_report(window.columns, window.rows);
    if (kept > 0) below.key_came(below.context);
    return kept;
}

}  // namespace

// Reads what arrived and passes it through telnet; the data lands in
// buffer. Replies go out at once; a new window size asks for a redraw.
std::size_t receive_from_caller(uint8_t* buffer, std::size_t capacity) {
    if (current_call.settings.rlogin_window) return receive_rlogin(buffer, capacity);
    const LineOperations& below = current_call.below;
    const std::size_t count = below.read_bytes(below.context, buffer, capacity);
    if (count > 0) current_call.anything_came = true;
    if (!telnet_on()) {
        if (count > 0) below.key_came(below.context);
        return count;
    }
    // The data is filtered in place, over the bytes it came in.
    TelnetEvents& events = current_call.events;
    events.data = buffer;
    events.data_capacity = count;
    events.data_length = events.replies_length = 0;
    events.resized = events.terminal_type_given = false;
    for (std::size_t i = 0; i < count; ++i)
        telnet_receive(current_call.filter, buffer[i], events);
    if (events.replies_length > 0)
        below.write_bytes(below.context, events.replies, events.replies_length);
    if (events.terminal_type_given) current_call.terminal_type = events.terminal_type;
    if (events.resized) take_window_report(events.columns, events.rows);
    // The idle limit counts keys: telnet commands alone, a client's
    // keep-alive NOPs among them, do not keep a caller on.
    if (events.data_length > 0) below.key_came(below.context);
    return events.data_length;
}
