// Arbitrary bytes from a terminal through the charset probe's scanner.
// What must always hold: every byte comes back as a key but those of the
// one reply taken, in order, so nothing typed is lost or made up; the
// scanner holds no more than its buffer; the charset is one of the two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "caller/charset_probe.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ProbeScanner scanner{};
    std::unique_ptr<uint8_t[]> keys(new uint8_t[size + sizeof scanner.held + 1]);
    std::size_t key_count = 0;
    bool answered_before = false;
    for (std::size_t i = 0; i < size; ++i) {
        const ProbeStep step = probe_feed(scanner, data[i]);
        check(step.key_count <= sizeof step.keys);
        check(scanner.held_length <= sizeof scanner.held);
        check(!answered_before || scanner.answered);  // an answer is never taken back
        answered_before = scanner.answered;
        std::memcpy(keys.get() + key_count, step.keys, step.key_count);
        key_count += step.key_count;
    }
    const TerminalCharset charset = probed_charset(scanner);
    check(charset == TerminalCharset::utf8 || charset == TerminalCharset::cp437);
    // What came is the keys with the reply, and what is still held, put back.
    check(key_count + scanner.held_length <= size);
    if (!scanner.answered) {
        check(key_count + scanner.held_length == size);
        check(std::memcmp(keys.get(), data, key_count) == 0);
    }
    return 0;
}
