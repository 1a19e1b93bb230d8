#include "platform/audio/PeriodAdapter.h"

#include <algorithm>
#include <cstddef>

namespace lv {

namespace {
// Room for one call's ticks and what is held over between calls (less than a tick, or with input
// the tick of latency and a partly filled tick).
constexpr std::size_t kHeldFrames =
    std::size_t(PeriodAdapter::kMaxTicksPerCall + 2) * PeriodAdapter::kTickFrames;
}  // namespace

void PeriodAdapter::configure(int inChannels, int outChannels, const RenderFunction* render) {
    inChannels_ = std::clamp(inChannels, 0, kMaxChannels);
    outChannels_ = std::clamp(outChannels, 0, kMaxChannels);
    render_ = render;
    in_.assign(kHeldFrames * std::size_t(inChannels_), 0.0f);
    out_.assign(kHeldFrames * std::size_t(outChannels_), 0.0f);
    reset();
}

void PeriodAdapter::reset() noexcept {
    inFrames_ = 0;
    outStart_ = 0;
    // Without input, nothing is held; with input, the output starts one (silent) tick behind.
    outFrames_ = inChannels_ > 0 ? kTickFrames : 0;
    std::fill(out_.begin(), out_.begin() + std::ptrdiff_t(outFrames_) * outChannels_, 0.0f);
}

void PeriodAdapter::process(const float* const* in, float* const* out, int frames) noexcept {
    constexpr int kPart = kMaxTicksPerCall * kTickFrames;
    for (int done = 0; done < frames; done += kPart)
        processPart(in, out, done, std::min(kPart, frames - done));
}

void PeriodAdapter::processPart(const float* const* in, float* const* out, int offset, int frames) noexcept {
    const int ins = inChannels_;
    const int outs = outChannels_;
    int ticks = 0;
    if (ins > 0) {
        for (int c = 0; c < ins; ++c) {
            const float* src = in[c] + offset;
            float* dst = in_.data() + std::ptrdiff_t(inFrames_) * ins + c;
            for (int i = 0; i < frames; ++i) dst[i * ins] = src[i];
        }
        inFrames_ += frames;
        ticks = inFrames_ / kTickFrames;
    } else if (frames > outFrames_) {
        ticks = (frames - outFrames_ + kTickFrames - 1) / kTickFrames;
    }

    if (ticks > 0) {
        // What is held moves to the front (less than two ticks), and the new ticks follow it.
        if (outStart_ > 0) {
            std::copy_n(out_.begin() + std::ptrdiff_t(outStart_) * outs, std::ptrdiff_t(outFrames_) * outs,
                        out_.begin());
            outStart_ = 0;
        }
        float* dst = out_.data() + std::ptrdiff_t(outFrames_) * outs;
        if (render_ && *render_) {
            (*render_)(ticks, in_.data(), dst);
        } else {
            std::fill(dst, dst + std::ptrdiff_t(ticks) * kTickFrames * outs, 0.0f);
        }
        outFrames_ += ticks * kTickFrames;
        if (ins > 0) {
            const int used = ticks * kTickFrames;
            inFrames_ -= used;
            std::copy_n(in_.begin() + std::ptrdiff_t(used) * ins, std::ptrdiff_t(inFrames_) * ins,
                        in_.begin());
        }
    }

    for (int c = 0; c < outs; ++c) {
        const float* src = out_.data() + std::ptrdiff_t(outStart_) * outs + c;
        float* dst = out[c] + offset;
        for (int i = 0; i < frames; ++i) dst[i] = src[i * outs];
    }
    outStart_ += frames;
    outFrames_ -= frames;
}

}  // namespace lv
