// Arbitrary bytes from a caller through the telnet filter, negotiating or
// not (the first byte says), in reads of arbitrary sizes. What must always
// hold: the data is never longer than what came; with no IAC and no CR NUL
// in what came the data is exactly it, so no protocol byte is ever made up;
// the replies are whole commands, bounded; the filter's state stays in
// range. Filtered in place, the data is the same as into a buffer apart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "caller/telnet_filter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool state_in_range(OptionState state) {
    return state == OptionState::no || state == OptionState::yes || state == OptionState::want_no ||
           state == OptionState::want_yes;
}

// Every reply is IAC WILL/WONT/DO/DONT option, or the one request for the
// terminal type.
void check_replies(const TelnetEvents& events) {
    check(events.replies_length <= TelnetEvents::reply_capacity);
    constexpr uint8_t send[] = {telnet_iac, telnet_sb, telnet_ttype, 1, telnet_iac, telnet_se};
    for (std::size_t at = 0; at < events.replies_length;) {
        check(events.replies[at] == telnet_iac && at + 2 < events.replies_length + 0u);
        const uint8_t verb = events.replies[at + 1];
        if (verb == telnet_sb) {
            check(at + sizeof send <= events.replies_length);
            check(std::memcmp(events.replies + at, send, sizeof send) == 0);
            at += sizeof send;
            continue;
        }
        check(verb == telnet_will || verb == telnet_wont || verb == telnet_do ||
              verb == telnet_dont);
        at += 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool negotiate = (data[0] & 1) != 0;
    const std::size_t read_size = data[1] % 64 + 1;
    data += 2;
    size -= 2;
    TelnetFilter filter = make_telnet_filter(negotiate, 3);
    TelnetFilter in_place_filter = filter;
    auto events = std::make_unique<TelnetEvents>();
    auto in_place = std::make_unique<TelnetEvents>();
    std::unique_ptr<uint8_t[]> data_apart(new uint8_t[size + 1]);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
    if (size > 0) std::memcpy(copy.get(), data, size);
    std::size_t total = 0;
    bool plain = true;  // no IAC, no CR NUL: the data must be what came
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == telnet_iac || (data[i] == '\r' && i + 1 < size && data[i + 1] == 0)) {
            plain = false;
        }
    }
    for (std::size_t start = 0; start < size; start += read_size) {
        const std::size_t count = size - start < read_size ? size - start : read_size;
        events->data = data_apart.get() + total;
        events->data_capacity = count;
        events->data_length = events->replies_length = 0;
        in_place->data = copy.get() + start;
        in_place->data_capacity = count;
        in_place->data_length = in_place->replies_length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            telnet_receive(filter, data[start + i], *events);
            telnet_receive(in_place_filter, copy[start + i], *in_place);
        }
        check(events->data_length <= count);
        check(in_place->data_length == events->data_length);
        check(std::memcmp(in_place->data, events->data, events->data_length) == 0);
        check_replies(*events);
        if (!negotiate) check(events->replies_length == 0);
        check(filter.subnegotiation_length <= subnegotiation_capacity);
        for (std::size_t i = 0; i < negotiated_count; ++i)
            check(state_in_range(filter.us[i]) && state_in_range(filter.him[i]));
        check(!events->terminal_type_given ||
              events->terminal_type.length <= terminal_type_capacity);
        total += events->data_length;
    }
    if (plain)
        check(total == size && (size == 0 || std::memcmp(data_apart.get(), data, size) == 0));
    return 0;
}
