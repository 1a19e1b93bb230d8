#pragma once
// How hard a touch is: its size z (0 to 1) and its force value F, from the contact size and the
// pressure the input device reports, scaled by the sensitivity setting (SizeScaleFactor).
//
// The contact size c is the contact's major radius in the points of the 1024 x 768 tablet the size
// bounds were tuned on (132 points per inch). measure() divides it by 5 and maps 6 to 13 times the
// sensitivity onto 0 to 1, so a light fingertip (about 5 mm across the radius) is soft and a flat
// finger (about 12 mm) is full. A contact that reports no size (a mouse, a pen, a screen without
// contact areas) gets middleContactSize(): exactly half way, z = 0.5 without force.
//
// Threads: any thread; pure functions.

#include <optional>

namespace lv {

struct TouchMeasure {
    float size = 0;   // z, 0 to 1
    float force = 1;  // F: 1 when no force is reported, 2 at full force
};

// The tablet's points per inch, and the screen density assumed when a screen reports none.
inline constexpr double kTabletPointsPerInch = 132.0;
inline constexpr double kFallbackDotsPerInch = 96.0;

// c for a contact whose larger ellipse diameter is diameterPixels on a screen of dotsPerInch logical
// pixels per inch (a density outside 20 to 2000 counts as kFallbackDotsPerInch). 0 for no diameter.
double contactSizeFromDiameter(double diameterPixels, double dotsPerInch);

// The contact size that measures as the middle of the range at this sensitivity.
double middleContactSize(float sizeScaleFactor);

// The measure itself. force: the reported force, none when the contact reports none; maximumForce:
// the largest force the device reports. oldSystem selects the unscaled contact size of systems that
// report the contact unscaled (never Linux; kept so the table of cases reads as one rule).
TouchMeasure measureTouch(double contactSize, std::optional<double> force, double maximumForce,
                          float sizeScaleFactor, bool oldSystem = false);

}  // namespace lv
