// Touch to engine message through the playing surface: a touch event sent to the surface's window,
// which finds the surface under the point and maps it in, measured and dispatched, the voice's
// parameter list (and on touch-down the strike) delivered by the real engine to a bound receiver.
// Reports the median and 99th percentile per event and the heap allocations per event on the main
// thread (Qt's delivery allocates; the surface's own part is timed alone by BM_SurfaceMove).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <z_libpd.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pd/PdBase.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

struct Shell : LVAppShell {
    int mainPatchDollarZero() const override { return 0; }
    std::vector<int> voicePatchDollarZeros() const override {
        return {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
    }
    LVMidiOutput* midiController() const override { return nullptr; }
    int ipad() const override { return 2; }
    MotionManager* motionManager() const override { return nullptr; }
    void setIdleTimerDisabled(bool) override {}
};

long gMessages = 0;
long gStrikes = 0;

// One surface of twelve pads, eight voices whose receivers count what reaches them.
struct Rig {
    Rig() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_surface";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        char tmpl[] = "/tmp/lv-bench-surface-XXXXXX";
        dir = ::mkdtemp(tmpl);
        RunLoop::setMain(&loop);
        PdBase::initialise();
        for (int dz = 1001; dz <= 1008; ++dz) {
            libpd_bind((std::to_string(dz) + "-pluck").c_str());
            libpd_bind((std::to_string(dz) + "-banger").c_str());
        }
        libpd_set_listhook([](const char*, int, t_atom*) { ++gMessages; });
        libpd_set_banghook([](const char*) {
            ++gMessages;
            ++gStrikes;
        });
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setAppShell(&shell);
        controller->setNumberOfVoices(8);
        controller->setSizeScaleFactor(1.0f);
        controller->playController().fillUpVoices();
        PadList pads;
        for (int i = 0; i < 12; ++i) {
            auto pad = std::make_shared<LVPad>();
            pad->setCenter({100.0 + 80.0 * i, 384});
            pad->setRadius(40);
            pad->setMidi(48.0f + static_cast<float>(i));
            pads.push_back(pad);
        }
        layout = std::make_shared<LVPadlayout>();
        layout->setPads(std::make_shared<PadList>(std::move(pads)));
        surface = new play::LVPadlayoutView(QRectF(0, 0, 1024, 768), layout, *controller);
        surface->show();
        if (!QTest::qWaitForWindowExposed(surface))
            std::fprintf(stderr, "bench_surface: the surface never showed\n");
        device =
            new QPointingDevice("bench touch screen", 4242, QInputDevice::DeviceType::TouchScreen,
                                QPointingDevice::PointerType::Finger,
                                QInputDevice::Capability::Position | QInputDevice::Capability::Area, 10, 0);
    }
    ~Rig() {
        layout.reset();
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    ManualRunLoop loop;
    Shell shell;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::shared_ptr<LVPadlayout> layout;
    play::LVPadlayoutView* surface = nullptr;
    QPointingDevice* device = nullptr;
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

void report(benchmark::State& state, std::vector<double>& ns, long allocations, long events) {
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["allocs_per_event"] = static_cast<double>(allocations) / static_cast<double>(events);
}

// Times fn() once per event and collects the samples; counts heap allocations inside fn().
template <class Fn>
void timeEvent(std::vector<double>& ns, Fn&& fn) {
    test::AllocationTrap::armThisThread();
    const auto start = std::chrono::steady_clock::now();
    fn();
    const auto end = std::chrono::steady_clock::now();
    test::AllocationTrap::disarmThisThread();
    if (ns.size() < ns.capacity())
        ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
}

// A touch event as the window hands it on: built as the platform plugin builds it, sent to the
// surface's window, which finds the widget under each point and maps the points into it.
std::unique_ptr<QTouchEvent> windowEvent(QPointingDevice* device, QEvent::Type type, QEventPoint::State state,
                                         QPointF at, ulong timestamp) {
    QEventPoint p(1, state, at, at);
    auto e = std::make_unique<QTouchEvent>(type, device, Qt::NoModifier, QList<QEventPoint>{p});
    e->setTimestamp(timestamp);
    return e;
}

// A tap: touch-down (voice taken, list and strike) and touch-up (list, voice returned), per event.
void BM_TouchDownAndUp(benchmark::State& state) {
    Rig& r = rig();
    QWindow* window = r.surface->windowHandle();
    ulong t = 1000000;
    auto down = windowEvent(r.device, QEvent::TouchBegin, QEventPoint::Pressed, {420, 384}, 0);
    auto up = windowEvent(r.device, QEvent::TouchEnd, QEventPoint::Released, {420, 384}, 0);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    long events = 0;
    const long strikesBefore = gStrikes;
    test::AllocationTrap::reset();
    for (auto _ : state) {
        for (QTouchEvent* e : {down.get(), up.get()}) {
            e->setTimestamp(t += 8);
            timeEvent(ns, [&] { QApplication::sendEvent(window, e); });
            ++events;
        }
    }
    const long allocations = test::AllocationTrap::count();
    if (gStrikes - strikesBefore < events / 2) state.SkipWithError("a touch-down struck nothing");
    report(state, ns, allocations, events);
}
BENCHMARK(BM_TouchDownAndUp)->UseRealTime();

// A held touch moving over the pads, from the surface's entry on (measure, dispatch, the voice's
// list; a pad left fades out, a pad reached glows). Qt's delivery of a move is the same as that of a
// touch-down and is timed there: constructed moves sent to a window do not reach a widget in Qt 6.4
// (the window looks the point's grabber up in state only its own event path fills in).
void BM_SurfaceMove(benchmark::State& state) {
    Rig& r = rig();
    double t = 1;
    r.surface->onTouch(99, play::LVPadlayoutView::Began, {100, 384}, {100, 384}, t, 47.5, std::nullopt);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    long events = 0;
    const long before = gMessages;
    test::AllocationTrap::reset();
    int i = 0;
    Point prev{100, 384};
    for (auto _ : state) {
        const Point at{100.0 + 12.0 * (i % 64), 384.0 + (i % 7)};
        ++i;
        timeEvent(ns, [&] {
            r.surface->onTouch(99, play::LVPadlayoutView::Moved, at, prev, t += 0.008, 47.5, std::nullopt);
        });
        prev = at;
        ++events;
    }
    const long allocations = test::AllocationTrap::count();
    if (gMessages - before < events) state.SkipWithError("a move reached no receiver");
    r.surface->onTouch(99, play::LVPadlayoutView::Ended, prev, prev, t += 0.008, 47.5, std::nullopt);
    report(state, ns, allocations, events);
}
BENCHMARK(BM_SurfaceMove)->UseRealTime();

}  // namespace
}  // namespace lv
