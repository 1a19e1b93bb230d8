#pragma once
// MIDI messages on their way to a JACK MIDI port: a single-producer (the main thread), single-
// consumer (JACK's process thread) ring of length-prefixed messages, and the once-a-cycle step that
// writes what waits into the port's buffer. Nothing here allocates, locks or waits.

#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lv {

template <std::size_t Size>
class JackMidiRing {
    static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");

public:
    // Main thread. False when the message does not fit (it is then dropped whole).
    bool push(const std::uint8_t* d, std::size_t n) {
        const std::size_t h = head_.load(std::memory_order_relaxed);
        const std::size_t t = tail_.load(std::memory_order_acquire);
        if (n == 0 || n > 0xffff || n + 2 > Size - (h - t)) return false;
        const std::uint8_t len[2] = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xff)};
        put(h, len, 2);
        put(h + 2, d, n);
        head_.store(h + 2 + n, std::memory_order_release);
        return true;
    }

    // JACK's process thread: clears the port's buffer for this cycle and writes every waiting message
    // that fits, in order, at the cycle's start; the rest waits for the next cycle. A message too large
    // for even an empty buffer is dropped. A port without a buffer (a server shutting down, under
    // PipeWire) keeps everything waiting.
    void cycle(jack_port_t* port, jack_nframes_t frames) noexcept {
        void* buffer = jack_port_get_buffer(port, frames);
        if (!buffer) return;
        jack_midi_clear_buffer(buffer);
        std::size_t t = tail_.load(std::memory_order_relaxed);
        const std::size_t h = head_.load(std::memory_order_acquire);
        while (t != h) {
            std::uint8_t len[2];
            get(t, len, 2);
            const std::size_t n = (static_cast<std::size_t>(len[0]) << 8) | len[1];
            if (jack_midi_data_t* slot = jack_midi_event_reserve(buffer, 0, n)) {
                get(t + 2, slot, n);
            } else if (jack_midi_get_event_count(buffer) > 0) {
                break;
            }
            t += 2 + n;
        }
        tail_.store(t, std::memory_order_release);
    }

    // Forgets what waits. Only while no cycle runs (before the port is used again).
    void clear() { tail_.store(head_.load()); }

private:
    void put(std::size_t pos, const std::uint8_t* d, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes_[(pos + i) % Size] = d[i];
    }
    void get(std::size_t pos, std::uint8_t* d, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) d[i] = bytes_[(pos + i) % Size];
    }

    std::array<std::uint8_t, Size> bytes_{};
    std::atomic<std::size_t> head_{0};  // written up to here (producer)
    std::atomic<std::size_t> tail_{0};  // read up to here (consumer)
};

}  // namespace lv
