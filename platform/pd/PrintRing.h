#pragma once
// A lock-free single-producer, single-consumer ring of text lines with a fixed capacity. The producer
// is the engine's print hook (engine calls are serialised by the engine lock, so there is one producer
// at a time, possibly on the audio thread); the consumer is the main thread's drain. push() never
// allocates, blocks or waits: a line that does not fit is dropped and counted.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace lv {

template <std::size_t Capacity>
class PrintRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer side (real-time safe). A line holds no '\n'; each stored line takes len + 1 bytes.
    bool push(const char* text, std::size_t len) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (len + 1 > Capacity - (head - tail)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        copyIn(head, text, len);
        buffer_[(head + len) & kMask] = '\n';
        head_.store(head + len + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: takes the oldest line into out (which may allocate: main thread). False when empty.
    bool pop(std::string& out) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (head == tail) return false;
        std::size_t len = 0;
        while (buffer_[(tail + len) & kMask] != '\n') ++len;
        out.resize(len);
        for (std::size_t i = 0; i < len; ++i) out[i] = buffer_[(tail + i) & kMask];
        tail_.store(tail + len + 1, std::memory_order_release);
        return true;
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kMask = Capacity - 1;

    void copyIn(std::size_t at, const char* text, std::size_t len) {
        const std::size_t start = at & kMask;
        const std::size_t first = len < Capacity - start ? len : Capacity - start;
        std::memcpy(buffer_ + start, text, first);
        std::memcpy(buffer_, text + first, len - first);
    }

    char buffer_[Capacity];
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer only
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer only
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace lv
