#include "platform/audio/PeriodAdapter.h"

#include <algorithm>

namespace lv {

void PeriodAdapter::configure(int inChannels, int outChannels, const RenderFunction* render) {
    inChannels_ = std::clamp(inChannels, 0, kMaxChannels);
    outChannels_ = std::clamp(outChannels, 0, kMaxChannels);
    render_ = render;
    reset();
}

void PeriodAdapter::reset() noexcept {
    in_.fill(0.0f);
    out_.fill(0.0f);
    // Without input, nothing is held; with input, the output starts one (silent) tick behind.
    pos_ = inChannels_ > 0 ? 0 : kTickFrames;
}

void PeriodAdapter::renderTick() noexcept {
    if (render_ && *render_) {
        (*render_)(1, in_.data(), out_.data());
    } else {
        out_.fill(0.0f);
    }
}

void PeriodAdapter::process(const float* const* in, float* const* out, int frames) noexcept {
    const int ins = inChannels_;
    const int outs = outChannels_;
    int done = 0;
    while (done < frames) {
        if (ins == 0 && pos_ == kTickFrames) {
            renderTick();
            pos_ = 0;
        }
        const int n = std::min(frames - done, kTickFrames - pos_);
        for (int c = 0; c < outs; ++c) {
            const float* src = out_.data() + pos_ * outs + c;
            float* dst = out[c] + done;
            for (int i = 0; i < n; ++i) dst[i] = src[i * outs];
        }
        for (int c = 0; c < ins; ++c) {
            const float* src = in[c] + done;
            float* dst = in_.data() + pos_ * ins + c;
            for (int i = 0; i < n; ++i) dst[i * ins] = src[i];
        }
        pos_ += n;
        done += n;
        if (ins > 0 && pos_ == kTickFrames) {
            renderTick();
            pos_ = 0;
        }
    }
}

}  // namespace lv
