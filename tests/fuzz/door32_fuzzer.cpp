// An arbitrary DOOR32.SYS through its reader. What must always hold: a
// file read has its values in the ranges the run relies on; a file refused
// names a line from 0 (too few) to 11; no name runs over its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "caller/door32.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    DropFile drop{};
    const DropFileReading reading = read_door32(text.get(), size, &drop);
    if (!reading.read) {
        check(reading.bad_line >= 0 && reading.bad_line <= 11);
        return 0;
    }
    check(drop.comm_type == CommType::local || drop.comm_type == CommType::serial ||
          drop.comm_type == CommType::telnet);
    check(drop.minutes_left >= no_time_limit && drop.minutes_left <= longest_time_limit_minutes);
    check(drop.real_name.length <= drop.real_name.capacity());
    check(drop.alias.length <= drop.alias.capacity());
    for (std::size_t i = 0; i < drop.alias.length; ++i)
        check(drop.alias.bytes[i] != '\n');  // a line ends there; other bytes the log escapes
    return 0;
}
