/*
 * Turns a contact's screen diameter into tablet points, then measures a contact size, with
 * optional force, into z and F.
 */
#include "LVClasses/play/surface/TouchSize.h"

namespace lv {

double contactSizeFromDiameter(double diameterPixels, double dotsPerInch) {
    // The negated test also turns NaN into 0.
    if (!(diameterPixels > 0)) return 0;
    if (!(dotsPerInch >= 20 && dotsPerInch <= 2000)) dotsPerInch = kFallbackDotsPerInch;
    // Half the diameter in inches, then in tablet points: 40 px at 96 dpi is 0.208 in, about 27.5
    // points.
    const double radiusInches = diameterPixels / 2.0 / dotsPerInch;
    return radiusInches * kTabletPointsPerInch;
}

double middleContactSize(float sizeScaleFactor) {
    // The size reaching the bounds is c / 5; half way between 6 and 13 times the sensitivity.
    return 5.0 * 9.5 * static_cast<double>(sizeScaleFactor);
}

TouchMeasure measureTouch(double contactSize, std::optional<double> force, double maximumForce,
                          float sizeScaleFactor, bool oldSystem) {
    TouchMeasure m;
    const double c = contactSize > 0 ? contactSize : 0;
    float size = static_cast<float>(oldSystem ? c : c / 5.0);
    if (force && *force > 0 && maximumForce > 0) {
        // f is 2 at full force and 1 at half; a size of 9 with f = 2 becomes (36 + 2) / 6 ≈ 6.33.
        const double f = *force / (0.5 * maximumForce);
        m.force = static_cast<float>(f);
        size = static_cast<float>((4.0 * static_cast<double>(size) + f) / 6.0);
    }
    const float lo = 6.0f * sizeScaleFactor;
    const float hi = 13.0f * sizeScaleFactor;
    if (size > lo && size < hi)
        m.size = (size - lo) / (hi - lo);
    else if (size >= hi)
        m.size = 1.0f;
    else
        m.size = 0.0f;
    return m;
}

}  // namespace lv
