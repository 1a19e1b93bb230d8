#pragma once
// Counts heap allocations made by one thread while a trap is armed on it. The C allocator itself is
// replaced (forwarding to glibc's own), so the engine's C allocations are caught as well as operator
// new, which allocates through malloc.

#include <cstdint>

namespace lv::test {

class AllocationTrap {
public:
    AllocationTrap();   // arms the trap for the calling thread
    ~AllocationTrap();  // disarms it
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // Allocations the calling thread made since the trap was armed.
    std::uint64_t count() const;

private:
    std::uint64_t start_;
};

}  // namespace lv::test
