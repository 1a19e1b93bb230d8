// The audio layer's own cost per host period, without the engine: the period adapter's copying and
// the controller's path around it (an engine stand-in that only writes silence).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/audio/AudioController.h"
#include "platform/audio/PeriodAdapter.h"
#include "tests/support/ManualRunLoop.h"

namespace {

const lv::RenderFunction silence = [](int ticks, const float*, float* out) {
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(ticks) * 64 * 2);
};

// Frames per second through the adapter, stereo out, for periods that are and are not whole ticks.
void BM_PeriodAdapter(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    lv::PeriodAdapter adapter;
    adapter.configure(0, 2, &silence);
    std::vector<float> l(static_cast<size_t>(period)), r(static_cast<size_t>(period));
    float* out[] = {l.data(), r.data()};
    for (auto _ : state) {
        adapter.process(nullptr, out, period);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * period);
}
BENCHMARK(BM_PeriodAdapter)->Arg(32)->Arg(100)->Arg(256)->Arg(512)->Arg(4096);

// One 512-frame buffer through the controller with the offline backend (what JACK and RtAudio add
// on top is their own).
void BM_ControllerOffline(benchmark::State& state) {
    lv::ManualRunLoop loop;
    lv::RunLoop::setMain(&loop);
    {
        lv::AudioController audio(
            silence, {.backends = {lv::AudioController::Backend::Offline}, .pacedOffline = false});
        audio.configurePlayback(44100, 2, false, true);
        audio.setActive(true);
        std::vector<float> l(512), r(512);
        float* out[] = {l.data(), r.data()};
        for (auto _ : state) {
            audio.renderOffline(out, 512);
            benchmark::DoNotOptimize(l.data());
        }
        state.SetItemsProcessed(state.iterations() * 512);
    }
    lv::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_ControllerOffline);

}  // namespace
