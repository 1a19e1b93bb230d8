#pragma once
// Clears the upper halves of the AVX registers (vzeroupper) on CPUs that have them. A thread whose
// upper state is left dirty (by libm's AVX code, say, or by the host's own) makes every later SSE
// instruction pay a state-transition penalty; the engine's signal objects are SSE code calling
// libm, so the render entry clears the state once per callback. Real-time safe.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lv {

#if defined(__x86_64__) || defined(__i386__)
namespace detail {
inline const bool kHasAvx = [] {
    __builtin_cpu_init();  // may run before the runtime has initialised the CPU model
    return __builtin_cpu_supports("avx") != 0;
}();
__attribute__((target("avx"))) inline void zeroUpper() noexcept {
    _mm256_zeroupper();
}
}  // namespace detail

inline void clearUpperVectorState() noexcept {
    if (detail::kHasAvx) detail::zeroUpper();
}
#else
inline void clearUpperVectorState() noexcept {}
#endif

}  // namespace lv
