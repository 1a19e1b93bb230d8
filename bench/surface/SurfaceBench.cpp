// Touch to engine message through the playing surface: a Qt touch event handed to the surface, the
// touch measured and dispatched, the voice's parameter list (and on touch-down the strike) delivered
// by the real engine to a bound receiver. Reports the median and 99th percentile per event, and the
// heap allocations per event on the main thread.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <z_libpd.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTouchEvent>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/LVPadlayoutView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pd/PdBase.h"
#include "platform/runloop/ManualRunLoop.h"
#include "tests/support/AllocationTrap.h"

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
        libpd_set_banghook([](const char*) { ++gMessages; });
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
    std::unique_ptr<QTouchEvent> event(QEvent::Type type, QEventPoint::State state, QPointF at,
                                       ulong timestamp) {
        QEventPoint p(1, state, at, at);
        auto e = std::make_unique<QTouchEvent>(type, device, Qt::NoModifier, QList<QEventPoint>{p});
        e->setTimestamp(timestamp);
        return e;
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

// A held touch moving across the pads: one parameter list per event.
void BM_TouchMoved(benchmark::State& state) {
    Rig& r = rig();
    ulong t = 1000;
    auto down = r.event(QEvent::TouchBegin, QEventPoint::Pressed, {100, 384}, t);
    QApplication::sendEvent(r.surface, down.get());
    std::vector<std::unique_ptr<QTouchEvent>> moves;
    for (int i = 0; i < 64; ++i)
        moves.push_back(
            r.event(QEvent::TouchUpdate, QEventPoint::Updated, {100.0 + 12.0 * i, 384.0 + (i % 7)}, 0));
    std::vector<double> ns;
    ns.reserve(1 << 20);
    long events = 0;
    const long before = gMessages;
    test::AllocationTrap::reset();
    std::size_t i = 0;
    for (auto _ : state) {
        QTouchEvent& e = *moves[i++ % moves.size()];
        e.setTimestamp(t += 8);
        test::AllocationTrap::armThisThread();
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(r.surface, &e);
        const auto end = std::chrono::steady_clock::now();
        test::AllocationTrap::disarmThisThread();
        if (ns.size() < ns.capacity())
            ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        ++events;
    }
    const long allocations = test::AllocationTrap::count();
    if (gMessages - before < events) state.SkipWithError("a move reached no receiver");
    auto up = r.event(QEvent::TouchEnd, QEventPoint::Released, {100, 384}, t += 8);
    QApplication::sendEvent(r.surface, up.get());
    report(state, ns, allocations, events);
}
BENCHMARK(BM_TouchMoved)->UseRealTime();

// A tap: touch-down (voice taken, list and strike) and touch-up (list, voice returned), timed per event.
void BM_TouchDownAndUp(benchmark::State& state) {
    Rig& r = rig();
    ulong t = 1000000;
    auto down = r.event(QEvent::TouchBegin, QEventPoint::Pressed, {420, 384}, 0);
    auto up = r.event(QEvent::TouchEnd, QEventPoint::Released, {420, 384}, 0);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    long events = 0;
    test::AllocationTrap::reset();
    for (auto _ : state) {
        for (QTouchEvent* e : {down.get(), up.get()}) {
            e->setTimestamp(t += 8);
            test::AllocationTrap::armThisThread();
            const auto start = std::chrono::steady_clock::now();
            QApplication::sendEvent(r.surface, e);
            const auto end = std::chrono::steady_clock::now();
            test::AllocationTrap::disarmThisThread();
            if (ns.size() < ns.capacity())
                ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
            ++events;
        }
    }
    report(state, ns, test::AllocationTrap::count(), events);
}
BENCHMARK(BM_TouchDownAndUp)->UseRealTime();

}  // namespace
}  // namespace lv
