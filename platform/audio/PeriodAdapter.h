#pragma once
// Adapts the host's period (JACK or the sound card may ask for 32, 100, 4096 frames, and change it
// while running) to the engine's fixed ticks of 64 frames: every frame the engine renders reaches
// the host exactly once and in order, and nothing here allocates.
//
// Each host period asks the engine once, for all the ticks that period needs (the engine takes its
// lock once per call, so one call per period means one try of the lock per period); periods longer
// than kMaxTicksPerCall ticks are asked for in parts.
//
// Without input the engine renders a tick only when the host needs frames the adapter does not hold
// yet, so no latency is added. With input a tick can only be rendered once its 64 input frames have
// arrived, so the output runs exactly one tick (64 frames) behind, whatever the period; the first
// 64 frames out are silence.
//
// Threads: configure() and latency() from the main thread while the adapter is not processing
// (configure allocates); process() and reset() from the audio thread (real-time safe: no
// allocation, no lock, no I/O).

#include <vector>

#include "platform/audio/AudioRender.h"

namespace lv {

class PeriodAdapter {
public:
    static constexpr int kTickFrames = 64;
    static constexpr int kMaxChannels = 16;
    // 8192 frames: the longest period JACK and PipeWire offer.
    static constexpr int kMaxTicksPerCall = 128;

    // Channel counts are clamped to 0..kMaxChannels. render must outlive its use by process().
    void configure(int inChannels, int outChannels, const RenderFunction* render);
    // Forgets any partial tick (the next frames start a fresh tick). Audio thread or while stopped.
    void reset() noexcept;
    // Deinterleaved host buffers: in[c] (inChannels of them) and out[c] (outChannels), frames each.
    // Audio thread.
    void process(const float* const* in, float* const* out, int frames) noexcept;

    int inChannels() const { return inChannels_; }
    int outChannels() const { return outChannels_; }
    // Frames between a frame entering the engine and leaving the adapter.
    int latency() const { return inChannels_ > 0 ? kTickFrames : 0; }

private:
    void processPart(const float* const* in, float* const* out, int offset, int frames) noexcept;

    int inChannels_ = 0;
    int outChannels_ = 2;
    const RenderFunction* render_ = nullptr;
    // Input frames of the tick being filled (interleaved, as the engine takes them).
    std::vector<float> in_;
    int inFrames_ = 0;
    // Rendered frames not handed out yet (interleaved, as the engine gives them), from outStart_.
    std::vector<float> out_;
    int outStart_ = 0;
    int outFrames_ = 0;
};

}  // namespace lv
