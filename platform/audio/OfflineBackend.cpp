/*
 * Drives the host's process callback without a sound device, always with silent input. open()
 * sizes a silent input buffer and a scratch output buffer to one period from the format, so it
 * must come before render() or start(). render() splits any frame count into host calls of at most
 * one period. In paced mode start() runs a thread that renders one period into the scratch buffer
 * per period of monotonic-clock time, until stop() or close() joins it.
 */
#include "platform/audio/OfflineBackend.h"

#include <time.h>

#include <algorithm>
#include <array>

#include "platform/audio/PeriodAdapter.h"

namespace lv {

OfflineBackend::OfflineBackend(AudioBackendHost& host, bool paced) : host_(host), paced_(paced) {}

OfflineBackend::~OfflineBackend() {
    close();
}

bool OfflineBackend::open(AudioFormat& format, std::string&) {
    format_ = format;
    // Period in frames: 4 ticks per buffer give 4 × 64 = 256. Channel counts of 0 are taken as 1
    // here and in render() and run(), which get the period back by dividing the buffer size.
    const int period = std::max(1, format.ticksPerBuffer) * PeriodAdapter::kTickFrames;
    silence_.assign(static_cast<size_t>(period) * static_cast<size_t>(std::max(format.inChannels, 1)), 0.0f);
    scratch_.assign(static_cast<size_t>(period) * static_cast<size_t>(std::max(format.outChannels, 1)), 0.0f);
    return true;
}

bool OfflineBackend::start(std::string&) {
    // Unpaced backends start nothing; exchange keeps a second start() from spawning another
    // thread.
    if (!paced_ || running_.exchange(true)) return true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void OfflineBackend::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void OfflineBackend::close() {
    stop();
}

void OfflineBackend::render(float* const* out, int frames) noexcept {
    const int period = static_cast<int>(silence_.size()) / std::max(format_.inChannels, 1);
    std::array<const float*, PeriodAdapter::kMaxChannels> in{};
    std::array<float*, PeriodAdapter::kMaxChannels> o{};
    const int ins = std::min(format_.inChannels, PeriodAdapter::kMaxChannels);
    const int outs = std::min(format_.outChannels, PeriodAdapter::kMaxChannels);
    for (int c = 0; c < ins; ++c)
        in[c] = silence_.data() + static_cast<size_t>(c) * static_cast<size_t>(period);
    // One host call covers at most one period, since silence_ holds only a period of input. 600
    // frames with a 256-frame period become calls of 256, 256 and 88, written at offsets 0, 256
    // and 512.
    for (int done = 0; done < frames;) {
        const int n = std::min(period, frames - done);
        for (int c = 0; c < outs; ++c) o[c] = out[c] + done;
        host_.process(in.data(), o.data(), n);
        done += n;
    }
}

void OfflineBackend::run() {
    const int period = static_cast<int>(scratch_.size()) / std::max(format_.outChannels, 1);
    std::array<float*, PeriodAdapter::kMaxChannels> out{};
    const int outs = std::min(format_.outChannels, PeriodAdapter::kMaxChannels);
    for (int c = 0; c < outs; ++c)
        out[c] = scratch_.data() + static_cast<size_t>(c) * static_cast<size_t>(period);
    // 256 frames at 48000 Hz give 5333333 ns. Absolute deadlines keep the time spent rendering
    // from adding drift.
    const long periodNs = static_cast<long>(1e9 * period / std::max(format_.sampleRate, 1));
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (running_.load(std::memory_order_relaxed)) {
        render(out.data(), period);
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec + 1) next = now;  // after a stall (a suspend), no catching up in a burst
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

}  // namespace lv
