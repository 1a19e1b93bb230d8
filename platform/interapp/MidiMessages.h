#pragma once
// Splits a stream of MIDI bytes (one packet's worth) into whole messages, one per call of emit, as
// JACK MIDI wants them: running-status data gets its status byte back, real-time bytes (0xf8 and
// up) stand alone wherever they appear, a system-exclusive message runs to its 0xf7, and a message
// cut short (by the end of the bytes or by another status byte) is left out, as is data without any
// status before it. Any thread; no allocation.

#include <cstddef>
#include <cstdint>
#include <span>

namespace lv {

// Data bytes that follow the status byte s (for 0xf0: none fixed, it runs to 0xf7).
constexpr std::size_t midiDataBytes(std::uint8_t s) {
    if (s < 0xf0) return (s & 0xe0) == 0xc0 ? 1 : 2;  // program change and channel pressure take one
    if (s == 0xf1 || s == 0xf3) return 1;
    if (s == 0xf2) return 2;
    return 0;
}

template <typename Emit>
void forEachMidiMessage(std::span<const std::uint8_t> d, Emit&& emit) {
    std::uint8_t running = 0;
    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t b = d[i];
        if (b >= 0xf8) {
            emit(d.subspan(i, 1));
            ++i;
            continue;
        }
        if (b == 0xf0) {
            running = 0;
            std::size_t end = i + 1;
            while (end < d.size() && d[end] != 0xf7 && !(d[end] & 0x80 && d[end] < 0xf8)) ++end;
            if (end < d.size() && d[end] == 0xf7) emit(d.subspan(i, end + 1 - i));
            i = end < d.size() && d[end] == 0xf7 ? end + 1 : end;
            continue;
        }
        std::uint8_t message[3];
        std::size_t at = i;
        if (b & 0x80) {
            message[0] = b;
            running = b < 0xf0 ? b : 0;  // system common messages end running status
            ++at;
        } else if (running) {
            message[0] = running;
        } else {
            ++i;  // data with nothing to belong to
            continue;
        }
        const std::size_t need = midiDataBytes(message[0]);
        std::size_t have = 0;
        while (have < need && at < d.size()) {
            const std::uint8_t x = d[at];
            if (x >= 0xf8) {
                emit(d.subspan(at, 1));  // real time may come between a message's bytes
                ++at;
                continue;
            }
            if (x & 0x80) break;  // cut short by the next status
            message[1 + have++] = x;
            ++at;
        }
        if (have == need) emit(std::span<const std::uint8_t>(message, need + 1));
        i = at;
    }
}

}  // namespace lv
