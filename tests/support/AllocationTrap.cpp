/*
 * Counts heap allocations made on armed threads. Outside ThreadSanitizer builds, it replaces
 * malloc, calloc, realloc and free, and every form of operator new and delete. Each allocating
 * entry calls note(), which adds to one process-wide atomic counter only when the calling thread's
 * armed flag is set. The memory itself comes from glibc's __libc_* functions or aligned_alloc, so
 * the replacements never call back into themselves. Every delete form goes to std::free, which
 * reaches the replaced free.
 */
#include "tests/support/AllocationTrap.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Plain thread-locals without constructors: safe to touch from inside malloc on any thread.
thread_local bool armed = false;
// A single counter shared by all threads. Relaxed increments are enough because only the total is
// read.
std::atomic<long> counted{0};

[[maybe_unused]] inline void note() {
    if (armed) counted.fetch_add(1, std::memory_order_relaxed);
}

[[maybe_unused]] void* allocate(std::size_t size) {
    note();
    // A zero-byte request asks for one byte, so operator new still returns a distinct non-null
    // pointer. A null result becomes bad_alloc.
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void* allocateAligned(std::size_t size, std::align_val_t align) {
    note();
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment for aligned_alloc. Size 10 at alignment 64
    // gives (10 + 63) / 64 * 64 = 64, and size 0 gives 0, which is replaced by the alignment
    // itself.
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace lv::test {

void AllocationTrap::armThisThread() {
    armed = true;
}
void AllocationTrap::disarmThisThread() {
    armed = false;
}
bool AllocationTrap::armedHere() {
    return armed;
}
long AllocationTrap::count() {
    return counted.load();
}
void AllocationTrap::reset() {
    counted = 0;
}
// Mirrors the #if guarding the replacements below, so this is false exactly when nothing is
// counted.
bool AllocationTrap::counts() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

}  // namespace lv::test

// ThreadSanitizer's runtime must keep its own allocator: its build counts nothing (the plain build
// does the counting).
#if !defined(__SANITIZE_THREAD__)
extern "C" {
// Unlike operator new, malloc passes a zero size through unchanged.
void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    note();
    return __libc_realloc(p, size);
}
// Frees are not counted: only the taking of memory is.
void free(void* p) {
    __libc_free(p);
}
}

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms count the same way, but return null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    note();
    return __libc_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    note();
    return __libc_malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
// Every delete form, sized or aligned, frees through std::free. Blocks from aligned_alloc are
// released the same way.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
#endif
