// Downloading a layout from the library browser, as long as it holds the main thread: Lunavel launched
// whole (offscreen platform, offline audio), the browser open over its play screen, and a card of a
// 200-pad layout downloaded with the card's own action (stored as a custom file, put into the current
// slot with a new playing surface, the slots saved, the stored layouts read again), then the posted
// work run out. With 0 and with 20 other 200-pad layouts already stored. Reports the median and the
// slowest download.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/sharing/browser/BrowserTestAccess.h"

namespace lv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPads = 200;

std::shared_ptr<LVPadlayout> layout200(int seed) {
    auto l = std::make_shared<LVPadlayout>();
    l->setName("Two hundred " + std::to_string(seed));
    l->setCreator(std::string("bench"));
    l->setObjectID(LVController::createUUID());
    auto pads = std::make_shared<PadList>();
    for (int p = 0; p < kPads; ++p) {
        auto pad = std::make_shared<LVPad>();
        pad->setCenter({30.0 + (p % 20) * 50 + seed % 7, 40.0 + (p / 20) * 70});
        pad->setRadius(22);
        pad->setMidi(static_cast<float>(36 + (p + seed) % 60));
        std::string label = "p";
        label += std::to_string(p);
        pad->setLabel(label);
        pads->push_back(pad);
    }
    l->setPads(pads);
    return l;
}

void BM_DownloadFromBrowser(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int stored = static_cast<int>(state.range(0));
    test::LaunchedApp app;
    app.launch();
    // The play area scaled as on a 1280 x 900 screen.
    app.delegate().window()->resize(1280, 900);
    for (int i = 0; i < stored; ++i) app.controller().storePadlayout(*layout200(1000 + i));

    LVCosmoriaViewController::Environment env;
    env.controller = &app.controller();
    env.presenter = app.root().view();
    env.loop = &app.loop;
    LVCosmoriaViewController browser(env);
    browser.view()->show();
    app.controller().loadCustomPadlayouts();

    std::vector<double> ms, paint;
    int seed = 0;
    for (auto _ : state) {
        auto* card = static_cast<LVCosmoriaCollectionViewCell*>(
            browser.makeCard(LVCosmoriaViewControllerTestAccess::contentView(browser)));
        auto layout = layout200(seed++);
        card->setCellPadlayout(layout, cosmoriaPreviewImage(*layout, 768));
        const auto start = Clock::now();
        browser.actionButton(card);
        QCoreApplication::sendPostedEvents();
        app.loop.advance(RunLoop::Seconds(0));
        const auto downloaded = Clock::now();
        benchmark::DoNotOptimize(app.delegate().window()->grab());
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
        paint.push_back(std::chrono::duration<double, std::milli>(Clock::now() - downloaded).count());
        if (app.play().getCurrentPadlayout()->name() != layout->name()) {
            state.SkipWithError("the download did not reach the slot in play");
            break;
        }
        // The card's animation and the old surfaces are let go outside the measure.
        app.loop.advance(RunLoop::Seconds(2));
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Each download adds a stored layout: keep the count the argument names.
        const auto id = layout->objectID();
        app.controller().removeCustomPadlayout(id);
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    std::sort(paint.begin(), paint.end());
    state.counters["frame_ms"] = paint[paint.size() / 2];
}

BENCHMARK(BM_DownloadFromBrowser)
    ->ArgName("stored")
    ->Arg(0)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv
