// Arbitrary bytes from a balancer through the PROXY header reader, in
// pieces no larger than it asks for. What must always hold: it always asks
// for at least one byte when it wants more, never reads past a header (a
// complete header's length is exactly what it was given), no header is
// longer than the protocol allows, a source is a short terminated text, and
// a malformed one says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "caller/proxy_header.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 32 + 1;
    data += 1;
    size -= 1;
    // Exactly as long as what came, so the sanitizer sees any read past it.
    std::unique_ptr<uint8_t[]> came(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(came.get(), data, size);
    std::size_t given = 0;
    for (int steps = 0;; ++steps) {
        check(steps <= static_cast<int>(proxy_header_capacity) + 1);
        const ProxyHeader header = read_proxy_header(came.get(), given);
        if (header.reading == ProxyReading::complete) {
            check(header.length == given);
            check(header.length <= proxy_header_capacity);
            check(std::memchr(header.source, '\0', sizeof header.source) != nullptr);
            return 0;
        }
        if (header.reading == ProxyReading::malformed) {
            check(header.why != nullptr && header.why[0] != '\0');
            check(given <= proxy_header_capacity);
            return 0;
        }
        check(header.wanted > 0 && given + header.wanted <= proxy_header_capacity);
        const std::size_t left = size - given;
        if (left == 0) return 0;
        std::size_t step = header.wanted < piece ? header.wanted : piece;
        if (step > left) step = left;
        given += step;
    }
}
