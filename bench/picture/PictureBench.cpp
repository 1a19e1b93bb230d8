// The PNG of a 64-pad layout (the benchmarks' 8 x 8 grid on the 1024 x 768 surface): drawn into the 800 x 600
// picture and encoded, as a share does on its worker; and the drawing alone. Reported with their medians.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>

#include "LVClasses/picture/LVPadlayoutExporter.h"
#include "bench/support/BenchLayouts.h"

namespace {

void gui() {
    static int argc = 1;
    static char name[] = "bench_picture";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
}

void PngOf64Pads(benchmark::State& state) {
    gui();
    const auto layout = lv::bench::layout64();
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
    const auto layout = lv::bench::layout64();
    for (auto _ : state) {
        auto image = lv::LVPadlayoutExporter::imageForPadlayout(*layout, 768);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawingOf64Pads)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
