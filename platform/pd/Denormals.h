#pragma once
// Flush-to-zero and denormals-are-zero for the calling thread, restored when the guard goes out of
// scope. The engine never sets them itself, and a decaying reverb tail that reaches the denormal range
// costs many times more to compute without them. Any thread; real-time safe (two register writes).

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace lv {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        unsigned long fpcr;
        __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
        saved_ = fpcr;
        fpcr |= kFlushToZero;
        __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ~ScopedFlushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved_);
#elif defined(__aarch64__)
        unsigned long fpcr = saved_;
        __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR.FZ
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
    unsigned saved_ = 0;
#elif defined(__aarch64__)
    static constexpr unsigned long kFlushToZero = 1ul << 24;  // FPCR.FZ flushes inputs and outputs
    unsigned long saved_ = 0;
#endif
};

}  // namespace lv
