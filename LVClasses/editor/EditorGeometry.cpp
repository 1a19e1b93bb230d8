/*
 * Pure arithmetic behind the pad editor: pad frames and their inner circle, hit zones, wheel
 * angles turned into notes and fine tunes, pinch limits, size and move snaps, the glide after a
 * fling, the placement of a new pad and the lines of snap guides. Frames, inner squares and hit
 * tests all derive their sizes from margin. moveSnap and guide measure the same inner-circle
 * edges. No function keeps state, and values are narrowed to float at fixed steps.
 */
#include "LVClasses/editor/EditorGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <numbers>

namespace lv::editor {

namespace {

bool finite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

// Computed in float, so radius 80 gives 2 × 80 × 0.125 = 20.
float margin(float radius) {
    return 2.0f * radius * kResizeFactor;
}

// Radius 80: margin 20, side 160 + 40 = 200, left edge at centre.x − 100, so the side is always
// 2.5 × radius, which radiusForWidth undoes.
QRectF padFrame(QPointF centre, float radius) {
    const double m = margin(radius);
    const double side = 2.0 * radius + 2.0 * m;
    return QRectF(centre.x() - radius - m, centre.y() - radius - m, side, side);
}

QRectF innerSquare(float radius) {
    const double m = margin(radius);
    return QRectF(m, m, 2.0 * radius, 2.0 * radius);
}

float distanceToMiddle(QPointF p, QSizeF frame) {
    const float dx = static_cast<float>(p.x() - frame.width() / 2);
    const float dy = static_cast<float>(p.y() - frame.height() / 2);
    return std::sqrt(dx * dx + dy * dy);
}

bool inInnerCircle(QPointF p, QSizeF frame, float radius) {
    return distanceToMiddle(p, frame) <= radius;
}

// Both borders count: with frame height 200 and radius 80, distances 80 to 100 pass, so a point at
// exactly 80 is in the ring and the inner circle.
bool inRing(QPointF p, QSizeF frame, float radius) {
    const float d = distanceToMiddle(p, frame);
    return d <= frame.height() / 2 && d >= radius;
}

// Radius 80 gives the grip (20, 20, 160, 48), so y from 20 to 68 with edges included, in frame
// coordinates.
bool inFinetuneGrip(QPointF p, float radius) {
    const QRectF inner = innerSquare(radius);
    const QRectF grip(inner.x(), inner.y(), inner.width(), inner.height() * 0.3);
    return p.x() >= grip.left() && p.x() <= grip.right() && p.y() >= grip.top() && p.y() <= grip.bottom();
}

float angleFromMiddle(QPointF p, QSizeF frame) {
    return std::atan2(static_cast<float>(p.y() - frame.height() / 2),
                      static_cast<float>(p.x() - frame.width() / 2));
}

// fmod keeps the sign of radians, so two corrections are needed: 4 becomes 4 − 2pi ≈ −2.283, and
// −pi becomes pi.
float reportedRotation(double radians) {
    constexpr double kTurn = 2 * std::numbers::pi;
    double r = std::fmod(radians, kTurn);
    if (r > std::numbers::pi) r -= kTurn;
    if (r <= -std::numbers::pi) r += kTurn;
    return static_cast<float>(r);
}

// Note 48 gives 3.769911 + 48 × 0.05235988 ≈ 6.2832, one full turn.
float pitchWheelAngle(float midi) {
    return kZeroAngle + kSlice * midi;
}

// 10.5 slices round to 11, giving note 59; 48.5 rounds to 49, giving 97, out of range.
std::optional<int> noteForSlices(float slices) {
    if (!std::isfinite(slices)) return std::nullopt;
    const double n = std::round(slices) + 48;  // halves away from zero
    if (n < kLowestNote || n > kHighestNote) return std::nullopt;
    return static_cast<int>(n);
}

std::optional<int> pitchWheelNote(float d, float w) {
    return noteForSlices((d + w) / kSlice);
}

// The sum stays float and only the division is double: a sum of 1.0 gives about 0.4774, within the
// limit.
std::optional<float> finetuneFromWheel(float d, float w) {
    const double f = static_cast<double>(d + w) / kFinetuneTurn;
    if (!(f >= -kFinetuneLimit && f <= kFinetuneLimit)) return std::nullopt;  // NaN fails too
    return static_cast<float>(f);
}

bool finetuneRests(float f) {
    return std::fabs(static_cast<double>(f)) < kFinetuneRest;
}

// lastScale 1.5 then scale 1.25 gives 1 − 0.25 = 0.75, a shrinking step.
double pinchStep(float lastScale, double scale) {
    return 1.0 - (static_cast<double>(lastScale) - scale);
}

// Only the height is tested: height 150 becomes a 200 square about the same centre, height 800 a
// 700 square.
QRectF settledFrame(const QRectF& frame) {
    const QPointF c = frame.center();
    auto square = [c](double side) { return QRectF(c.x() - side / 2, c.y() - side / 2, side, side); };
    if (frame.height() < kSmallestSide) return square(kSmallestSide);
    if (frame.height() > kLargestSide) return square(kLargestSide);
    return frame;
}

float radiusForWidth(double width) {
    return static_cast<float>(width / 2.5);
}

// The difference is narrowed to float and compared strictly, so 9.9 matches and 10.0 does not.
int sizeSnap(double width, std::span<const SnapPartner> partners) {
    for (std::size_t i = 0; i < partners.size(); ++i) {
        if (static_cast<float>(std::fabs(width - partners[i].frame.width())) < kSizeSnap)
            return static_cast<int>(i);
    }
    return -1;
}

MoveSnap moveSnap(const QRectF& frame, QPointF centre, float radius, float step,
                  std::span<const SnapPartner> partners) {
    MoveSnap snap;
    snap.frame = frame;
    // The negated test also skips a NaN step, leaving tested false.
    if (!(step <= kSlowStep)) return snap;
    snap.tested = true;
    const double a = margin(radius);
    const double r2 = 2.0 * radius;
    QRectF& F = snap.frame;
    auto near = [](double difference) { return std::fabs(static_cast<float>(difference)) < kMoveSnap; };
    for (std::size_t i = 0; i < partners.size(); ++i) {
        const QRectF& g = partners[i].frame;
        const double b = margin(partners[i].radius);
        const double q2 = 2.0 * partners[i].radius;
        const QPointF gc = g.center();
        GuideType type;
        // Centre tests use the given centre, not F's; each branch moves one coordinate, and the
        // first matching partner ends the search.
        if (near(centre.x() - gc.x())) {
            F.moveLeft(gc.x() - F.width() / 2);
            type = kCentreLine;
        } else if (near(centre.y() - gc.y())) {
            F.moveTop(gc.y() - F.height() / 2);
            type = kCentreLine;
        } else if (near((F.x() + a) - (g.x() + b))) {
            F.moveLeft(g.x() + b - a);
            type = kLeft;
        } else if (near((F.y() + a) - (g.y() + b))) {
            F.moveTop(g.y() + b - a);
            type = kTop;
        } else if (near((F.x() + a + r2) - (g.x() + b + q2))) {
            F.moveLeft(g.x() + b + q2 - a - r2);
            type = kRight;
        } else if (near((F.y() + a + r2) - (g.y() + b + q2))) {
            F.moveTop(g.y() + b + q2 - a - r2);
            type = kBottom;
        } else {
            continue;
        }
        snap.partner = static_cast<int>(i);
        snap.type = type;
        return snap;
    }
    return snap;
}

// Velocity (1000, 0) carries 350 points right before clamping; a non-finite result falls back to
// centre, then to the middle of bounds.
QPointF glideTarget(QPointF centre, QPointF velocity, QSizeF bounds) {
    QPointF e = centre + velocity * kGlide;
    if (!finite(e)) e = centre;
    if (!finite(e)) return QPointF(bounds.width() / 2, bounds.height() / 2);
    return QPointF(std::clamp(e.x(), 0.0, bounds.width()), std::clamp(e.y(), 0.0, bounds.height()));
}

// Bad input returns wanted unchanged; pads with non-finite data are dropped before scoring.
QPointF placeNewPad(QPointF wanted, double radius, std::span<const PadCircle> pads, const QRectF& area) {
    if (!finite(wanted) || !std::isfinite(radius) || !area.isValid()) return wanted;
    std::vector<PadCircle> others;
    for (const PadCircle& p : pads)
        if (finite(p.centre) && std::isfinite(p.radius)) others.push_back(p);
    // The clearance to the nearest circle, counted only while it is short: every free place is as
    // good as any other, and then the nearest wins.
    auto clearance = [&](QPointF c) {
        // A pad 100 away of radius 60, against radius 50, scores 100 − 60 − 50 = −10; free places
        // all score 0.
        double least = 0;
        for (const PadCircle& p : others)
            least = std::min(least, QLineF(c, p.centre).length() - p.radius - radius);
        return least;
    };
    // The centres that keep the circle within the area (its middle, for a circle larger than it).
    auto range = [&](double from, double extent) {
        // Left 0, width 1024, radius 80 gives 80..944; radius 600 gives 600 > 424, so both become
        // 512. The negated test also catches NaN.
        double lo = from + radius, hi = from + extent - radius;
        if (!(lo <= hi)) lo = hi = from + extent / 2;
        return std::pair{lo, hi};
    };
    const auto [xlo, xhi] = range(area.left(), area.width());
    const auto [ylo, yhi] = range(area.top(), area.height());
    const QPointF start(std::clamp(wanted.x(), xlo, xhi), std::clamp(wanted.y(), ylo, yhi));
    if (start == wanted && clearance(wanted) >= 0) return wanted;

    // Whole-point steps from the nearest centre in range to wanted (so the range is never empty).
    auto steps = [](double s, double lo, double hi) {
        // Start 80 in 80..944 gives steps 0..864; step 0 is start itself.
        return std::pair{static_cast<int>(std::ceil(lo - s)), static_cast<int>(std::floor(hi - s))};
    };
    const auto [x0, x1] = steps(start.x(), xlo, xhi);
    const auto [y0, y1] = steps(start.y(), ylo, yhi);
    struct Best {
        QPoint step;
        double clearance = -std::numeric_limits<double>::infinity();
        double distance = std::numeric_limits<double>::infinity();
    } best;
    auto consider = [&](int i, int j) {
        const QPointF c = start + QPointF(i, j);
        const double gap = clearance(c), distance = QLineF(wanted, c).length();
        const bool free = gap >= 0, bestFree = best.clearance >= 0;
        // A free place beats any overlapping one, then the nearer of two free places wins; of two
        // overlapping places the one with more clearance wins, the nearer one within half a point.
        bool better = false;
        // With best −12, gap −10 wins outright; gap −12.3 wins only when nearer.
        if (free != bestFree)
            better = free;
        else if (free)
            better = distance < best.distance;
        else
            better = gap > best.clearance + 0.5 || (gap > best.clearance - 0.5 && distance < best.distance);
        if (better) best = {QPoint(i, j), free ? 0.0 : std::max(gap, best.clearance), distance};
    };
    // A coarse pass over the whole area, then every point around the best of it.
    constexpr int kCoarse = 4;
    // The fine pass covers 4 points either side of the coarse winner, clipped to the step range.
    for (int i = x0; i <= x1; i += kCoarse)
        for (int j = y0; j <= y1; j += kCoarse) consider(i, j);
    const QPoint coarse = best.step;
    for (int i = std::max(x0, coarse.x() - kCoarse); i <= std::min(x1, coarse.x() + kCoarse); ++i)
        for (int j = std::max(y0, coarse.y() - kCoarse); j <= std::min(y1, coarse.y() + kCoarse); ++j)
            consider(i, j);
    // Distance stays infinite only when no candidate was taken, as when every clearance is NaN.
    if (!std::isfinite(best.distance)) return start;
    return start + QPointF(best.step);
}

std::optional<Guide> guide(GuideType type, const QRectF& frame1, float radius1, const QRectF& frame2,
                           float radius2, float factor) {
    struct Inner {
        double left, top, right, bottom, cx, cy, r;
    };
    // For a centre line, cx and cy become the frame's middle; otherwise they are the inner
    // circle's centre.
    auto inner = [&](const QRectF& f, float r) {
        const double m = 2.0f * r * factor;
        const double l = f.x() + m, t = f.y() + m;
        Inner in{l, t, l + 2.0 * r, t + 2.0 * r, l + r, t + r, r};
        if (type == kCentreLine) {
            in.cx = f.x() + f.width() / 2;
            in.cy = f.y() + f.height() / 2;
        }
        return in;
    };
    const Inner p1 = inner(frame1, radius1), p2 = inner(frame2, radius2);
    // The ends are drawn 25 points toward each other.
    const double sx1 = p1.cx >= p2.cx ? -25 : 25, sx2 = -sx1;
    const double sy1 = p1.cy >= p2.cy ? -25 : 25, sy2 = -sy1;
    Guide g;
    switch (type) {
        case kCentreLine:
            g.first = p1.cx != p2.cx ? QLineF(p1.cx + sx1, p1.cy, p2.cx + sx2, p2.cy)
                                     : QLineF(p1.cx, p1.cy + sy1, p2.cx, p2.cy + sy2);
            break;
        case kTop:
            g.first = QLineF(p1.cx + sx1, p1.top, p2.cx + sx2, p2.top);
            break;
        case kBottom:
            g.first = QLineF(p1.cx + sx1, p1.bottom, p2.cx + sx2, p2.bottom);
            break;
        case kLeft:
            g.first = QLineF(p1.left, p1.cy + sy1, p2.left, p2.cy + sy2);
            break;
        case kRight:
            g.first = QLineF(p1.right, p1.cy + sy1, p2.right, p2.cy + sy2);
            break;
        case kEqualSize: {
            // The two outer common tangents of two equal circles.
            const float dx = static_cast<float>(p2.cx - p1.cx), dy = static_cast<float>(p2.cy - p1.cy);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(d > 0)) return std::nullopt;
            // Offsetting both centres by the radius along the unit normal n, then against it,
            // gives the two tangents.
            const QPointF n(-dy / d, dx / d);
            const QPointF c1(p1.cx, p1.cy), c2(p2.cx, p2.cy);
            g.first = QLineF(c1 + p1.r * n, c2 + p1.r * n);
            g.second = QLineF(c2 - p2.r * n, c1 - p2.r * n);
            break;
        }
        default:
            return std::nullopt;
    }
    // Pads 50 apart on one horizontal centre line give ends both at x 125, so no guide.
    if (!finite(g.first.p1()) || !finite(g.first.p2()) || g.first.p1() == g.first.p2()) return std::nullopt;
    return g;
}

}  // namespace lv::editor
