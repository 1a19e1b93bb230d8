// The touch road's costs: one moved-touch event through a voice (nearest of 32 pads, the 15-value
// list, its send through the engine), a touch-down plus touch-up through the voice pool (counting the
// heap allocations they make), and a settings slider step (setter, engine send, synchronise) on a
// store that holds the five default slots.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVVoice.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/ManualRunLoop.h"

namespace fs = std::filesystem;
using namespace lv;

namespace {

class BenchShell : public LVAppShell {
public:
    int mainPatchDollarZero() const override { return 0; }
    std::vector<int> voicePatchDollarZeros() const override { return voices; }
    LVMidiOutput* midiController() const override { return nullptr; }
    int ipad() const override { return 2; }
    MotionManager* motionManager() const override { return nullptr; }
    void setIdleTimerDisabled(bool) override {}
    std::vector<int> voices;
};

// The engine with eight opened voice patches, a controller over a fresh store, and a 32-pad layout
// (a grid of 8 x 4 pads of radius 50 on the 1024 x 768 play area).
struct Rig {
    Rig() {
        std::string tmpl = (fs::temp_directory_path() / "lv-bench-voices-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        PdBase::initialise();
        for (int k = 0; k < 8; ++k) {
            patches.push_back(PdFile::openFileNamed("probe_voice.pd", LV_BENCH_DIR));
            shell.voices.push_back(patches.back()->dollarZero());
        }
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setAppShell(&shell);
        controller->setLunavel(true);
        controller->loadDefaults();
        controller->setNumberOfVoices(8);
        controller->playController().fillUpVoices();
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 8; ++col) {
                auto pad = std::make_shared<LVPad>();
                pad->setCenter({64.0 + 128.0 * col, 96.0 + 192.0 * row});
                pad->setRadius(50);
                pad->setMidi(48.0f + static_cast<float>(row * 8 + col));
                pads.push_back(pad);
            }
        }
    }
    ~Rig() {
        controller.reset();
        defaults.reset();  // its writer is done before the folder goes
        RunLoop::setMain(nullptr);
        fs::remove_all(dir);
    }
    std::string dir;
    ManualRunLoop loop;
    BenchShell shell;
    std::vector<std::unique_ptr<PdFile>> patches;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    PadList pads;
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_MovedTouch(benchmark::State& state) {
    Rig& r = rig();
    LVVoice voice(0, r.shell.voices[0], *r.controller, r.controller->playController());
    double t = 1;
    voice.onTouch(1, {600, 480}, {600, 480}, t, 0.5f, 0, r.pads);
    float x = 600;
    for (auto _ : state) {
        x = x > 640 ? 600 : x + 1;  // wanders across the pad centred at (576, 480)
        voice.onTouch(2, {x, 480}, {x - 1, 480}, t += 0.004, 0.5f, 0, r.pads);
    }
}
BENCHMARK(BM_MovedTouch)->Repetitions(5)->ReportAggregatesOnly();

// A touch begins on a pad and ends, through the pool: a voice is taken, strikes, is released and
// returned. Counts the heap allocations of the whole road per iteration.
void BM_TouchDownUpThroughPool(benchmark::State& state) {
    Rig& r = rig();
    LVPlayController& play = r.controller->playController();
    double t = 1;
    test::AllocationTrap::reset();
    test::AllocationTrap::armThisThread();
    for (auto _ : state) {
        play.dispatchTouch(42, 1, {576, 480}, {576, 480}, t += 0.004, 0.5f, 0, r.pads);
        play.dispatchTouch(42, 0, {576, 480}, {576, 480}, t += 0.004, 0.5f, 0, r.pads);
    }
    test::AllocationTrap::disarmThisThread();
    state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(test::AllocationTrap::count()),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TouchDownUpThroughPool)->Repetitions(5)->ReportAggregatesOnly();

// The pool alone: the same road on an empty layout with fresh voices, which send nothing.
void BM_PoolTakeAndReturn(benchmark::State& state) {
    Rig& r = rig();
    LVPlayController& play = r.controller->playController();
    play.fillUpVoices();
    const PadList none;
    double t = 1;
    test::AllocationTrap::reset();
    test::AllocationTrap::armThisThread();
    for (auto _ : state) {
        play.dispatchTouch(43, 1, {576, 480}, {576, 480}, t += 0.004, 0.5f, 0, none);
        play.dispatchTouch(43, 0, {576, 480}, {576, 480}, t += 0.004, 0.5f, 0, none);
    }
    test::AllocationTrap::disarmThisThread();
    state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(test::AllocationTrap::count()),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PoolTakeAndReturn)->Repetitions(5)->ReportAggregatesOnly();

// A reverb slider step: the setter sends the level, writes the key and synchronises the store,
// which holds every setting and the five default slots.
void BM_ReverbSliderStep(benchmark::State& state) {
    Rig& r = rig();
    float wet = 0;
    for (auto _ : state) {
        wet = wet >= 1.0f ? 0.0f : wet + 0.001f;
        r.controller->setReverbWet(wet);
    }
    state.counters["store_bytes"] = static_cast<double>(fs::file_size(r.defaults->path()));
}
BENCHMARK(BM_ReverbSliderStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
