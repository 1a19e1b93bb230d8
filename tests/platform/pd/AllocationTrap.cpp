/*
 * Replaces glibc's allocation functions with ones that count each call, then forward to glibc's
 * internal __libc_ versions. The flag and counter are thread_local, so only the armed thread's
 * calls count. free is forwarded without counting.
 */
#include "tests/platform/pd/AllocationTrap.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
thread_local bool tArmed = false;
thread_local std::uint64_t tCount = 0;
// Calls are counted only between a trap's construction and its destruction on this thread.
inline void note() {
    if (tArmed) ++tCount;
}
}  // namespace

// glibc lets a program replace its allocator by defining these; each forwards to the original.
extern "C" {
void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note();
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    __libc_free(p);
}
}

namespace lv::test {

// tCount keeps growing and is never reset, so the trap snapshots it here and count() subtracts the
// snapshot.
AllocationTrap::AllocationTrap() : start_(tCount) {
    tArmed = true;
}
AllocationTrap::~AllocationTrap() {
    tArmed = false;
}
std::uint64_t AllocationTrap::count() const {
    return tCount - start_;
}

}  // namespace lv::test
