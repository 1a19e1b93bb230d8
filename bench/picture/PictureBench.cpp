// The PNG of a 64-pad layout (an 8 x 8 grid of pads on the 1024 x 768 surface, a third of them with
// labels): drawn into the 800 x 600 picture and encoded, as a share does on its worker; and the
// drawing alone. Reported with their medians.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>

#include "LVClasses/editor/picture/LVPadlayoutExporter.h"

namespace {

void gui() {
    static int argc = 1;
    static char name[] = "bench_picture";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
}

std::shared_ptr<lv::LVPadlayout> grid64() {
    auto layout = std::make_shared<lv::LVPadlayout>();
    auto pads = std::make_shared<lv::PadList>();
    for (int i = 0; i < 64; ++i) {
        auto pad = std::make_shared<lv::LVPad>();
        pad->setCenter({64.0 + 128.0 * (i % 8), 48.0 + 96.0 * (i / 8)});
        pad->setRadius(46);
        pad->setMidi(36 + static_cast<float>(i));
        if (i % 3 == 0) pad->setLabel("pad " + std::to_string(i));
        pads->push_back(pad);
    }
    layout->setPads(pads);
    return layout;
}

void PngOf64Pads(benchmark::State& state) {
    gui();
    const auto layout = grid64();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = lv::pngForPadlayout(*layout, 768);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PngOf64Pads)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void DrawingOf64Pads(benchmark::State& state) {
    gui();
    const auto layout = grid64();
    for (auto _ : state) {
        auto image = lv::LVPadlayoutExporter::imageForPadlayout(*layout, 768);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawingOf64Pads)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
