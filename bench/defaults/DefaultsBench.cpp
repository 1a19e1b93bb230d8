// What a settings slider costs: one setter writes its key and synchronises the whole store, on every
// intermediate value. The store holds every settings key and a five-slot list of layouts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

struct Store {
    Store() {
        std::string tmpl = (fs::temp_directory_path() / "lv-bench-defaults-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        defaults = std::make_unique<lv::UserDefaults>(dir + "/defaults.plist");
        auto& d = *defaults;
        for (const char* key :
             {"SizeDetectionOn", "ReverbState", "HideToolbarState", "DisableSleep", "HideNotenames",
              "MIDIOut", "MIDIChannels", "MIDIPitchbend", "MIDIPoly", "MIDILegato", "Monomode",
              "LunavelSoundWhenMIDIOn", "EnableNetworkMIDI", "SnapIn", "Update_1_6_1"})
            d.setBool(key, true);
        d.setFloat("SizeScaleFactor", 0.94f);
        d.setFloat("BendingFactor", 0.4f);
        d.setFloat("ReverbWet", 0.4f);
        d.setInteger("MIDIPressure", 1);
        d.setInteger("DefaultFavoriteButton", 1);
        d.setInteger("currentPadlayout", 1);
        lv::DefaultsDictionary map;
        for (int i = 0; i < 8; ++i) map[std::to_string(i)] = 1;
        d.setObject("touchToChannelMapping", map);
        // A keyed archive of five layouts of about twenty pads each is some 30 KB.
        lv::DefaultsData slots(30 * 1024);
        for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<std::uint8_t>(i * 131);
        d.setData("LoadedPadlayouts", slots);
        d.synchronize();
        d.flush();
    }
    ~Store() {
        defaults.reset();  // its writer is done before the folder goes
        fs::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<lv::UserDefaults> defaults;
};

void BM_SliderSetAndSynchronize(benchmark::State& state) {
    Store store;
    float wet = 0.0f;
    for (auto _ : state) {
        wet = wet >= 1.0f ? 0.0f : wet + 0.001f;
        store.defaults->setFloat("ReverbWet", wet);
        benchmark::DoNotOptimize(store.defaults->synchronize());
    }
}
BENCHMARK(BM_SliderSetAndSynchronize)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The same step waiting until the file is on disk: what the writer thread spends, the disk's share.
void BM_SliderSetSynchronizeAndFlush(benchmark::State& state) {
    Store store;
    float wet = 0.0f;
    for (auto _ : state) {
        wet = wet >= 1.0f ? 0.0f : wet + 0.001f;
        store.defaults->setFloat("ReverbWet", wet);
        store.defaults->synchronize();
        benchmark::DoNotOptimize(store.defaults->flush());
    }
}
BENCHMARK(BM_SliderSetSynchronizeAndFlush)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_SynchronizeUnchanged(benchmark::State& state) {
    Store store;
    for (auto _ : state) {
        store.defaults->setFloat("ReverbWet", 0.4f);
        benchmark::DoNotOptimize(store.defaults->synchronize());
    }
}
BENCHMARK(BM_SynchronizeUnchanged);

}  // namespace
