// Lunavel launched over a settings store that a crash, a hand edit or another program left with
// numbers the instrument cannot use: it starts, says so, and plays with finite output.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

// A store holding "ReverbWet" as infinity made every output sample non-finite, on every launch.
TEST(EndToEnd, AStoreWithUnusableNumbersStillPlaysFiniteSound) {
    LaunchedApp app;
    app.launch();
    app.quit();
    {
        UserDefaults store(std::string(std::getenv("XDG_CONFIG_HOME")) + "/lunavel/defaults.plist");
        store.setDouble("ReverbWet", std::numeric_limits<double>::infinity());
        store.setDouble("BendingFactor", std::nan(""));
        store.setDouble("SizeScaleFactor", 1e300);
    }
    app.launch();
    const std::vector<std::string> lines = app.log.lines();
    for (const char* key : {"ReverbWet", "BendingFactor", "SizeScaleFactor"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(key) != std::string::npos; }),
                  1)
            << key;
    }

    auto layout = app.play().getCurrentPadlayout();
    ASSERT_TRUE(layout && layout->pads() && !layout->pads()->empty());
    const LVPad& pad = *layout->pads()->front();
    auto* view = app.delegate().window()->findChild<play::PlayAreaView*>();
    ASSERT_NE(view, nullptr);
    const QPoint at = view->mapFromScene(QPointF(pad.center().x, pad.center().y));
    QPointingDevice* finger = QTest::createTouchDevice();
    QTest::touchEvent(view->viewport(), finger).press(0, at);
    app.loop.runPending();
    const std::vector<float> held = app.render(44100 / 2);
    QTest::touchEvent(view->viewport(), finger).release(0, at);
    app.loop.runPending();
    ASSERT_FALSE(held.empty()) << "the offline backend does not render";
    double sum = 0;
    for (float v : held) {
        ASSERT_TRUE(std::isfinite(v));
        sum += double(v) * v;
    }
    EXPECT_GT(std::sqrt(sum / double(held.size())), 0.01) << "the struck pad is silent";
}

}  // namespace
}  // namespace lv::test
