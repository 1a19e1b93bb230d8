// The library browser over the backend in $LUNAVEL_BACKEND_URL (scripts/bench starts a local one when
// none is set), seeded with 500 public records of 200 pads each:
// - BM_FirstPaint: from the query to the first painted strip (the answer's 500 records read, the
//   cards in view configured, their layouts fetched, decoded and drawn);
// - BM_ScrollFrame: the strip scrolled across all 500 cards, 24 points per frame, each frame moved
//   and painted; the median and 99th percentile frame, on the first sweep (every card decoded as it
//   comes into view) and on a later one (records already read).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/sharing/browser/LVBackendLibrary.h"
#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"
#include "platform/backend/BackendClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Snapshot.h"
#include "tests/LVClasses/sharing/browser/BrowserTestAccess.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

using Clock = std::chrono::steady_clock;
// seed saves this many records, and BM_FirstPaint counts a run as failed unless exactly this many
// cards are listed.
constexpr int kRecords = 500;
constexpr int kPads = 200;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// State both benchmarks share, built once through rig(): a Qt application, a temporary home, the
// manual loop made main, the controller, backend client and library, the seeded records and a
// shown root widget.
struct Rig {
    Rig() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_library";
        static char* argv[] = {name, nullptr};
        // Qt requires argc and argv to outlive the application, hence static; a QApplication is
        // made only if none exists.
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        char tmpl[] = "/tmp/lv-bench-library-home-XXXXXX";
        // mkdtemp creates the directory under a unique name; home keeps a copy of the path.
        home = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (home + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        defaults = std::make_unique<UserDefaults>(home + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        client = std::make_unique<backend::BackendClient>(backend::BackendConfig::load(), loop);
        library = std::make_unique<LVBackendLibrary>(*client);
        seed();
        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        root->show();
    }
    // The main loop is unset and the temporary home, holding documents and defaults, is removed
    // after the widget, client, controller and defaults are released.
    ~Rig() {
        root.reset();
        client.reset();
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(home);
    }
    void seed() {
        // Saves run asynchronously: each callback bumps done, failures also bump failed, and the
        // pump waits for done to reach kRecords.
        int done = 0, failed = 0;
        std::vector<std::string> ids;
        for (int i = 0; i < kRecords; ++i) {
            LVPadlayout layout;
            auto pads = std::make_shared<PadList>();
            for (int p = 0; p < kPads; ++p) {
                auto pad = std::make_shared<LVPad>();
                // Twenty pads a row 50 points apart, rows 70 apart, shifted by i % 7: record 9's
                // pad 45 sits at (272, 180) with MIDI note 36 + 54 = 90.
                pad->setCenter({20.0 + (p % 20) * 50 + i % 7, 40.0 + (p / 20) * 70});
                pad->setRadius(22);
                pad->setMidi(static_cast<float>(36 + (p + i) % 60));
                pads->push_back(pad);
            }
            layout.setPads(pads);
            layout.setName("Bench layout " + std::to_string(i));
            // The creator is this run's tag, the search term list() sends.
            layout.setCreator(tag);
            layout.setObjectID(LVController::createUUID());
            auto record = std::make_shared<backend::Record>("Padlayout");
            record->set("ID", *layout.objectID());
            record->set("Name", *layout.name());
            record->set("Creator", tag);
            record->set("object", layout.archive());
            record->set("Private", false);
            client->save(record, [&](backend::Result<backend::Done> r) {
                ++done;
                if (!r.ok()) ++failed;
            });
            ids.push_back(*layout.objectID());
        }
        test::pumpUntil(
            loop, [&] { return done == kRecords; }, std::chrono::minutes(5));
        if (failed > 0) std::fprintf(stderr, "bench_library: %d of %d records not saved\n", failed, kRecords);
        // Ratings from 0 to 5 stars, cast as votes are (on a worker: the call blocks).
        std::thread voter([&] {
            int refused = 0;
            // Record i gets (i % 11) / 2 stars: record 7 gets 3.5, record 21 gets 5, and records
            // with i % 11 == 0 get no vote.
            for (int i = 0; i < kRecords; ++i)
                if (i % 11 != 0 && !client
                                        ->callSync("vote", {{"ID", ids[static_cast<std::size_t>(i)]},
                                                            {"vote", static_cast<float>(i % 11) / 2.0f},
                                                            {"previous", 0}})
                                        .ok())
                    ++refused;
            if (refused > 0) std::fprintf(stderr, "bench_library: %d votes not cast\n", refused);
        });
        // Joined before seed returns, as the worker uses ids and the client by reference.
        voter.join();
    }
    // Each call makes a new browser over the root widget, on the rig's controller, library and
    // loop.
    std::unique_ptr<LVCosmoriaViewController> open() {
        LVCosmoriaViewController::Environment env;
        env.controller = controller.get();
        env.library = library.get();
        env.presenter = root.get();
        env.loop = &loop;
        auto browser = std::make_unique<LVCosmoriaViewController>(env);
        browser->view()->show();
        return browser;
    }
    // Pumps until neither the query nor the layout fetches are in flight, for at most 60 seconds;
    // callers treat false as no answer.
    bool list(LVCosmoriaViewController& browser) {
        browser.queryLibraryWithSearchTerm(tag);
        return test::pumpUntil(
            loop,
            [&] {
                return !LVCosmoriaViewControllerTestAccess::querying(browser) &&
                       !LVCosmoriaViewControllerTestAccess::fetchingLayouts(browser);
            },
            std::chrono::seconds(60));
    }

    std::string home;
    // Steady clock ticks at construction make the tag differ from run to run.
    std::string tag = "bench-library-" + std::to_string(Clock::now().time_since_epoch().count());
    ManualRunLoop loop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<LVBackendLibrary> library;
    std::unique_ptr<QWidget> root;
};

// Built on first use, so the records are seeded once per process, whichever benchmark runs first.
Rig& rig() {
    static Rig r;
    return r;
}

void BM_FirstPaint(benchmark::State& state) {
    Rig& r = rig();
    double answer = 0, paint = 0;
    for (auto _ : state) {
        auto browser = r.open();
        const auto start = Clock::now();
        if (!r.list(*browser) || browser->cardCount() != kRecords) {
            state.SkipWithError("the library did not answer with every record");
            return;
        }
        const auto answered = Clock::now();
        benchmark::DoNotOptimize(
            ui::convertViewToImage(LVCosmoriaViewControllerTestAccess::collectionView(*browser)));
        const auto painted = Clock::now();
        // Iteration time runs from the query to the painted image; opening the browser is left
        // out.
        state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
        answer += ms(answered - start);
        paint += ms(painted - answered);
    }
    // Of the whole: the query until its answer is listed, and the cards in view made and painted.
    state.counters["answer_ms"] = answer / static_cast<double>(state.iterations());
    // Mean per iteration of each phase.
    state.counters["paint_ms"] = paint / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollFrame(benchmark::State& state) {
    Rig& r = rig();
    auto browser = r.open();
    if (!r.list(*browser)) {
        state.SkipWithError("no answer");
        return;
    }
    ui::CardStrip* strip = LVCosmoriaViewControllerTestAccess::collectionView(*browser);
    // One image is reused for every frame, so its allocation stays out of the measure.
    QImage frame(strip->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> cold, warm;
    for (auto _ : state) {
        // A sweep runs only while its vector is empty: the first iteration fills cold, then warm,
        // and later iterations measure nothing.
        for (std::vector<double>* sweep : {&cold, &warm}) {
            if (!sweep->empty()) continue;
            // Offsets 0, 24, 48 and on up to contentWidth inclusive: a width of 4800 gives 201
            // frames.
            for (int x = 0; x <= strip->contentWidth(); x += 24) {
                const auto start = Clock::now();
                strip->setContentOffset(x);
                strip->render(&frame);
                sweep->push_back(ms(Clock::now() - start));
            }
            strip->setContentOffset(0);
        }
    }
    const auto percentile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        // The index is q times the count, truncated and clamped to the last: of 201 frames the
        // median is element 100 and the 99th percentile element 198; an empty vector gives 0.
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    // Counts the first sweep's frames; the later sweep takes the same offsets.
    state.counters["frames"] = static_cast<double>(cold.size());
    state.counters["first_sweep_median_ms"] = percentile(cold, 0.5);
    state.counters["first_sweep_p99_ms"] = percentile(cold, 0.99);
    state.counters["later_sweep_median_ms"] = percentile(warm, 0.5);
    state.counters["later_sweep_p99_ms"] = percentile(warm, 0.99);
}
BENCHMARK(BM_ScrollFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv
