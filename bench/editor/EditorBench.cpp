// One drag step in the padlayout editor: a touch move handed to the editor's window as a touch event,
// delivered to the surface, through the pan recognizer, the move snap against every
// other pad (64 pads, snapping on, placed so that all six tests run against each and none matches),
// to the moved pad view and its pad. Reports the median and 99th percentile per step; a drag stays
// smooth at 120 Hz while a step takes well under 8 ms (the goal is 200 us).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QtGui/qtestsupport_gui.h>
#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/EditorViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

struct Rig {
    Rig() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_editor";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        char tmpl[] = "/tmp/lv-bench-editor-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setSnapIn(true);
        // The dragged pad (radius 50) at the upper left; 63 others on the right and below, off every
        // line the dragged pad's centre or edges can reach while it moves.
        PadList pads;
        auto dragged = std::make_shared<LVPad>();
        dragged->setCenter({150, 150});
        dragged->setRadius(50);
        pads.push_back(dragged);
        for (int i = 0; i < 63; ++i) {
            auto pad = std::make_shared<LVPad>();
            pad->setCenter({620 + (i % 9) * 45.0, 420 + (i / 9) * 48.0});
            pad->setRadius(18 + static_cast<float>(i % 5));
            pad->setNumber(i + 2);
            pads.push_back(pad);
        }
        auto layout = std::make_shared<LVPadlayout>();
        layout->setPads(std::make_shared<PadList>(std::move(pads)));
        editor = std::make_unique<editor::EditorViewController>(*controller, loop);
        editor->EditPadlayout(layout);
        editor->viewWillAppear();
        editor->show();
        if (!QTest::qWaitForWindowExposed(editor.get())) std::fprintf(stderr, "bench_editor: never shown\n");
        window = editor->windowHandle();
        device = QTest::createTouchDevice();
    }
    ~Rig() {
        editor.reset();
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }
    // The editor's point p in its window.
    QPointF inWindow(QPointF p) const {
        return editor->surface()->viewport()->mapTo(editor.get(), p.toPoint());
    }
    void send(QEventPoint::State state, QPointF p) {
        const QPointF w = inWindow(p);
        qt_handleTouchEventv2(window, device, {QEventPoint(1, state, w, editor->mapToGlobal(w))});
    }

    std::string dir;
    ManualRunLoop loop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<editor::EditorViewController> editor;
    QWindow* window = nullptr;
    QPointingDevice* device = nullptr;
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

void BM_DragStepWithSnapping(benchmark::State& state) {
    Rig& r = rig();
    std::vector<double> ns;
    ns.reserve(1 << 20);
    auto pad = r.editor->padlayout()->pads()->front();
    // A slow drag (one point per step, so every step is tested for snaps) back and forth.
    r.send(QEventPoint::State::Pressed, {150, 150});
    for (int i = 1; i <= 12; ++i) r.send(QEventPoint::State::Updated, {150.0 + i, 150});  // past the start
    int step = 0;
    for (auto _ : state) {
        const double x = 162 + 30 * std::sin(step * 0.03), y = 150 + 30 * std::cos(step * 0.022);
        ++step;
        const auto start = std::chrono::steady_clock::now();
        r.send(QEventPoint::State::Updated, {std::round(x), std::round(y)});
        const auto end = std::chrono::steady_clock::now();
        if (ns.size() < ns.capacity())
            ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    r.send(QEventPoint::State::Released, {pad->center().x, pad->center().y});
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["pad_moved"] = pad->center().x != 150 ? 1 : 0;
}
BENCHMARK(BM_DragStepWithSnapping)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lv
