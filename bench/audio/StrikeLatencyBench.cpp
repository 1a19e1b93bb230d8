// End-to-end delay from a strike (the list and bang sent to a voice) to the first non-silent sample
// that another program reads at our JACK output port, in frames. A real JACK server (dummy driver) at
// 48000 Hz with a period of 512 frames, the app's 8 ticks. Goal: at most one buffer plus one tick
// (512 + 64 frames). The strike is timed with jack_frame_time(), which extrapolates from the last
// cycle: on a busy machine, where the dummy driver's cycles run late, single figures scatter; read the
// median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/platform/interapp/SoundRig.h"
#include "tests/support/JackServer.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace {

using lv::test::pumpUntil;

void BM_StrikeToPort(benchmark::State& state) {
    constexpr int kPeriod = 512;
    lv::test::JackServer server({.sampleRate = 48000, .period = kPeriod});
    server.makeDefault();
    lv::ManualRunLoop loop;
    lv::RunLoop::setMain(&loop);
    {
        lv::test::SoundRig rig;
        lv::test::Listener listener;
        if (!rig.ok() || !listener.ok() ||
            !pumpUntil(loop, [&] { return listener.listenTo(rig.clientName(), "Lunavel Output"); })) {
            state.SkipWithError("the sound path did not come up on the JACK server");
        } else {
            rig.reverb(false);
            std::vector<double> delays;
            int strike = 0;
            for (auto _ : state) {
                for (int i = 0; i < 24; ++i, ++strike) {
                    const int voice = strike % 8;
                    const float note = 48.0f + float(strike % 24);
                    // The last note has rung out: four whole silent periods.
                    pumpUntil(loop, [&] { return listener.silentCycles() >= 4; });
                    const jack_nframes_t at = listener.now();
                    listener.arm(at);
                    rig.strike(voice, note);
                    if (!pumpUntil(
                            loop, [&] { return listener.heard(); }, std::chrono::seconds(2))) {
                        state.SkipWithError("a strike was never heard");
                        break;
                    }
                    delays.push_back(double(static_cast<std::int32_t>(listener.heardAt() - at)));
                    rig.release(voice, note);
                }
            }
            if (!delays.empty()) {
                double sum = 0;
                for (double d : delays) sum += d;
                std::sort(delays.begin(), delays.end());
                state.counters["frames_mean"] = sum / double(delays.size());
                state.counters["frames_median"] = delays[delays.size() / 2];
                state.counters["frames_p90"] = delays[delays.size() * 9 / 10];
                state.counters["frames_max"] = delays.back();
                state.counters["frames_goal"] = kPeriod + 64;
                state.counters["strikes"] = double(delays.size());
            }
        }
    }
    lv::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_StrikeToPort)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
