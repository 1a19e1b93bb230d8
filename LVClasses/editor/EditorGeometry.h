#pragma once
// The editor's arithmetic, kept apart from its views so that every boundary can be checked alone:
// the frame of an editor pad, its inner circle and ring, the pitch and fine-tune wheels, the pinch's
// step factor and size limits, the size and move snaps, the glide after a fling, and the snap guides.
//
// The precision of each step is part of the behaviour (a snap distance of 5.9 snaps, 6.0 does not;
// 10.5 slices round to 11 notes): where a value is single precision it is narrowed exactly there.
// Coordinates are surface points (the 1024 x 768 play area); angles in radians, clockwise positive
// (the y axis points down). Pure functions: any thread.

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <span>

namespace lv::editor {

// A pad's frame is its circle with a margin of kResizeFactor times the diameter on each side.
inline constexpr float kResizeFactor = 0.125f;
// One note step of the pitch wheel (3 degrees) and the wheel's rotation for note 0 (216 degrees).
inline constexpr float kSlice = 0.05235988f;
inline constexpr float kZeroAngle = 3.769911f;
// One unit of fine tune is a turn of about 120 degrees.
inline constexpr double kFinetuneTurn = 2.0946359;
// Notes the pitch wheel reaches; fine tunes the fine-tune wheel reaches.
inline constexpr int kLowestNote = 0;
inline constexpr int kHighestNote = 96;
inline constexpr double kFinetuneLimit = 0.5;
// A released fine tune nearer to 0 than this goes back to 0.
inline constexpr double kFinetuneRest = 0.03;
// Snaps: a centre or edge nearer than kMoveSnap, a width nearer than kSizeSnap; a pan step longer
// than kSlowStep is too fast to snap.
inline constexpr float kMoveSnap = 6.0f;
inline constexpr float kSizeSnap = 10.0f;
inline constexpr float kSlowStep = 1.5f;
// A pinched pad's frame ends between these sides (radius 80 to 280).
inline constexpr double kSmallestSide = 200;
inline constexpr double kLargestSide = 700;
// A released drag glides for this long, as far as the fling's velocity carries it in that time.
inline constexpr double kGlide = 0.35;

// Guide types: what the moved or pinched pad was aligned with.
enum GuideType { kCentreLine = 0, kTop = 1, kBottom = 2, kLeft = 3, kRight = 4, kEqualSize = 5 };

// The margin around a pad's circle: 2r x 0.125 in single precision (r / 4).
float margin(float radius);
// The square frame of a pad of radius centred at centre (side 2.5 r).
QRectF padFrame(QPointF centre, float radius);
// The square of the inner circle in a frame's own coordinates: (m, m, 2r, 2r).
QRectF innerSquare(float radius);
// The distance from a point in a frame's own coordinates to the frame's middle, single precision.
float distanceToMiddle(QPointF p, QSizeF frame);
bool inInnerCircle(QPointF p, QSizeF frame, float radius);
// The ring between the circle and the frame's half height (both borders count).
bool inRing(QPointF p, QSizeF frame, float radius);
// Inside the inner circle's square, in its top 30 %: where the fine-tune wheel is grabbed.
bool inFinetuneGrip(QPointF p, float radius);

// The angle from the middle of a frame to p (atan2 in single precision).
float angleFromMiddle(QPointF p, QSizeF frame);
// A rotation brought into (-pi, pi], as a turned wheel reports it.
float reportedRotation(double radians);
// The pitch wheel's rotation at rest for a note.
float pitchWheelAngle(float midi);
// The note for a wheel turned by slices note steps from note 48 (halves round away from zero);
// none when it leaves 0 to 96 (the event is dropped).
std::optional<int> noteForSlices(float slices);
// The note for a wheel at w turned by d more: noteForSlices((d + w) / kSlice).
std::optional<int> pitchWheelNote(float d, float w);
// The fine tune for a wheel at w turned by d more; none outside -0.5 to 0.5 or not a number.
std::optional<float> finetuneFromWheel(float d, float w);
// Whether a fine tune released at f goes back to 0.
bool finetuneRests(float f);

// The pinch's factor for one step: 1 plus the change of the recognizer's scale since the last step.
double pinchStep(float lastScale, double scale);
// A pinched frame at its release: a square of side 200 or 700 about the same centre when its height
// left those bounds, else unchanged.
QRectF settledFrame(const QRectF& frame);
// The radius a frame of width shows (width / 2.5, single precision).
float radiusForWidth(double width);

// What a snap test sees of another pad: its on-screen frame and its stored radius.
struct SnapPartner {
    QRectF frame;
    float radius = 0;
};

// The first partner whose width is within kSizeSnap of width, or -1. Partners before it (all of them
// when none matches) were tested without a match.
int sizeSnap(double width, std::span<const SnapPartner> partners);

struct MoveSnap {
    int partner = -1;  // -1: none matched
    GuideType type = kCentreLine;
    QRectF frame;         // the candidate frame, one coordinate moved onto the partner
    bool tested = false;  // false when the step was too fast to test any partner
};
// The move snap of a pad of radius whose candidate frame is frame and candidate centre centre, after
// a step of length step: the six tests (centre x, centre y, left, top, right, bottom) against each
// partner in order; the first match wins.
MoveSnap moveSnap(const QRectF& frame, QPointF centre, float radius, float step,
                  std::span<const SnapPartner> partners);

// Where a drag released at centre with velocity (points per second) comes to rest: carried kGlide
// seconds on, and kept on the surface of size bounds.
QPointF glideTarget(QPointF centre, QPointF velocity, QSizeF bounds);

// Where a new pad goes. Its circle lies wholly within area (the part of the surface no control covers;
// a circle larger than area sits in its middle) and is to lie on no other pad's circle: at wanted when
// that is so there, else at the nearest place (in whole points from the place in area nearest to
// wanted) where it lies on none. Where every place overlaps some pad, it goes where the overlap is
// least (the largest clearance to its nearest neighbour), nearest to wanted among equals, and never
// right over a pad unless nothing else is left. Circles that are not finite are not looked at.
struct PadCircle {
    QPointF centre;
    double radius = 0;
};
QPointF placeNewPad(QPointF wanted, double radius, std::span<const PadCircle> pads, const QRectF& area);

// The lines of a snap guide between pad 1 and pad 2 (frames on screen, stored radii); none when its
// first line has no length or no direction (a guide that cannot be drawn).
struct Guide {
    QLineF first;
    std::optional<QLineF> second;
};
std::optional<Guide> guide(GuideType type, const QRectF& frame1, float radius1, const QRectF& frame2,
                           float radius2, float factor = kResizeFactor);

}  // namespace lv::editor
