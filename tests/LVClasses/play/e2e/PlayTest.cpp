// Lunavel launched through its real start-up sequence, a finger put on a pad of the current slot, and
// the engine's output listened to: the pad's note sounds while the finger holds, and dies away after
// it lifts.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

using patchtest::rms;

double peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x) p = std::max(p, double(std::fabs(v)));
    return p;
}

double cents(double f, double reference) {
    return 1200 * std::log2(f / reference);
}

TEST(EndToEnd, ATouchOnAPadOfTheCurrentSlotSoundsItsNoteAndTheReleaseDiesAway) {
    LaunchedApp app;
    app.launch();
    for (const LogCatcher::Entry& line : app.log.entries()) {
        EXPECT_NE(line.tag, "images") << line.message;
        EXPECT_NE(line.level, LogLevel::Error) << line.message;
        EXPECT_EQ(line.message.rfind("error:", 0), std::string::npos) << line.message;
    }
    const int rate = app.delegate().audioController()->sampleRate();
    ASSERT_EQ(rate, 44100);

    // Before any touch the engine renders, and renders silence.
    const std::vector<float> quiet = app.render(rate / 2);
    ASSERT_EQ(quiet.size(), std::size_t(rate / 2)) << "the offline backend does not render";
    EXPECT_LT(peak(quiet), 1e-4);

    // A pad of the slot in play, found where the window shows it.
    auto layout = app.play().getCurrentPadlayout();
    ASSERT_TRUE(layout);
    auto pads = layout->pads();
    ASSERT_TRUE(pads && !pads->empty());
    const LVPad& pad = *pads->front();
    auto* view = app.delegate().window()->findChild<play::PlayAreaView*>();
    ASSERT_NE(view, nullptr);
    const QPoint at = view->mapFromScene(QPointF(pad.center().x, pad.center().y));
    QPointingDevice* finger = QTest::createTouchDevice();

    QTest::touchEvent(view->viewport(), finger).press(0, at);
    ASSERT_EQ(app.play().touchCount(), 1u) << "the touch did not reach the surface";
    app.loop.runPending();
    const std::vector<float> attack = app.render(rate / 20);
    const std::vector<float> held = app.render(rate / 2);
    EXPECT_GT(rms(held), 0.01) << "the struck pad is silent";
    EXPECT_LT(peak(attack), 1.0) << "clipping";
    EXPECT_LT(peak(held), 1.0) << "clipping";
    const double heard = patchtest::fundamental(held, pad.frequency(), rate);
    EXPECT_NEAR(cents(heard, pad.frequency()), 0, 5)
        << "pad at " << pad.frequency() << " Hz sounds at " << heard << " Hz";

    QTest::touchEvent(view->viewport(), finger).release(0, at);
    EXPECT_EQ(app.play().touchCount(), 0u);
    app.loop.runPending();
    // The release tail: each half second quieter than the one before until it is all but silent,
    // and far below the held note after three seconds.
    double last = rms(held);
    for (int half = 1; half <= 6; ++half) {
        const double level = rms(app.render(rate / 2));
        EXPECT_TRUE(level < last || level < 1e-6) << "no decay in half second " << half << ": " << level;
        last = level;
    }
    EXPECT_LT(last, rms(held) * 1e-3) << "still sounding three seconds after the release";
}

}  // namespace
}  // namespace lv::test
