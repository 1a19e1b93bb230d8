#pragma once
// What the surface tests share: a QApplication on the offscreen platform, the core test set-up (a
// controller over a fresh store with a hand-driven run loop, the real engine with receivers that
// record what reaches them, a recording app shell) and eight voices bound to recorded receivers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>

#include "platform/ui/Look.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Voice k plays through the receivers "<1001 + k>-pluck" and "<1001 + k>-banger".
class SurfaceFixture : public CoreFixture {
protected:
    SurfaceFixture() {
        application<QApplication>();
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        for (int k = 0; k < 10; ++k) engine.bindVoice(1001 + k);
        shell.voices = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
        controller->setNumberOfVoices(8);
        controller->setSizeScaleFactor(1.0f);
        play().fillUpVoices();
        engine.take();
    }
    ~SurfaceFixture() override { flushDeletes(); }

    // The voice patch (dollar-zero) of each strike that reached the engine since the last call.
    std::vector<int> strikes() {
        std::vector<int> out;
        for (const auto& m : engine.take())
            if (m.kind == "bang") out.push_back(std::stoi(m.receiver));
        return out;
    }
    std::vector<int> poolDollarZeros() {
        std::vector<int> out;
        for (const auto& v : play().availableVoices()) out.push_back(v->dollarZero());
        return out;
    }
    static std::vector<int> allVoices() { return {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008}; }
};

}  // namespace lv::test
