#include "caller/telnet_filter.h"

namespace {

constexpr uint8_t carriage_return = 13;
constexpr uint8_t nul = 0;
constexpr uint8_t ttype_is = 0;
constexpr uint8_t erase_character_key = 8;  // Backspace
constexpr uint8_t erase_line_key = 1;       // Ctrl-A

// One received byte adds at most one data byte, which is what lets data share the buffer being
// read.
void add_data(TelnetEvents& events, uint8_t byte) {
    if (events.data_length < events.data_capacity) events.data[events.data_length++] = byte;
}

void add_reply(TelnetEvents& events, const uint8_t* bytes, std::size_t count) {
    // All or nothing: after half a command the client would take the next reply's bytes for the
    // rest of it. With 1022 bytes held, a three-byte answer is dropped whole.
    if (events.replies_length + count > TelnetEvents::reply_capacity) return;
    for (std::size_t i = 0; i < count; ++i)
        events.replies[events.replies_length++] = bytes[i];
}

// Which of the negotiated options the server does itself, and which it
// wants the client to do.
constexpr bool server_does[negotiated_count] = {true, true, false, false};
// Both tables follow the order of negotiated_options: ECHO, SGA, NAWS, TTYPE. So a client's WILL
// ECHO is refused with DONT, while SGA may run both ways.
constexpr bool client_may[negotiated_count] = {false, true, true, true};

std::size_t option_index(uint8_t option) {
    for (std::size_t i = 0; i < negotiated_count; ++i) {
        if (negotiated_options[i] == option) return i;
    }
    return negotiated_count;
}

void reply(TelnetEvents& events, uint8_t verb, uint8_t option) {
    const uint8_t bytes[] = {telnet_iac, verb, option};
    add_reply(events, bytes, sizeof bytes);
}

// One side's answer to the other's WILL or DO (asked: true) or WONT or
// DONT (asked: false), as RFC 1143 has it, with no queue: the server never
// changes its mind before the client has answered.
void negotiate_side(OptionState& state, bool agreeable, bool asked, uint8_t yes_verb,
                    uint8_t no_verb, uint8_t option, TelnetEvents& events) {
    if (asked) {
        if (state == OptionState::no) {
            if (agreeable) state = OptionState::yes;
            reply(events, agreeable ? yes_verb : no_verb, option);
        } else if (state != OptionState::yes) {
            // This is the client's answer to the server's own request: DO ECHO turns want_yes into
            // yes in silence. Answering an answer could go back and forth without end.
            state = state == OptionState::want_yes ? OptionState::yes : OptionState::no;
        }
    } else if (state == OptionState::yes) {
        state = OptionState::no;
        reply(events, no_verb, option);
    } else {
        state = OptionState::no;
    }
}

void answer(TelnetFilter& filter, uint8_t verb, uint8_t option, TelnetEvents& events) {
    if (!filter.negotiate) return;
    const std::size_t index = option_index(option);
    const bool known = index < negotiated_count;
    OptionState untracked = OptionState::no;
    if (verb == telnet_do || verb == telnet_dont) {
        negotiate_side(known ? filter.us[index] : untracked, known && server_does[index],
                       verb == telnet_do, telnet_will, telnet_wont, option, events);
        return;
    }
    OptionState& his = known ? filter.him[index] : untracked;
    const bool was_enabled = his == OptionState::yes;
    negotiate_side(his, known && client_may[index], verb == telnet_will, telnet_do, telnet_dont,
                   option, events);
    if (option != telnet_ttype) return;
    // The type is asked for once the client has agreed to say it (RFC
    // 1091), whether it answers the greeting's DO or offers it later.
    if (!was_enabled && his == OptionState::yes) {
        const uint8_t send[] = {telnet_iac, telnet_sb, telnet_ttype, 1, telnet_iac, telnet_se};
        add_reply(events, send, sizeof send);
        filter.terminal_type_asked = true;
    } else if (his == OptionState::no) {
        filter.terminal_type_asked = false;
    }
}

void end_subnegotiation(TelnetFilter& filter, TelnetEvents& events) {
    const uint8_t* bytes = filter.subnegotiation;
    const std::size_t length = filter.subnegotiation_length;
    if (length == 0) return;
    if (bytes[0] == telnet_naws && length == 5) {
        events.resized = true;
        events.columns = bytes[1] << 8 | bytes[2];
        events.rows = bytes[3] << 8 | bytes[4];
    } else if (bytes[0] == telnet_ttype && length >= 2 && bytes[1] == ttype_is) {
        events.terminal_type_given = true;
        filter.terminal_type_asked = false;
        store_bytes(events.terminal_type.slot(), reinterpret_cast<const char*>(bytes + 2),
                    length - 2);
    }
}

void keep_subnegotiation_byte(TelnetFilter& filter, uint8_t byte) {
    // Bytes without room are dropped but do not end the subnegotiation. An overlong NAWS keeps a
    // length above 5, so it is not taken for a size.
    if (filter.subnegotiation_length < subnegotiation_capacity) {
        filter.subnegotiation[filter.subnegotiation_length++] = byte;
    }
}

void receive_command(TelnetFilter& filter, uint8_t byte, TelnetEvents& events) {
    filter.state = TelnetState::data;
    if (byte == telnet_iac) {
        add_data(events, telnet_iac);
    } else if (byte == telnet_will || byte == telnet_wont || byte == telnet_do ||
               byte == telnet_dont) {
        filter.verb = byte;
        filter.state = TelnetState::option;
    } else if (byte == telnet_sb) {
        filter.subnegotiation_length = 0;
        filter.state = TelnetState::subnegotiation;
    } else if (byte == telnet_ip || byte == telnet_brk) {
        add_data(events, filter.interrupt_character);
    } else if (byte == telnet_ec) {
        add_data(events, erase_character_key);
    } else if (byte == telnet_el) {
        add_data(events, erase_line_key);
    }
    // NOP, GA, AYT, AO, DM and a stray SE are passed over.
}

}  // namespace

TelnetFilter make_telnet_filter(bool negotiate, uint8_t interrupt_character) {
    TelnetFilter filter{};
    filter.negotiate = negotiate;
    filter.interrupt_character = interrupt_character;
    if (negotiate) {
        // What the greeting offers and asks.
        for (std::size_t i = 0; i < negotiated_count; ++i) {
            filter.us[i] = server_does[i] ? OptionState::want_yes : OptionState::no;
            // SGA starts at no because the greeting sends no DO for it; a client's WILL SGA then
            // counts as a new request and gets its DO.
            filter.him[i] = client_may[i] && negotiated_options[i] != telnet_sga
                                ? OptionState::want_yes
                                : OptionState::no;
        }
    }
    return filter;
}

void telnet_receive(TelnetFilter& filter, uint8_t byte, TelnetEvents& events) {
    switch (filter.state) {
        case TelnetState::after_carriage_return:
            // Set before falling through, so the byte is treated as any other: LF is kept, a
            // second CR waits for its own NUL, and IAC opens a command.
            filter.state = TelnetState::data;
            if (byte == nul) return;  // CR NUL is CR alone
            [[fallthrough]];
        case TelnetState::data:
            if (byte == telnet_iac) {
                filter.state = TelnetState::command;
            } else {
                add_data(events, byte);
                if (byte == carriage_return) filter.state = TelnetState::after_carriage_return;
            }
            return;
        case TelnetState::command:
            receive_command(filter, byte, events);
            return;
        case TelnetState::option:
            filter.state = TelnetState::data;
            answer(filter, filter.verb, byte, events);
            return;
        case TelnetState::subnegotiation:
            if (byte == telnet_iac) {
                filter.state = TelnetState::subnegotiation_command;
            } else {
                keep_subnegotiation_byte(filter, byte);
            }
            return;
        case TelnetState::subnegotiation_command:
            if (byte == telnet_iac) {
                filter.state = TelnetState::subnegotiation;
                // A doubled 255 is one byte of the value: a width of 255 arrives as 0 255 255 and
                // is kept as 0 255.
                keep_subnegotiation_byte(filter, telnet_iac);
                return;
            }
            // Must come before the next command is handled, since another SB would reuse the
            // buffer.
            end_subnegotiation(filter, events);
            filter.subnegotiation_length = 0;
            // IAC SE ends it; any other command ends it too and counts.
            if (byte == telnet_se) {
                filter.state = TelnetState::data;
            } else {
                receive_command(filter, byte, events);
            }
            return;
    }
}

std::size_t telnet_escape(const uint8_t* bytes, std::size_t count, TelnetPiece* pieces,
                          std::size_t capacity, std::size_t* pieces_used) {
    // Static because the pieces still point here after the return. The other pieces point into
    // bytes, which must outlive the write.
    static constexpr uint8_t doubled_iac = telnet_iac;
    static constexpr uint8_t nul_after_return = nul;
    std::size_t used = 0;
    std::size_t start = 0;  // the first byte no piece holds yet
    std::size_t at = 0;
    for (; at < count; ++at) {
        if (bytes[at] != telnet_iac && bytes[at] != carriage_return) continue;
        // Both pieces go in or neither, so a byte is never parted from its escape. With room for
        // three, 65 255 66 255 gives 65 255, then 255, then 66, and the return is 3.
        if (used + 2 > capacity) break;
        pieces[used++] = {bytes + start, at + 1 - start};
        pieces[used++] = {bytes[at] == telnet_iac ? &doubled_iac : &nul_after_return, 1};
        start = at + 1;
    }
    // The run after the last added byte, up to the end or to the byte that
    // found no room.
    if (start < at && used < capacity) {
        pieces[used++] = {bytes + start, at - start};
        start = at;
    }
    *pieces_used = used;
    // The caller goes on from this byte. With room for only one piece, a leading 255 or CR would
    // return 0 each time and never get out.
    return start;
}

bool telnet_awaits_terminal_type(const TelnetFilter& filter) {
    const OptionState his = filter.him[option_index(telnet_ttype)];
    return filter.negotiate && (his == OptionState::want_yes || filter.terminal_type_asked);
}
