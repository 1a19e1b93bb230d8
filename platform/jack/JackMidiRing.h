#pragma once
// MIDI messages on their way to a JACK MIDI port: a single-producer (the main thread), single-
// consumer (JACK's process thread) ring of time-stamped, length-prefixed messages, and the once-a-
// cycle step that writes what is due into the port's buffer at its frame. Nothing here allocates,
// locks or waits.
//
// Timing: a message is stamped when it is sent with the frame it is due at on the server's clock,
// the frame time of that moment plus one period (jackMidiDueFrame). The cycle that covers that frame
// writes it at its offset, so every message keeps its distance from the others: the latency is one
// period, the same for every message, instead of a wait for the next cycle's start that varies by up
// to a period.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lv {

// The frame at which a message sent now is due: the server's frame time at this moment plus one
// period. Any thread but the process thread. The frame time is jack_frame_time, the server's
// filtered estimate: the start of the running cycle plus the frames since, counted from when the
// cycle was due rather than from when its thread woke (jack_last_frame_time plus
// jack_frames_since_cycle_start jumps back and forth with each wakeup's lateness).
inline jack_nframes_t jackMidiDueFrame(jack_client_t* client) noexcept {
    return jack_frame_time(client) + jack_get_buffer_size(client);
}

template <std::size_t Size>
class JackMidiRing {
    static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");

public:
    // A message due further ahead than this is taken for a clock that jumped (a new server, a new
    // graph driver) and goes out at once rather than wait, holding up everything behind it.
    static constexpr std::int32_t kMaxAheadFrames = 1 << 16;

    // Main thread. due: the frame the message is due at (jackMidiDueFrame). False when the message
    // does not fit (it is then dropped whole).
    bool push(const std::uint8_t* d, std::size_t n, jack_nframes_t due) {
        const std::size_t h = head_.load(std::memory_order_relaxed);
        const std::size_t t = tail_.load(std::memory_order_acquire);
        if (n == 0 || n > 0xffff || n + kHeader > Size - (h - t)) return false;
        const std::uint8_t header[kHeader] = {
            static_cast<std::uint8_t>(n >> 8),    static_cast<std::uint8_t>(n & 0xff),
            static_cast<std::uint8_t>(due >> 24), static_cast<std::uint8_t>(due >> 16),
            static_cast<std::uint8_t>(due >> 8),  static_cast<std::uint8_t>(due)};
        put(h, header, kHeader);
        put(h + kHeader, d, n);
        head_.store(h + kHeader + n, std::memory_order_release);
        return true;
    }

    // JACK's process thread, once per cycle; cycleStart is the cycle's jack_last_frame_time. Clears
    // the port's buffer and writes, in order, every waiting message due before the cycle's end at the
    // offset of its frame. A message whose frame has passed (sent late, or held up) goes at the
    // earliest offset that keeps the order; one due in a later cycle waits with everything behind
    // it. What does not fit waits for the next cycle; a message too large for even an empty buffer is
    // dropped. A port without a buffer (a server shutting down, under PipeWire) keeps everything
    // waiting.
    void cycle(jack_port_t* port, jack_nframes_t frames, jack_nframes_t cycleStart) noexcept {
        void* buffer = jack_port_get_buffer(port, frames);
        if (!buffer) return;
        jack_midi_clear_buffer(buffer);
        std::size_t t = tail_.load(std::memory_order_relaxed);
        const std::size_t h = head_.load(std::memory_order_acquire);
        jack_nframes_t floor = 0;  // offsets never go back: events keep their order
        while (t != h) {
            std::uint8_t header[kHeader];
            get(t, header, kHeader);
            const std::size_t n = (static_cast<std::size_t>(header[0]) << 8) | header[1];
            const jack_nframes_t due = (jack_nframes_t{header[2]} << 24) | (jack_nframes_t{header[3]} << 16) |
                                       (jack_nframes_t{header[4]} << 8) | header[5];
            const auto ahead = static_cast<std::int32_t>(due - cycleStart);
            jack_nframes_t offset = floor;
            if (ahead >= 0 && ahead < kMaxAheadFrames) {
                if (static_cast<jack_nframes_t>(ahead) >= frames) break;  // due in a later cycle
                if (static_cast<jack_nframes_t>(ahead) > floor) offset = static_cast<jack_nframes_t>(ahead);
            }
            if (jack_midi_data_t* slot = jack_midi_event_reserve(buffer, offset, n)) {
                get(t + kHeader, slot, n);
                floor = offset;
            } else if (jack_midi_get_event_count(buffer) > 0) {
                break;
            }
            t += kHeader + n;
        }
        tail_.store(t, std::memory_order_release);
    }

    // Nothing waits. Any thread.
    bool empty() const {
        return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire);
    }

    // Forgets what waits. Only while no cycle runs (before the port is used again).
    void clear() { tail_.store(head_.load()); }

private:
    static constexpr std::size_t kHeader = 6;  // length (2 bytes), due frame (4 bytes)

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
