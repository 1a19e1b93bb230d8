/*
 * Tests the library card widget against a hand-driven run loop, so its animations move only when a
 * test advances time. The download animation is checked at set moments, reuse must clear
 * everything a record set, record texts must be shown as plain single lines, and ratings map to
 * stars that dim without a positive rating.
 */
#include <QTest>
#include <string>

#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/sharing/browser/LVCosmoriaCollectionViewCell.h"
#include "tests/LVClasses/sharing/browser/BrowserTestAccess.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

class CosmoriaCardTest : public ui::test::UiTest {
protected:
    ManualRunLoop loop;
    // Declared after loop, so the card is destroyed before the loop it schedules its animations
    // on.
    LVCosmoriaCollectionViewCell card{root.get(), loop};
};

// The steps are absolute times. Each advance covers only the gap since the previous step, for
// example 0.98 s from 0.31 to 1.29.
TEST_F(CosmoriaCardTest, DownloadAnimationSwapsButtonAndSpinnerThenTurnsDownloaded) {
    struct Step {
        double at;  // seconds after the tap
        double button;
        double spinner;
        bool downloaded;
        bool spinnerShown;
    };
    card.show();
    card.downloadAnimation();
    double now = 0;
    for (const Step& s :
         {Step{0.0, 1, 0, false, true}, Step{0.31, 0, 1, true, true}, Step{1.29, 0, 1, true, true},
          Step{1.45, 0.5, 0.5, true, true}, Step{1.65, 1, 0, true, false}}) {
        loop.advance(RunLoop::Seconds(s.at - now));
        now = s.at;
        // The 0.15 tolerance lets the mid-crossfade sample at 1.45 s match button and spinner both
        // near 0.5.
        EXPECT_NEAR(LVCosmoriaCollectionViewCellTestAccess::buttonAlpha(card), s.button, 0.15)
            << "at " << s.at;
        EXPECT_NEAR(card.indicatorAlpha(), s.spinner, 0.15) << "at " << s.at;
        EXPECT_EQ(card.downloaded(), s.downloaded) << "at " << s.at;
        EXPECT_EQ(card.activityIndicator()->isVisible(), s.spinnerShown) << "at " << s.at;
    }
    // By 1.65 s the spinner is hidden and no part of the animation is still running.
    EXPECT_FALSE(card.animating());
}

// A card scrolled out mid-download and given to another record shows none of the first one's state.
TEST_F(CosmoriaCardTest, ReuseClearsEverythingARecordSet) {
    auto layout = std::make_shared<LVPadlayout>();
    QImage preview(260, 190, QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::red);
    card.setName("Drums");
    card.setCreator("Ann");
    card.setCellPadlayout(layout, preview);
    card.setRating(4.5f);
    card.setUnavailable(true);
    card.show();
    card.downloadAnimation();
    // At 0.1 s the animation is still before the swap that happens by 0.31 s, so reuse interrupts
    // a download in progress.
    loop.advance(RunLoop::Seconds(0.1));

    card.prepareForReuse();
    loop.advance(RunLoop::Seconds(3));  // the cancelled animation must not flip anything later
    EXPECT_EQ(card.nameLabel()->text(), "");
    EXPECT_EQ(card.creatorLabel()->text(), "");
    EXPECT_EQ(card.cellPadlayout(), nullptr);
    EXPECT_TRUE(card.preview()->image().isNull());
    EXPECT_EQ(card.rating(), 0.0f);
    EXPECT_EQ(card.ratingView()->value(), 0.0f);
    EXPECT_FALSE(card.downloaded());
    EXPECT_FALSE(card.unavailable());
    EXPECT_TRUE(card.actionButton()->isEnabled());
    EXPECT_EQ(LVCosmoriaCollectionViewCellTestAccess::buttonAlpha(card), 1.0);
    EXPECT_EQ(card.indicatorAlpha(), 0.0);
    EXPECT_FALSE(card.activityIndicator()->isVisible());
    // No timers left on the loop shows the reset cancelled the animation's remaining steps rather
    // than letting them run out.
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST_F(CosmoriaCardTest, RecordTextsArePlainSingleLines) {
    struct Case {
        std::string in;
        QString shown;
    };
    // Markup stays literal because the label's format is plain text. Line breaks, carriage returns
    // and tabs each become one space, so "\r\t" gives two. The NUL case is built with an explicit
    // length of 6 so the NUL is not cut off. The escaped bytes in the last case become a single
    // space.
    for (const Case& c :
         {Case{"<b>bold</b> &amp;", "<b>bold</b> &amp;"}, Case{"two\nlines\r\tx", "two lines  x"},
          Case{std::string("nul\0in", 6), "nul in"}, Case{"\xe2\x80\xa8sep", " sep"}}) {
        card.setName(c.in);
        EXPECT_EQ(card.nameLabel()->text(), c.shown);
        EXPECT_EQ(card.nameLabel()->textFormat(), Qt::PlainText);
    }
    // A very long name ends in an ellipsis inside the label.
    card.setCreator(std::string(5000, 'W'));
    EXPECT_TRUE(card.creatorLabel()->text().endsWith(QChar(0x2026)));
    // The elided text must fit within 190 pixels in the label's own font.
    EXPECT_LE(card.creatorLabel()->fontMetrics().horizontalAdvance(card.creatorLabel()->text()), 190);
}

TEST_F(CosmoriaCardTest, StarsDimWithoutARating) {
    struct Case {
        float rating;
        float stars;
        bool dim;
    };
    // Zero, negative and NaN ratings all give zero stars and dim stars at alpha 0.2. A rating of
    // 0.2 also shows zero stars but keeps full alpha, so dimming follows the rating, not the star
    // count.
    for (const Case& c : {Case{0.0f, 0, true}, Case{3.5f, 3.5f, false}, Case{-1.0f, 0, true},
                          Case{std::nanf(""), 0, true}, Case{0.2f, 0, false}}) {
        card.setRating(c.rating);
        EXPECT_EQ(card.ratingView()->value(), c.stars) << c.rating;
        EXPECT_FLOAT_EQ(card.ratingView()->colour().alphaF(), c.dim ? 0.2f : 1.0f) << c.rating;
    }
}

}  // namespace
}  // namespace lv
