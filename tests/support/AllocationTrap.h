#pragma once
// Counts heap allocations made on threads that a test has armed: operator new in all its forms and
// malloc, calloc and realloc are replaced in any test program that uses this. A test arms the audio
// thread (typically from inside the render function, on its first call) and expects no allocation.
// Threads: arm and disarm act on the calling thread; count and reset from any thread.
// Under ThreadSanitizer (scripts/test --tsan) nothing is replaced and nothing is counted.

namespace lv::test {

class AllocationTrap {
public:
    static void armThisThread();
    static void disarmThisThread();
    static bool armedHere();
    // Allocations counted on armed threads since the last reset.
    static long count();
    static void reset();
    // False where allocations cannot be counted (the ThreadSanitizer build).
    static bool counts();
};

}  // namespace lv::test
