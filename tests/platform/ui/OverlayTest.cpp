#include <algorithm>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "platform/ui/Hud.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Snapshot.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::ui {
namespace {

using test::UiTest;
using namespace std::chrono_literals;

class OverlayTest : public UiTest {
protected:
    OverlayTest() {
        below = new QPushButton("below", root.get());
        below->setGeometry(462, 334, 100, 100);  // under the middle of the root view
        below->show();
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
    }
    QPushButton* below;
    int belowClicks = 0;
};

// ---- action sheet --------------------------------------------------------------------------------

ActionSheet* recordSheet(QWidget* root, std::vector<int>& seen, bool withCancel) {
    auto* sheet = new ActionSheet(root);
    sheet->addButton("Delete");
    sheet->addButton("E-mail");
    sheet->addButton("AudioCopy");
    sheet->addButton("SoundCloud");
    if (withCancel) sheet->setCancelButtonIndex(sheet->addButton("Cancel"));
    sheet->setDestructiveButtonIndex(0);
    sheet->setOnDismiss([&seen](int index) { seen.push_back(index); });
    sheet->showFrom({845, 716, 20, 20}, true);
    return sheet;
}

TEST_F(OverlayTest, ActionSheetReportsThePressedButtonOnceAndGoes) {
    std::vector<int> seen;
    QPointer<ActionSheet> sheet = recordSheet(root.get(), seen, true);
    EXPECT_TRUE(sheet->isShown());
    EXPECT_EQ(sheet->popover()->geometry().arrow, Arrow::Down);  // opens above the button
    tap(sheet->button(1));
    EXPECT_EQ(seen, std::vector<int>{1});
    flush();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(OverlayTest, TapOutsideAnActionSheetCountsAsCancel) {
    for (bool withCancel : {true, false}) {
        std::vector<int> seen;
        QPointer<ActionSheet> sheet = recordSheet(root.get(), seen, withCancel);
        tap(below);
        EXPECT_EQ(seen, std::vector<int>{withCancel ? 4 : -1});
        EXPECT_EQ(belowClicks, 0);
        flush();
        EXPECT_TRUE(sheet.isNull());
    }
}

// ---- alert ---------------------------------------------------------------------------------------

TEST_F(OverlayTest, AlertTakesEveryTouchUntilAnswered) {
    QPointer<Alert> alert = new Alert(root.get(), "News", "Something new");
    alert->setCancelButtonIndex(alert->addButton("Cancel"));
    const int show = alert->addButton("Show");
    std::vector<int> seen;
    alert->setOnClicked([&](int index) { seen.push_back(index); });
    alert->present(true);
    EXPECT_TRUE(root->rect().contains(alert->box()));

    tapAt(QPoint(20, 20));  // outside the box: nothing happens
    EXPECT_TRUE(alert->isPresented());
    tapAt(below->geometry().center());  // what lies below is out of reach
    EXPECT_EQ(belowClicks, 0);

    tap(alert->button(show));
    EXPECT_EQ(seen, std::vector<int>{show});
    flush();
    EXPECT_TRUE(alert.isNull());
    tap(below);
    EXPECT_EQ(belowClicks, 1);
}

TEST_F(OverlayTest, AlertShowsItsTextsAsPlainText) {
    // Texts from outside (a news record) that a rich-text label would read as markup.
    const QString title = "<b>Big</b> news",
                  message = "<img src=\"file:///etc/passwd\"><a href=\"x\">link</a>";
    QPointer<Alert> alert = new Alert(root.get(), title, message);
    alert->addButton("OK");
    alert->present(false);
    const auto labels = alert->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(title));
    EXPECT_TRUE(texts.contains(message));
    tap(alert->button(0));
}

TEST_F(OverlayTest, AnAlertWithOverlongTextsKeepsItsButtonsOnTheScreen) {
    // An alert takes every touch until answered: buttons pushed off the screen would lock the program.
    QPointer<Alert> alert =
        new Alert(root.get(), QString("Title ").repeated(200), QString("Long news ").repeated(2000));
    alert->setCancelButtonIndex(alert->addButton("Cancel"));
    const int show = alert->addButton("Show");
    std::vector<int> seen;
    alert->setOnClicked([&](int index) { seen.push_back(index); });
    alert->present(false);
    EXPECT_TRUE(root->rect().contains(alert->box()));
    tap(alert->button(show));
    EXPECT_EQ(seen, std::vector<int>{show});
}

// In the scaled play area the alert fades in and out where it stands, takes every touch meanwhile,
// and once gone leaves nothing behind in what the window shows.
TEST_F(OverlayTest, AlertFadesInPlaceAndLeavesNothingInAScaledView) {
    test::ScaledArea scaled;
    auto* under = new QPushButton("under", scaled.area);
    under->setGeometry(100, 100, 100, 100);
    int underClicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++underClicks; });
    under->show();
    QPointer<Alert> alert = new Alert(scaled.area, "News", "Something new");
    const int ok = alert->addButton("OK");
    const QImage before = scaled.shown();
    const auto lightness = [&](const QImage& shot) {
        // The box's left margin, beside its texts.
        return shot.pixelColor(scaled.inView(QPoint(alert->box().left() + 8, alert->box().center().y())))
            .lightness();
    };

    setTransitionDuration(1200ms);
    alert->present(true);
    QTest::qWait(300);
    const int rising = lightness(scaled.shown());
    scaled.click(under->geometry().center());
    EXPECT_EQ(underClicks, 0) << "a touch got past the alert while it faded in";
    QTest::qWait(1200);
    const int shown = lightness(scaled.shown());
    EXPECT_GT(shown, 230) << "the box drawn where it stands";
    // Over half way in 300 ms of 1200: the light box shows through its contents' picture.
    EXPECT_GT(rising, shown / 2) << "drawn where it stands while it fades in";
    EXPECT_LT(rising, shown - 10);

    tap(alert->button(ok));
    QTest::qWait(300);
    const int falling = lightness(scaled.shown());
    EXPECT_GT(falling, 10) << "drawn where it stands while it fades out";
    EXPECT_LT(falling, shown - 10);
    QTest::qWait(1200);
    flush();
    EXPECT_TRUE(alert.isNull());
    EXPECT_EQ(scaled.shown(), before);
    EXPECT_EQ(scaled.repainted(), before);
}

// ---- progress overlay ----------------------------------------------------------------------------

TEST_F(OverlayTest, HudHidesItselfAfterItsDelay) {
    ManualRunLoop loop;
    QPointer<Hud> hud = new Hud(root.get(), loop);
    int hidden = 0;
    hud->setMode(Hud::Mode::CustomView);
    hud->setImage(QPixmap(37, 37));
    hud->setLabelText("Articulation activated");
    hud->setMinSize({135, 135});
    hud->setRemoveFromParentOnHide(true);
    hud->setOnHidden([&] { ++hidden; });
    hud->showAnimated(true);
    EXPECT_GE(hud->width(), 135);
    EXPECT_GE(hud->height(), 135);
    EXPECT_EQ(hud->geometry().center(), root->rect().center());

    hud->hideAnimated(true, 3.0s);
    loop.advance(2.9s);
    EXPECT_TRUE(hud->isShowing());
    loop.advance(0.2s);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(hidden, 1);
    flush();
    EXPECT_TRUE(hud.isNull());
}

TEST_F(OverlayTest, HudShownAgainDropsThePendingHide) {
    ManualRunLoop loop;
    Hud hud(root.get(), loop);
    hud.showAnimated(false);
    hud.hideAnimated(true, 2.0s);
    hud.hideAnimated(true, 4.0s);  // replaces the first
    EXPECT_EQ(loop.scheduledCount(), 1u);
    hud.showAnimated(true);
    EXPECT_EQ(loop.scheduledCount(), 0u);
    loop.advance(5s);
    EXPECT_TRUE(hud.isShowing());
}

// In the scaled play area the overlay fades in and out where it stands, and once hidden it leaves
// nothing behind in what the window shows.
TEST_F(OverlayTest, HudFadesInPlaceAndLeavesNothingInAScaledView) {
    test::ScaledArea scaled;
    test::ScaledArea::fill(scaled.area, Qt::white);  // the dark box shows on it
    ManualRunLoop loop;
    auto* hud = new Hud(scaled.area, loop);
    hud->setLabelText("Converting");
    hud->setMinSize({300, 300});
    const QPoint probe =
        scaled.inView(scaled.area->rect().center() + QPoint(120, 120));  // the box, not the spinner
    // Painted white before anything is compared with it (a loaded machine paints late).
    ASSERT_TRUE(QTest::qWaitFor([&] { return scaled.shown().pixelColor(probe) == QColor(Qt::white); }, 5000));
    const QImage before = scaled.shown();

    setTransitionDuration(std::chrono::milliseconds(600));
    hud->showAnimated(true);
    const int rising = scaled.shown().pixelColor(probe).lightness();
    // The fades' ends are waited for rather than waited out: a loaded machine (or a sanitizer) delays
    // their last frames and the picture's removal.
    const auto faded = [&](bool visible) {
        return QTest::qWaitFor(
            [&] {
                const auto widgets = scaled.area->findChildren<QWidget*>();
                return hud->isVisible() == visible &&
                       std::none_of(widgets.begin(), widgets.end(), [](QWidget* w) {
                           return dynamic_cast<FadePicture*>(w) && w->isVisible();
                       });
            },
            5000);
    };
    EXPECT_TRUE(faded(true));
    const int shown = scaled.shown().pixelColor(probe).lightness();
    EXPECT_LT(shown, 100) << "drawn where it stands";
    EXPECT_GT(rising, shown) << "fades in";
    EXPECT_LT(rising, 255);

    hud->hideAnimated(true);
    const int falling = scaled.shown().pixelColor(probe).lightness();
    EXPECT_GT(falling, shown) << "drawn where it stands while it fades out";
    EXPECT_LT(falling, 255);
    EXPECT_TRUE(faded(false));
    EXPECT_EQ(scaled.shown(), before);
}

TEST_F(OverlayTest, HudLetsTouchesThrough) {
    ManualRunLoop loop;
    Hud hud(root.get(), loop);
    hud.setLabelText("Converting");
    hud.setMinSize({135, 135});
    hud.showAnimated(false);
    ASSERT_TRUE(hud.geometry().contains(below->geometry().center()));
    tapAt(below->geometry().center());
    EXPECT_EQ(belowClicks, 1);
}

}  // namespace
}  // namespace lv::ui
