// Padlayout archives and built-in layouts: encode and decode of a 64-pad layout (about 7 KB), the
// same bytes through libplist's own binary reader for comparison, and reading every built-in layout.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>

#include "LVClasses/core/LVController.h"
#include "bench/support/BenchLayouts.h"

namespace {

using lv::bench::layout64;

void EncodeLayout64(benchmark::State& state) {
    auto l = layout64();
    for (auto _ : state) benchmark::DoNotOptimize(l->archive());
    state.counters["bytes"] = static_cast<double>(l->archive().size());
}
BENCHMARK(EncodeLayout64)->Unit(benchmark::kMicrosecond);

void DecodeLayout64(benchmark::State& state) {
    lv::Bytes bytes = layout64()->archive();
    for (auto _ : state) benchmark::DoNotOptimize(lv::LVPadlayout::unarchive(bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(DecodeLayout64)->Unit(benchmark::kMicrosecond);

// libplist's generic binary reader on the same bytes (tree only, no layout built).
void LibplistParseLayout64(benchmark::State& state) {
    lv::Bytes bytes = layout64()->archive();
    for (auto _ : state) {
        plist_t p = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                       &p);
        plist_free(p);
    }
}
BENCHMARK(LibplistParseLayout64)->Unit(benchmark::kMicrosecond);

void ReadEveryBuiltinLayout(benchmark::State& state) {
    ::setenv("LV_RESOURCES_DIR", LV_SOURCE_RESOURCES, 1);
    for (auto _ : state) {
        lv::LVController c;
        c.loadBuildInPadlayouts();
        benchmark::DoNotOptimize(c.buildinPadlayouts());
    }
}
BENCHMARK(ReadEveryBuiltinLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
