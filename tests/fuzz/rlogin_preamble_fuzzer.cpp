// Arbitrary bytes from an rlogin client through the preamble reader, a
// byte more at a time as the caller's line feeds it. What must always
// hold: nothing is decided on bytes not yet seen (a reading, once made,
// stays the same however many bytes follow); a preamble read ends with its
// last NUL and is no longer than the longest; the user name fits the
// alias, the terminal type holds only a type's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "caller/rlogin_preamble.h"

namespace {

void fail() {
    std::abort();
}

bool same(const RloginPreamble& a, const RloginPreamble& b) {
    return a.reading == b.reading && a.length == b.length && a.speed == b.speed && a.why == b.why &&
           a.user.length == b.user.length &&
           std::memcmp(a.user.bytes, b.user.bytes, a.user.length) == 0 &&
           a.terminal_type.length == b.terminal_type.length &&
           std::memcmp(a.terminal_type.bytes, b.terminal_type.bytes, a.terminal_type.length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    RloginPreamble decided{};
    for (std::size_t count = 0; count <= size; ++count) {
        const RloginPreamble reading = read_rlogin_preamble(data, count);
        if (reading.reading == RloginReading::more) {
            if (count > rlogin_preamble_longest) fail();
            continue;
        }
        if (reading.reading == RloginReading::malformed && reading.why == nullptr) fail();
        if (reading.reading == RloginReading::complete) {
            if (reading.length != count || reading.length > rlogin_preamble_longest) fail();
            if (data[reading.length - 1] != 0 || data[0] != 0) fail();
            if (reading.user.length > reading.user.capacity()) fail();
            for (std::size_t i = 0; i < reading.terminal_type.length; ++i) {
                const auto byte = static_cast<uint8_t>(reading.terminal_type.bytes[i]);
                if (byte <= 0x20 || byte >= 0x7F || byte == '/') fail();
            }
            if (reading.speed < 0) fail();
        }
        decided = reading;
        // What follows cannot change it: the next byte, and all of them.
        if (count + 1 <= size && !same(read_rlogin_preamble(data, count + 1), decided)) fail();
        if (!same(read_rlogin_preamble(data, size), decided)) fail();
        break;
    }
    return 0;
}
