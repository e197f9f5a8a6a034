// A whole run of the program allocates nothing on the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/support/run_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) std::abort();
    return memory;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using HeapUse = RunFixture;

TEST_F(HeapUse, AWholeRunAllocatesNothing) {
    // The first field gets an arrow, a UTF-8 letter and a lone Esc, and
    // the window is resized before the answers come.
    type_keys(*memory, "\x1b[A\xc3\xa9\x1b");
    pause_typing(*memory);
    resize_window(*memory);
    type_all_answers();
    allocations = 0;
    counting = true;
    const uint8_t status = run();
    counting = false;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(allocations.load(), 0);
}

TEST_F(HeapUse, TheCounterSeesAnAllocation) {
    allocations = 0;
    counting = true;
    auto* text = new std::string(100, 'x');
    counting = false;
    delete text;
    EXPECT_GE(allocations.load(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
