// The editor's arithmetic at its boundaries: snap distances, the pan speed that still snaps, the size
// limits of a pinch, the wheels' note and fine-tune rules, the glide, and the guides that cannot be
// drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "LVClasses/editor/EditorGeometry.h"

namespace lv::editor {
namespace {

// A pad of radius r centred at (x, y), as a snap partner.
SnapPartner partner(double x, double y, float r) {
    return {padFrame({x, y}, r), r};
}

TEST(EditorGeometry, APadsFrameIsASquareOfTwoAndAHalfRadiiAboutItsCentre) {
    EXPECT_EQ(padFrame({512, 384}, 200), QRectF(262, 134, 500, 500));
    EXPECT_EQ(innerSquare(80), QRectF(20, 20, 160, 160));
    // Both tests hold on the circle of radius r itself; the ring ends at half the frame's height.
    const QSizeF frame(250, 250);
    struct Case {
        QPointF p;
        bool inner, ring;
    };
    for (Case c :
         {Case{{125, 125}, true, false}, Case{{225, 125}, true, true}, Case{{240, 125}, false, true},
          Case{{250, 125}, false, true}, Case{{250.5, 125}, false, false}, Case{{5, 5}, false, false}}) {
        EXPECT_EQ(inInnerCircle(c.p, frame, 100), c.inner) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(inRing(c.p, frame, 100), c.ring) << c.p.x() << "," << c.p.y();
    }
    // The fine-tune grip is the top 30 % of the inner circle's square (of side 200 from (25, 25)).
    EXPECT_TRUE(inFinetuneGrip({125, 85}, 100));
    EXPECT_FALSE(inFinetuneGrip({125, 86}, 100));
}

TEST(EditorGeometry, MoveSnapTriesSixTestsInOrderAndTheFirstMatchWins) {
    const float r = 100;
    const std::vector<SnapPartner> one = {partner(300, 300, r)};
    struct Case {
        const char* what;
        QPointF centre;
        int partner;
        GuideType type;
        QPointF snappedCentre;
    };
    // Candidates for a pad of the same radius; only the one coordinate of the match moves.
    const Case cases[] = {
        {"centre x 5.9 off", {305.9, 700}, 0, kCentreLine, {300, 700}},
        {"centre x 6.0 off", {306.0, 700}, -1, kCentreLine, {306, 700}},
        {"centre y", {700, 294.5}, 0, kCentreLine, {700, 300}},
        {"centre x before centre y", {303, 302}, 0, kCentreLine, {300, 302}},
        // Same radius: left edges align exactly when the centres do, so edges need other radii (below).
        {"far from everything", {700, 700}, -1, kCentreLine, {700, 700}},
    };
    for (const Case& c : cases) {
        const QRectF F = padFrame(c.centre, r);
        const MoveSnap snap = moveSnap(F, c.centre, r, 0, one);
        EXPECT_TRUE(snap.tested) << c.what;
        EXPECT_EQ(snap.partner, c.partner) << c.what;
        if (c.partner >= 0) {
            EXPECT_EQ(snap.type, c.type) << c.what;
        }
        EXPECT_EQ(snap.frame.center(), c.snappedCentre) << c.what;
    }
    // Edges: a pad of radius 50 beside a partner of radius 100 centred at (300, 300), whose circle
    // spans 200 to 400 in both axes.
    struct Edge {
        QPointF centre;
        GuideType type;
        QPointF snappedCentre;
    };
    for (Edge e : {Edge{{253, 600}, kLeft, {250, 600}}, Edge{{600, 247}, kTop, {600, 250}},
                   Edge{{354, 600}, kRight, {350, 600}}, Edge{{600, 345}, kBottom, {600, 350}}}) {
        const MoveSnap snap = moveSnap(padFrame(e.centre, 50), e.centre, 50, 1.0f, one);
        EXPECT_EQ(snap.partner, 0) << e.type;
        EXPECT_EQ(snap.type, e.type);
        EXPECT_NEAR(snap.frame.center().x(), e.snappedCentre.x(), 1e-9) << e.type;
        EXPECT_NEAR(snap.frame.center().y(), e.snappedCentre.y(), 1e-9) << e.type;
    }
}

TEST(EditorGeometry, WhenTwoPadsQualifyTheLowerInTheStackingWins) {
    const std::vector<SnapPartner> two = {partner(300, 100, 60), partner(302, 500, 60)};
    const MoveSnap snap = moveSnap(padFrame({301, 300}, 60), {301, 300}, 60, 0, two);
    EXPECT_EQ(snap.partner, 0);
    EXPECT_EQ(snap.frame.center().x(), 300);
}

TEST(EditorGeometry, OnlyASlowPanStepSnaps) {
    const std::vector<SnapPartner> one = {partner(300, 300, 100)};
    for (float step : {0.0f, 1.5f, 1.6f, 40.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const MoveSnap snap = moveSnap(padFrame({302, 700}, 100), {302, 700}, 100, step, one);
        const bool slow = step <= 1.5f;
        EXPECT_EQ(snap.tested, slow) << step;
        EXPECT_EQ(snap.partner, slow ? 0 : -1) << step;
    }
}

TEST(EditorGeometry, SizeSnapTakesThePartnerWhoseWidthIsWithinTen) {
    const std::vector<SnapPartner> partners = {partner(100, 100, 40),
                                               partner(600, 100, 100)};  // 100, 250 wide
    EXPECT_EQ(sizeSnap(259.9, partners), 1);
    EXPECT_EQ(sizeSnap(260.0, partners), -1);
    EXPECT_EQ(sizeSnap(240.1, partners), 1);
    EXPECT_EQ(sizeSnap(105, partners), 0);
    EXPECT_EQ(sizeSnap(10, {}), -1);
}

TEST(EditorGeometry, APinchSettlesBetween200And700AboutItsCentre) {
    struct Case {
        double side;
        double settled;
        float radius;
    };
    for (Case c : {Case{150, 200, 80}, Case{199.9, 200, 80}, Case{200, 200, 80}, Case{400, 400, 160},
                   Case{700, 700, 280}, Case{800, 700, 280}, Case{0, 200, 80}}) {
        const QRectF f(500 - c.side / 2, 300 - c.side / 2, c.side, c.side);
        const QRectF s = settledFrame(f);
        EXPECT_EQ(s.height(), c.settled) << c.side;
        EXPECT_EQ(s.center(), QPointF(500, 300)) << c.side;
        EXPECT_EQ(radiusForWidth(s.width()), c.radius) << c.side;
    }
    // The step factor follows the change of the recognizer's scale, starting from a record of 1.0.
    EXPECT_DOUBLE_EQ(pinchStep(1.0f, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(pinchStep(1.0f, 1.2), 1.2);
    EXPECT_NEAR(pinchStep(1.2f, 1.5), 1.3, 1e-6);
}

TEST(EditorGeometry, ThePitchWheelGivesWholeNotes0To96) {
    struct Case {
        float slices;
        int note;  // -1: dropped
    };
    for (Case c : {Case{10.5f, 59}, Case{-10.5f, 37}, Case{0, 48}, Case{10.49f, 58}, Case{48, 96},
                   Case{48.49f, 96}, Case{48.5f, -1}, Case{-48, 0}, Case{-48.5f, -1},
                   Case{std::numeric_limits<float>::quiet_NaN(), -1}}) {
        const std::optional<int> n = noteForSlices(c.slices);
        EXPECT_EQ(n.value_or(-1), c.note) << c.slices;
    }
    // At rest the wheel of note n reads back as (n - 48) slices.
    for (int n : {0, 1, 48, 60, 96}) {
        const float w = reportedRotation(pitchWheelAngle(static_cast<float>(n)));
        EXPECT_EQ(pitchWheelNote(0, w), n) << n;
    }
    // A step across nine o'clock, where the angle jumps from +pi to -pi, is dropped.
    const float a0 = std::atan2(0.01f, -1.0f), a1 = std::atan2(-0.01f, -1.0f);
    EXPECT_FALSE(pitchWheelNote(a1 - a0, reportedRotation(pitchWheelAngle(60))).has_value());
}

TEST(EditorGeometry, TheFinetuneWheelStaysWithinAHalfAndRestsBelow003) {
    EXPECT_NEAR(*finetuneFromWheel(0.5f, 0.5f), 1.0 / kFinetuneTurn, 1e-6);
    EXPECT_FALSE(finetuneFromWheel(1.1f, 0).has_value());
    EXPECT_FALSE(finetuneFromWheel(-1.1f, 0).has_value());
    EXPECT_FALSE(finetuneFromWheel(std::numeric_limits<float>::quiet_NaN(), 0).has_value());
    struct Case {
        float f;
        bool rests;
    };
    for (Case c : {Case{0.029f, true}, Case{0.03f, true}, Case{0.031f, false}, Case{-0.031f, false},
                   Case{-0.029f, true}, Case{0, true}}) {
        EXPECT_EQ(finetuneRests(c.f), c.rests) << c.f;
    }
}

TEST(EditorGeometry, AGlideStaysOnTheSurface) {
    const QSizeF surface(1024, 768);
    EXPECT_EQ(glideTarget({100, 300}, {-2000, 0}, surface), QPointF(0, 300));
    EXPECT_EQ(glideTarget({900, 700}, {1000, 1000}, surface), QPointF(1024, 768));
    EXPECT_EQ(glideTarget({500, 300}, {100, -100}, surface), QPointF(535, 265));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(glideTarget({500, 300}, {nan, 0}, surface), QPointF(500, 300));
}

TEST(EditorGeometry, ANewPadGoesInTheMiddleOrTheNearestPlaceWhereItLiesOnNoPad) {
    const QRectF surface(0, 0, 1024, 768);
    // The surface less a strip along the top (52) and along the bottom (50) that controls cover.
    const QRectF strips(0, 52, 1024, 666);
    const QPointF middle(512, 384);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PadCircle> flanked = {{middle, 100}, {{312, 384}, 100}, {{712, 384}, 100}};
    struct Case {
        const char* what;
        QRectF area;
        std::vector<PadCircle> pads;
        double radius;
        double distance;  // from the middle to where it goes; < 0: not looked at
        bool free;        // it lies on no pad there
    };
    const Case cases[] = {
        {"no pads", surface, {}, 200, 0, true},
        {"the middle is free", surface, {{{200, 200}, 80}, {{500, 200}, 80}}, 80, 0, true},
        {"touching counts as free", surface, {{{712, 384}, 100}}, 100, 0, true},
        {"a pad right on the middle", surface, {{middle, 100}}, 100, 200, true},
        {"the middle pad flanked left and right: above or below it", surface, flanked, 100, 200, true},
        {"a large pad on the middle: sideways, since above or below leaves the surface",
         surface,
         {{middle, 300}},
         100,
         400,
         true},
        // No place is free: the one farthest from the pad, a corner of where the circle stays on the surface.
        {"a pad larger than the surface", surface, {{middle, 600}}, 100, std::hypot(412.0, 284.0), false},
        {"circles that are not numbers are not looked at", surface, {{{nan, 384}, 100}, {middle, nan}}, 100, 0,
         true},
        // Above or below the flanked pad the circle would reach into the strips: it goes elsewhere.
        {"flanked, with strips: not above or below", strips, flanked, 130, -1, true},
        {"a pad larger than the area between the strips: in its middle", strips, {}, 340, 1, true},
        {"the strips taken, nothing free: least overlap within the area",
         strips,
         {{middle, 600}},
         100,
         std::hypot(412.0, 234.0),
         false},
    };
    for (const Case& c : cases) {
        const QPointF at = placeNewPad(middle, c.radius, c.pads, c.area);
        if (c.distance >= 0) {
            EXPECT_NEAR(QLineF(middle, at).length(), c.distance, 1.5) << c.what;
        }
        const double r = std::min({c.radius, c.area.width() / 2, c.area.height() / 2});
        EXPECT_GE(at.x() - r, c.area.left()) << c.what;
        EXPECT_LE(at.x() + r, c.area.right()) << c.what;
        EXPECT_GE(at.y() - r, c.area.top()) << c.what;
        EXPECT_LE(at.y() + r, c.area.bottom()) << c.what;
        if (!c.free) continue;
        for (const PadCircle& p : c.pads) {
            if (!std::isfinite(p.radius) || !std::isfinite(p.centre.x())) continue;
            EXPECT_GE(QLineF(at, p.centre).length(), p.radius + c.radius) << c.what;
        }
    }
    // A full surface (rows of pads a little apart): it goes between four pads, not over one.
    std::vector<PadCircle> rows;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) rows.push_back({{85.3 + 170.7 * i, 96 + 192.0 * j}, 107});
    const QPointF between = placeNewPad({430, 290}, 107, rows, surface);
    EXPECT_NEAR(between.x(), 512, 1.5);
    EXPECT_NEAR(between.y(), 384, 1.5);
    // A radius that is no number stays where it was wanted.
    EXPECT_EQ(placeNewPad(middle, nan, std::vector<PadCircle>{{middle, 100}}, surface), middle);
}

TEST(EditorGeometry, GuidesRunBetweenThePadsShortenedBy25) {
    // Centres aligned in y: a horizontal line between the centres, 25 points shorter at each end.
    auto g = guide(kCentreLine, padFrame({100, 300}, 40), 40, padFrame({500, 300}, 40), 40);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->first, QLineF(125, 300, 475, 300));
    EXPECT_FALSE(g->second);
    // Centres on one vertical line.
    g = guide(kCentreLine, padFrame({300, 600}, 40), 40, padFrame({300, 100}, 40), 40);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->first, QLineF(300, 575, 300, 125));
    // Equal sizes: the two outer tangents.
    g = guide(kEqualSize, padFrame({100, 300}, 50), 50, padFrame({500, 300}, 50), 50);
    ASSERT_TRUE(g && g->second);
    EXPECT_EQ(g->first, QLineF(100, 350, 500, 350));
    EXPECT_EQ(*g->second, QLineF(500, 250, 100, 250));
}

TEST(EditorGeometry, AGuideWithoutLengthOrDirectionIsNotDrawn) {
    // Tops equal and centres exactly 50 apart: the shortened line has no length.
    EXPECT_FALSE(guide(kTop, padFrame({350, 300}, 60), 60, padFrame({300, 300}, 60), 60));
    EXPECT_TRUE(guide(kTop, padFrame({351, 300}, 60), 60, padFrame({300, 300}, 60), 60));
    // Equal sizes on one centre: no direction.
    EXPECT_FALSE(guide(kEqualSize, padFrame({300, 300}, 60), 60, padFrame({300, 300}, 60), 60));
}

}  // namespace
}  // namespace lv::editor
