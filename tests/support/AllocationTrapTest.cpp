#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/AllocationTrap.h"

using lv::test::AllocationTrap;

namespace {
// Keeps the compiler from leaving out an allocation whose result is never used.
void* volatile sink;
}  // namespace

// The trap must see every way of allocating, or the audio tests that rely on it prove nothing.
TEST(AllocationTrap, CountsAllocationsOnArmedThreadsOnly) {
    if (!AllocationTrap::counts()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
    AllocationTrap::reset();
    std::thread armedThread([] {
        AllocationTrap::armThisThread();
        auto p = std::make_unique<int>(1);  // operator new
        sink = p.get();
        std::string s(100, 'x');  // allocator
        sink = s.data();
        void* m = std::malloc(16);  // malloc
        sink = m;
        m = std::realloc(m, 64);  // realloc
        sink = m;
        std::free(m);
        void* c = std::calloc(4, 4);  // calloc
        sink = c;
        std::free(c);
        auto* a = new (std::align_val_t{64}) char[10];  // aligned new
        sink = a;
        ::operator delete[](a, std::align_val_t{64});
        AllocationTrap::disarmThisThread();
        auto q = std::make_unique<int>(2);  // disarmed: not counted
    });
    armedThread.join();
    auto other = std::make_unique<int>(3);  // this thread is not armed
    EXPECT_EQ(AllocationTrap::count(), 6);
}
