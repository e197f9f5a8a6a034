#include "caller/rlogin_preamble.h"

namespace {

RloginPreamble malformed(const char* why) {
    RloginPreamble preamble{};
    preamble.reading = RloginReading::malformed;
    preamble.why = why;
    return preamble;
}

RloginPreamble more() {
    RloginPreamble preamble{};
    preamble.reading = RloginReading::more;
    return preamble;
}

// Where the string that starts at from ends (its NUL), or count where the
// NUL has not come yet.
std::size_t string_end(const uint8_t* bytes, std::size_t count, std::size_t from) {
    std::size_t at = from;
    while (at < count && bytes[at] != 0)
        ++at;
    return at;
}

bool is_type_byte(uint8_t byte) {
    return byte > 0x20 && byte < 0x7F;
}

}  // namespace

RloginPreamble read_rlogin_preamble(const uint8_t* bytes, std::size_t count) {
    if (count == 0) return more();
    if (bytes[0] != 0) return malformed("no rlogin preamble: the first byte is not NUL");
    const std::size_t client_start = 1;
    const std::size_t client_end = string_end(bytes, count, client_start);
    if (client_end - client_start > rlogin_user_longest) {
        return malformed("the rlogin client's user name is too long");
    }
    if (client_end == count) return more();
    const std::size_t server_start = client_end + 1;
    const std::size_t server_end = string_end(bytes, count, server_start);
    if (server_end - server_start > rlogin_user_longest) {
        return malformed("the rlogin server's user name is too long");
    }
    if (server_end == count) return more();
    const std::size_t terminal_start = server_end + 1;
    const std::size_t terminal_end = string_end(bytes, count, terminal_start);
    // The bytes within the bound first, so that what is decided on a part
    // of the preamble stays decided however much more comes.
    for (std::size_t at = terminal_start;
         at < terminal_end && at <= terminal_start + rlogin_terminal_longest; ++at) {
        if (!is_type_byte(bytes[at])) {
            return malformed("the rlogin terminal type holds a byte no type has");
        }
    }
    if (terminal_end - terminal_start > rlogin_terminal_longest) {
        return malformed("the rlogin terminal type is too long");
    }
    if (terminal_end == count) return more();

    RloginPreamble preamble{};
    preamble.reading = RloginReading::complete;
    preamble.length = terminal_end + 1;
    store_bytes(preamble.user.slot(), reinterpret_cast<const char*>(bytes + server_start),
                server_end - server_start);
    std::size_t slash = terminal_start;
    while (slash < terminal_end && bytes[slash] != '/')
        ++slash;
    store_bytes(preamble.terminal_type.slot(),
                reinterpret_cast<const char*>(bytes + terminal_start), slash - terminal_start);
    if (slash < terminal_end) {
        long speed = 0;
        for (std::size_t at = slash + 1; at < terminal_end; ++at) {
            if (bytes[at] < '0' || bytes[at] > '9' || speed > 100000000) {
                return malformed("the rlogin terminal speed is no number");
            }
            speed = speed * 10 + (bytes[at] - '0');
        }
        preamble.speed = speed;
    }
    return preamble;
}
