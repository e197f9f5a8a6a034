// The large records a run keeps in static memory start at zero. A default
// other than zero moves a record out of the zeroed memory into the program
// file, and every page of it into each run (the caller's state holds the
// terminal's traits; the POSIX host's file record holds four paths).
#include <gtest/gtest.h>

#include <cstring>

#include "console/terminal_traits.h"
#include "posix/posix_state.h"

namespace {

template <typename Record>
bool starts_at_zero() {
    const Record record{};
    unsigned char zero[sizeof record] = {};
    return std::memcmp(&record, zero, sizeof record) == 0;
}

TEST(ZeroedState, TheTerminalTraitsStartAtZero) {
    EXPECT_TRUE(starts_at_zero<TerminalTraits>());
}

TEST(ZeroedState, TheFileRecordStartsAtZero) {
    EXPECT_TRUE(starts_at_zero<PosixReplacement>());
}

}  // namespace
