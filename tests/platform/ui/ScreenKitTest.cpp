#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <set>

#include "platform/ui/Blur.h"
#include "platform/ui/CardStrip.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/StarRating.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

using test::UiTest;

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Black on the left half, white from column 100 on: the tent of radius 30 spreads the edge over
// exactly 30 pixels each way, as the running sum of the tent (1 - (1 - d/31)^2 / 2 at d < 31).
TEST(BlurTest, TentOfRadiusThirtySpreadsAStepOverThirtyPixels) {
    QImage step = filled({200, 40}, Qt::black);
    QPainter(&step).fillRect(100, 0, 100, 40, Qt::white);
    BlurEffect plain;
    plain.radius = 30;
    const QImage out = applyBlur(step, plain);
    const auto grey = [&](int x) { return qRed(out.pixel(x, 20)); };
    struct Case {
        int x;
        double expected;  // 0 .. 255
    };
    const auto cdf = [](int d) {  // share of the tent at or left of offset d (tent over -30..30)
        double s = 0;
        for (int k = -30; k <= d; ++k) s += (31 - std::abs(k)) / 961.0;
        return s;
    };
    for (const Case& c : {Case{60, 0}, Case{69, 0}, Case{70, 255 * cdf(-30)}, Case{85, 255 * cdf(-15)},
                          Case{99, 255 * cdf(-1)}, Case{100, 255 * cdf(0)}, Case{115, 255 * cdf(15)},
                          Case{130, 255}, Case{199, 255}}) {
        EXPECT_NEAR(grey(c.x), c.expected, 2.0) << "x " << c.x;
    }
    // The top and bottom rows see the same edge: the image's edges are extended, not darkened.
    EXPECT_EQ(qRed(out.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(out.pixel(199, 39)), 255);
    EXPECT_EQ(out.size(), step.size());
}

TEST(BlurTest, DarkEffectSaturatesThenDarkensEvenAreas) {
    // Even areas stay even under the blur; the saturation (1.8, about Rec. 709 luminance) and the
    // tint (white 0.11 at alpha 0.5 laid over) then give these values.
    struct Case {
        QColor in;
        QColor out;
    };
    const auto sat = [](double c, double luma) { return std::clamp(luma + 1.8 * (c - luma), 0.0, 255.0); };
    const double lumaOrange = 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50;
    const auto dark = [](double c) { return static_cast<int>(std::lround(0.055 * 255 + 0.5 * c)); };
    for (const Case& c :
         {Case{Qt::white, QColor(dark(255), dark(255), dark(255))},
          Case{Qt::black, QColor(dark(0), dark(0), dark(0))},
          Case{QColor(200, 100, 50),
               QColor(dark(sat(200, lumaOrange)), dark(sat(100, lumaOrange)), dark(sat(50, lumaOrange)))}}) {
        const QImage out = applyBlur(filled({80, 60}, c.in), BlurEffect::dark());
        for (QPoint at : {QPoint(0, 0), QPoint(40, 30), QPoint(79, 59)}) {
            const QColor got = out.pixelColor(at);
            EXPECT_NEAR(got.red(), c.out.red(), 1) << c.in.name().toStdString();
            EXPECT_NEAR(got.green(), c.out.green(), 1) << c.in.name().toStdString();
            EXPECT_NEAR(got.blue(), c.out.blue(), 1) << c.in.name().toStdString();
            EXPECT_EQ(got.alpha(), 255);
        }
    }
    EXPECT_TRUE(applyBlur(QImage(), BlurEffect::dark()).isNull());
    // Smaller than the kernel: still blurred without reading past the image.
    EXPECT_EQ(applyBlur(filled({1, 1}, Qt::white), BlurEffect::dark()).pixelColor(0, 0).red(), dark(255));
}

TEST_F(UiTest, SnapshotDrawsTheWidgetAndItsChildrenAtItsSize) {
    QWidget panel(root.get());
    panel.setGeometry(100, 100, 300, 200);
    panel.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::black);
    panel.setPalette(pal);
    QWidget child(&panel);
    child.setGeometry(10, 20, 50, 40);
    child.setAutoFillBackground(true);
    pal.setColor(QPalette::Window, Qt::red);
    child.setPalette(pal);
    panel.show();

    const QImage image = convertViewToImage(&panel);
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(30, 40), QColor(Qt::red));
    // A widget that paints no background of its own is pictured clear around what it paints, as it
    // shows on the screen, whatever its palette's window colour: its fading picture darkens nothing.
    child.setAutoFillBackground(false);
    const QImage clear = convertViewToImage(&child);
    EXPECT_EQ(clear.pixelColor(5, 5).alpha(), 0);
    child.setAutoFillBackground(true);
    // The backdrop is opaque even where the widget paints nothing (its edges over black).
    child.setAutoFillBackground(false);
    panel.setAutoFillBackground(false);
    const QImage backdrop = darkBackdrop(&panel);
    EXPECT_EQ(backdrop.size(), QSize(300, 200));
    for (QPoint at : {QPoint(0, 0), QPoint(150, 100), QPoint(299, 199)})
        EXPECT_EQ(backdrop.pixelColor(at).alpha(), 255);
    panel.resize(0, 10);
    EXPECT_TRUE(convertViewToImage(&panel).isNull());
    EXPECT_TRUE(darkBackdrop(&panel).isNull());
    EXPECT_TRUE(convertViewToImage(nullptr).isNull());
}

// A menu fading out when a screen opens is gone by the time the screen shows: its blurred backdrop
// leaves the menu's picture out, and only that.
TEST_F(UiTest, BackdropLeavesOutWhatIsFadingOut) {
    QWidget panel(root.get());
    panel.setGeometry(0, 0, 300, 200);
    auto* menu = new QWidget(&panel);
    menu->setGeometry(50, 50, 100, 100);
    menu->setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    menu->setPalette(white);
    panel.show();
    const QImage withMenu = darkBackdrop(&panel);
    menu->hide();
    const QImage without = darkBackdrop(&panel);
    ASSERT_NE(withMenu, without);
    menu->show();

    QPointer<FadePicture> leaving = new FadePicture(menu, 1.0, true);
    EXPECT_EQ(darkBackdrop(&panel), without);
    EXPECT_TRUE(leaving->isVisible()) << "still fading on screen";
    FadePicture::drop(leaving, true);
    QPointer<FadePicture> arriving = new FadePicture(menu, 1.0, false);
    EXPECT_EQ(darkBackdrop(&panel), withMenu);
    FadePicture::drop(arriving, true);
}

// A title's shadow is painted with its text: in the scaled play area both are drawn inside the
// label's place, the shadow just above the text.
TEST_F(UiTest, ShadowLabelDrawsItsShadowWithItsTextInAScaledView) {
    test::ScaledArea scaled;
    auto* label = new ShadowLabel("MIDI Channel", Qt::darkGray, QPointF(0, -1), scaled.area);
    label->setGeometry(300, 200, 320, 44);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(screenFont("Gill Sans", 20));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->show();
    const QImage shot = scaled.shown();
    const QRect place = scaled.inView(label->geometry());
    int white = 0, shadow = 0, stray = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.lightness() < 20) continue;
            if (!place.contains(x, y)) ++stray;
            if (c.lightness() > 240) ++white;
            // The shadow shows where the text does not cover it: grey just above white.
            if (c.lightness() > 100 && c.lightness() < 150 && y + 1 < shot.height() &&
                shot.pixelColor(x, y + 1).lightness() > 200)
                ++shadow;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(shadow, 5);
    EXPECT_EQ(stray, 0) << "drawn outside the label";
}

TEST_F(UiTest, StarValuesFollowTheTouchAndAreReportedOnRelease) {
    StarRating stars(root.get());
    stars.move(10, 65);
    stars.sizeToFit();
    EXPECT_EQ(stars.size(), QSize(150, 30));
    struct Case {
        double x;
        float value;
    };
    // 30 points per star, steps of 0.5: a touch counts up to the half star it lies in.
    for (const Case& c : {Case{-20, 0}, Case{0, 0}, Case{1, 0.5f}, Case{15, 0.5f}, Case{16, 1}, Case{30, 1},
                          Case{31, 1.5f}, Case{74, 2.5f}, Case{76, 3}, Case{149, 5}, Case{400, 5}}) {
        EXPECT_FLOAT_EQ(stars.valueAt(c.x), c.value) << "x " << c.x;
    }
    // Display-only by default: a tap changes nothing and passes through.
    stars.setValue(2);
    tap(&stars, {140, 15});
    EXPECT_FLOAT_EQ(stars.value(), 2);

    std::vector<float> released;
    stars.setTouchEnabled(true);
    stars.setOnReleased([&](float v) { released.push_back(v); });
    tap(&stars, {100, 15});
    // Dragged past the right end and lifted outside: reported too, at the last value.
    QTest::mousePress(&stars, Qt::LeftButton, {}, {20, 15});
    QTest::mouseMove(&stars, {300, 15});
    QTest::mouseRelease(&stars, Qt::LeftButton, {}, {300, 15});
    EXPECT_EQ(released, (std::vector<float>{3.5f, 5.0f}));
}

TEST_F(UiTest, StarValueIsKeptInRangeAndOnItsSteps) {
    StarRating stars;
    struct Case {
        float in;
        float out;
    };
    for (const Case& c : {Case{2.5f, 2.5f}, Case{2.74f, 2.5f}, Case{2.76f, 3.0f}, Case{-1.0f, 0.0f},
                          Case{9.0f, 5.0f}, Case{std::nanf(""), 0.0f}, Case{INFINITY, 0.0f}}) {
        stars.setValue(c.in);
        EXPECT_FLOAT_EQ(stars.value(), c.out) << c.in;
    }
}

// A card that remembers what it was given, so the test sees stale state after reuse.
class TestCard : public StripCard {
public:
    using StripCard::StripCard;
    void prepareForReuse() override {
        shown = -1;
        ++reused;
    }
    int shown = -1;
    int reused = 0;
};

class Source : public CardStripSource {
public:
    int cardCount() const override { return count; }
    StripCard* makeCard(QWidget* parent) override {
        ++made;
        return new TestCard(parent);
    }
    void configureCard(StripCard* card, int index) override {
        EXPECT_EQ(static_cast<TestCard*>(card)->shown, -1) << "configured without being put aside";
        static_cast<TestCard*>(card)->shown = index;
    }
    int count = 500;
    int made = 0;
};

TEST_F(UiTest, CardStripMakesOnlyTheCardsInViewAndReusesThem) {
    Source source;
    CardStrip strip(root.get());
    strip.setGeometry(10, 50, 780, 340);
    strip.setCardSize({270, 340});
    strip.setSpacing(1);
    strip.setSource(&source);
    strip.show();
    EXPECT_EQ(strip.contentWidth(), 500 * 271 - 1);

    const auto checkShown = [&](int from, int to) {
        std::set<int> indexes;
        for (const auto& [index, card] : strip.cards()) {
            EXPECT_EQ(static_cast<TestCard*>(card)->shown, index);
            EXPECT_EQ(card->geometry(), strip.cardRect(index));
            EXPECT_TRUE(card->isVisible());
            indexes.insert(index);
        }
        EXPECT_EQ(*indexes.begin(), from);
        EXPECT_EQ(*indexes.rbegin(), to);
    };
    // 780 points show cards 0..2 (the third in part), plus one spare on the right.
    checkShown(0, 3);
    for (int x = 0; x <= strip.contentWidth(); x += 97) strip.setContentOffset(x);
    strip.setContentOffset(271 * 100 + 5);  // cards 100..102 in view
    checkShown(99, 103);
    EXPECT_LE(source.made, 6);
    EXPECT_EQ(strip.indexOf(strip.cardForIndex(101)), 101);
    EXPECT_EQ(strip.cardForIndex(50), nullptr);

    // A reload to nothing empties the strip at once; a reload with items configures them afresh.
    source.count = 0;
    strip.reloadData();
    EXPECT_TRUE(strip.cards().empty());
    EXPECT_EQ(strip.contentOffset(), 0);
    source.count = 2;
    strip.reloadData();
    checkShown(0, 1);
    EXPECT_LE(source.made, 6);
}

TEST_F(UiTest, CardStripLetsTapsThroughToACardsButton) {
    struct ButtonSource : Source {
        StripCard* makeCard(QWidget* parent) override {
            auto* card = static_cast<TestCard*>(Source::makeCard(parent));
            auto* button = new QPushButton(card);
            button->setGeometry(185, 15, 60, 60);
            QObject::connect(button, &QPushButton::clicked, [this, card] { tapped.push_back(card->shown); });
            return card;
        }
        std::vector<int> tapped;
    } source;
    source.count = 10;
    CardStrip strip(root.get());
    strip.setGeometry(10, 50, 780, 340);
    strip.setCardSize({270, 340});
    strip.setSpacing(1);
    strip.setSource(&source);
    strip.show();
    strip.setContentOffset(271 * 2);
    tapAt(QPoint(10 + 271 + 200, 50 + 40));  // the second card in view: item 3
    EXPECT_EQ(source.tapped, std::vector<int>{3});
}

}  // namespace
}  // namespace lv::ui
