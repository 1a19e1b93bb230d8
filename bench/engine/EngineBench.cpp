// The engine and its signal objects: cost per sample of freeverb~ (both routines) against the full
// reverb of the same algorithm, compressor~, render throughput of a patch with both, and the cost of a
// reverb tail decaying through the denormal range.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "LVClasses/core/externals/externals.h"
#include "bench/engine/ReferenceReverb.h"
#include "platform/pd/Denormals.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "z_libpd.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 64;
constexpr int kTicks = 8;  // engine ticks per audio buffer, as the app renders them

void startEngine() {
    lv::PdBase::initialise();
    lv::registerSignalObjects();
    lv::PdBase::openAudio(2, 2, kRate);
    lv::PdBase::computeAudio(true);
}

std::string fixtureDir() {
    const char* dir = std::getenv("LV_SOURCE_DIR");
    return std::string(dir ? dir : LV_SOURCE_DIR_DEFAULT) + "/tests/fixtures/pd";
}

std::vector<float> noise(std::size_t n, float level, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-level, level);
    std::vector<float> out(n);
    for (auto& s : out) s = unit(random);
    return out;
}

// Seconds per sample, shown by the library in its own units (n = nanoseconds).
benchmark::Counter perSample(double samplesPerIteration) {
    return benchmark::Counter(samplesPerIteration,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FreeverbRoutine(benchmark::State& state, bool eightAtATime) {
    startEngine();
    t_freeverb* x;
    {
        lv::PdBase::ScopedLock lock;
        x = static_cast<t_freeverb*>(freeverb_new(0));
    }
    const auto inL = noise(kBlock, 1, 1), inR = noise(kBlock, 1, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    t_int w[7] = {0,
                  reinterpret_cast<t_int>(x),
                  reinterpret_cast<t_int>(inL.data()),
                  reinterpret_cast<t_int>(inR.data()),
                  reinterpret_cast<t_int>(outL.data()),
                  reinterpret_cast<t_int>(outR.data()),
                  kBlock};
    auto routine = eightAtATime ? freeverb_perf8 : freeverb_perform;
    lv::ScopedFlushDenormals flush;
    for (auto _ : state) {
        routine(w);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["stereo_sample"] = perSample(kBlock);
    lv::PdBase::ScopedLock lock;
    pd_free(&x->x_obj.ob_pd);
}

void BM_FreeverbPerSample(benchmark::State& state) {
    FreeverbRoutine(state, false);
}
void BM_FreeverbEightSamples(benchmark::State& state) {
    FreeverbRoutine(state, true);
}

void BM_FullReverbReference(benchmark::State& state) {
    ref_reverb x;
    ref_reverb_init(&x, kRate);
    const auto inL = noise(kBlock, 1, 1), inR = noise(kBlock, 1, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    lv::ScopedFlushDenormals flush;
    for (auto _ : state) {
        ref_reverb_process(&x, inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["stereo_sample"] = perSample(kBlock);
    ref_reverb_free(&x);
}

void BM_Compressor(benchmark::State& state) {
    startEngine();
    t_compressor* x;
    {
        lv::PdBase::ScopedLock lock;
        x = static_cast<t_compressor*>(compressor_new());
        compressor_strength(x, 2);
    }
    const auto in = noise(kBlock, 1, 3);
    std::vector<float> out(kBlock);
    t_int w[5] = {0, reinterpret_cast<t_int>(in.data()), reinterpret_cast<t_int>(out.data()), kBlock,
                  reinterpret_cast<t_int>(x)};
    lv::ScopedFlushDenormals flush;
    for (auto _ : state) {
        compressor_perform(w);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["sample"] = perSample(kBlock);
    lv::PdBase::ScopedLock lock;
    pd_free(&x->x_obj.ob_pd);
}

// A patch with freeverb~ feeding two compressor~s, rendered through the engine's render call.
void BM_RenderPatchWithBoth(benchmark::State& state) {
    startEngine();
    auto patch = lv::PdFile::openFileNamed("both.pd", fixtureDir());
    if (!patch) {
        state.SkipWithError("both.pd did not open");
        return;
    }
    const std::string dz = std::to_string(patch->dollarZero());
    lv::PdBase::sendMessage(dz + "-fv", "dry", {0.5f});
    lv::PdBase::sendFloat(dz + "-strength", 1);
    const auto in = noise(2 * kBlock * kTicks, 0.5f, 4);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        lv::PdBase::processFloat(kTicks, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(double(kBlock * kTicks) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The reverb patch fed an active signal, or left with a tail that has decayed into the denormal
// range (input silent). The tail is prepared before timing; the timed buffers stay in that range.
enum class Feed { Active, Tail, TailWithoutFlushing };

void ReverbCost(benchmark::State& state, Feed feed) {
    startEngine();
    auto patch = lv::PdFile::openFileNamed("reverb.pd", fixtureDir());
    if (!patch) {
        state.SkipWithError("reverb.pd did not open");
        return;
    }
    const bool flush = feed != Feed::TailWithoutFlushing;
    auto renderBuffer = [flush](const float* in, float* out) {
        if (flush)
            lv::PdBase::processFloat(kTicks, in, out);
        else
            libpd_process_float(kTicks, in, out);  // the engine alone, as it would run unguarded
    };
    const auto active = noise(2 * kBlock * kTicks, 0.5f, 5);
    std::vector<float> silent(active.size()), out(active.size());
    if (feed != Feed::Active) {
        std::vector<float> impulse(active.size());
        impulse[0] = impulse[1] = 1;
        renderBuffer(impulse.data(), out.data());
        // Let the tail decay until the output is down at the bottom of the normal range.
        for (int buffer = 0; buffer < 60 * kRate / (kBlock * kTicks); ++buffer) {
            renderBuffer(silent.data(), out.data());
            float peak = 0;
            for (float s : out) peak = std::max(peak, std::fabs(s));
            if (buffer * kBlock * kTicks > kRate && peak < 1e-37f) break;  // after the first echoes
        }
    }
    const float* in = feed == Feed::Active ? active.data() : silent.data();
    int denormal = 0;  // output samples in the denormal range while timed
    for (auto _ : state) {
        renderBuffer(in, out.data());
        benchmark::DoNotOptimize(out.data());
        for (float s : out) denormal += std::fpclassify(s) == FP_SUBNORMAL;
    }
    state.counters["stereo_sample"] = perSample(kBlock * kTicks);
    state.counters["denormal_share"] = double(denormal) / (double(state.iterations()) * out.size());
}

void BM_ReverbActiveSignal(benchmark::State& state) {
    ReverbCost(state, Feed::Active);
}
void BM_ReverbDecayingTail(benchmark::State& state) {
    ReverbCost(state, Feed::Tail);
}
void BM_ReverbDecayingTailWithoutFlushToZero(benchmark::State& state) {
    ReverbCost(state, Feed::TailWithoutFlushing);
}

// On a shared machine the fastest repetition is the best estimate of the cost itself.
double fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

}  // namespace

BENCHMARK(BM_FreeverbPerSample)->ComputeStatistics("min", fastest);
BENCHMARK(BM_FreeverbEightSamples)->ComputeStatistics("min", fastest);
BENCHMARK(BM_FullReverbReference)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Compressor)->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderPatchWithBoth)->ComputeStatistics("min", fastest);
// A fixed number of buffers keeps the timed part of the tail inside the denormal range (about 1.2 s).
BENCHMARK(BM_ReverbActiveSignal)->Iterations(100);
BENCHMARK(BM_ReverbDecayingTail)->Iterations(100);
BENCHMARK(BM_ReverbDecayingTailWithoutFlushToZero)->Iterations(100);
