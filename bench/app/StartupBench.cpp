// Start-up time: from making the application delegate (the Qt application already exists) through the
// whole start-up sequence (settings, root screen and menu bar, engine, "main.pd", the eight voice
// patches, the surface of the current slot, the remote triggers) to the first buffer the engine
// renders (8 ticks of 64 frames, offline backend). A first start (fresh settings) and a later one.
// Reports the median and the slowest launch; goal: under 500 ms. The Qt application's own making
// happens once per process and is reported apart, as qt_application_ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv {
namespace {

double qtApplicationMs() {
    static const double ms = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const auto start = std::chrono::steady_clock::now();
        test::qtApplication();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }();
    return ms;
}

void BM_StartupToFirstBuffer(benchmark::State& state) {
    const bool firstStart = state.range(0) == 1;
    const double qt = qtApplicationMs();
    std::vector<double> ms;
    test::LaunchedApp* later = nullptr;
    std::unique_ptr<test::LaunchedApp> kept;
    if (!firstStart) {
        kept = std::make_unique<test::LaunchedApp>();
        kept->launch();  // the settings of a previous run
        kept->quit();
        later = kept.get();
    }
    for (auto _ : state) {
        std::unique_ptr<test::LaunchedApp> fresh;
        test::LaunchedApp& app = firstStart ? *(fresh = std::make_unique<test::LaunchedApp>()) : *later;
        const auto start = std::chrono::steady_clock::now();
        app.launch(true);  // a first start's welcome screen is part of it; closing it is not
        const std::vector<float> buffer = app.render(512);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (buffer.size() != 512) {
            state.SkipWithError("the offline backend rendered nothing");
            break;
        }
        if (!app.delegate().MainPatch() || app.delegate().voicePatchDollarZeros().size() != 8) {
            state.SkipWithError("start-up did not open the patches: no figure for a broken launch");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
        app.quit();
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["qt_application_ms"] = qt;
}

BENCHMARK(BM_StartupToFirstBuffer)
    ->ArgName("first_start")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv
