// Padlayout archives and built-in layouts: encode and decode of a 64-pad layout (about 7 KB), the
// same bytes through libplist's own binary reader for comparison, and reading every built-in layout.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>

#include "LVClasses/core/LVController.h"

namespace {

std::shared_ptr<lv::LVPadlayout> layout64() {
    auto l = std::make_shared<lv::LVPadlayout>();
    l->setName(std::string("Sixty-four"));
    l->setObjectID(lv::LVController::createUUID());
    l->setDescription(std::string("an eight by eight grid"));
    l->setCreator(std::string("bench"));
    auto pads = std::make_shared<lv::PadList>();
    for (int i = 0; i < 64; ++i) {
        auto p = std::make_shared<lv::LVPad>();
        p->setCenter({64.0 + 128.0 * (i % 8), 48.0 + 96.0 * (i / 8)});
        p->setRadius(40.5f);
        p->setMidi(static_cast<float>(36 + i));
        p->setFinetune(0.01f * static_cast<float>(i % 7));
        p->setLabel(i % 4 == 0 ? std::optional<std::string>("pad " + std::to_string(i)) : std::nullopt);
        p->setNumber(i);
        p->setMidiChannel(i % 17);
        pads->push_back(p);
    }
    l->setPads(pads);
    return l;
}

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
