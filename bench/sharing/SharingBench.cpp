// A share of a 64-pad layout (picture drawn and encoded, archive, picture upload, lookup by "ID",
// record save) from the call on the main thread to the share link arriving there, against the backend
// in $LUNAVEL_BACKEND_URL (or the backend settings file). The first share makes the record; the
// measured ones update it, as re-shares do. Reported with its median.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "LVClasses/core/LVController.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "bench/support/BenchLayouts.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/ManualRunLoop.h"

namespace {

using namespace lv;

struct Link : LVShareDelegate {
    void shareDialog(const std::string& link) override { received = link; }
    std::string received;
};

void ShareOf64Pads(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_sharing";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    (void)app;

    const auto dir =
        std::filesystem::temp_directory_path() / ("lv-bench-sharing-" + std::to_string(::getpid()));
    ::setenv("LV_DOCUMENTS_DIR", (dir / "documents").c_str(), 1);
    ManualRunLoop loop;
    RunLoop::setMain(&loop);
    {
        UserDefaults defaults((dir / "defaults.plist").string());
        LVController controller(defaults, loop);
        backend::BackendClient client(backend::BackendConfig::load(), loop);
        LVCosmoria cosmoria(
            controller, client, [] { return nullptr; }, loop);
        const auto layout = lv::bench::layout64();
        auto link = std::make_shared<Link>();
        auto share = [&]() -> bool {
            link->received.clear();
            cosmoria.startShare(*layout, true, link);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (link->received.empty() && std::chrono::steady_clock::now() < deadline)
                if (loop.runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return !link->received.empty();
        };
        if (!share()) {
            state.SkipWithError("the share did not complete: is the backend running (scripts/backend)?");
        } else {
            for (auto _ : state) {
                if (!share()) {
                    state.SkipWithError("a share did not complete");
                    break;
                }
            }
        }
    }
    RunLoop::setMain(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(ShareOf64Pads)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
