#include <gtest/gtest.h>

#include <optional>

#include "LVClasses/play/surface/TouchSize.h"

using namespace lv;

namespace {

// One row of the table: z is the expected size in 0 to 1, and F the expected force, which is 1
// when no force is reported.
struct SizeCase {
    const char* what;
    double contact;  // c as the input device reports it (0: none)
    std::optional<double> force;
    float sensitivity;
    float z;
    float F;
};

class TouchSizeMeasure : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TouchSizeMeasure, GivesTheSizeAndForce) {
    const SizeCase& c = GetParam();
    // The maximum force is fixed at 1.0 here, so the reported force is used as given.
    const TouchMeasure m = measureTouch(c.contact, c.force, 1.0, c.sensitivity);
    EXPECT_FLOAT_EQ(m.size, c.z) << c.what;
    EXPECT_FLOAT_EQ(m.force, c.F) << c.what;
}

// The contact size reaches the bounds divided by 5; bounds 6 and 13 times the sensitivity.
INSTANTIATE_TEST_SUITE_P(
    Table, TouchSizeMeasure,
    ::testing::Values(
        SizeCase{"no contact size", 0, std::nullopt, 1.0f, 0.0f, 1.0f},
        SizeCase{"at the lower bound", 30, std::nullopt, 1.0f, 0.0f, 1.0f},
        SizeCase{"half way", 47.5, std::nullopt, 1.0f, 0.5f, 1.0f},
        SizeCase{"at the upper bound", 65, std::nullopt, 1.0f, 1.0f, 1.0f},
        SizeCase{"beyond the upper bound", 200, std::nullopt, 1.0f, 1.0f, 1.0f},
        SizeCase{"low sensitivity bound 5.64 is soft", 28.2, std::nullopt, 0.94f, 0.0f, 1.0f},
        SizeCase{"low sensitivity bound 12.22 is full", 61.1, std::nullopt, 0.94f, 1.0f, 1.0f},
        // (4 * 9.5 + 2) / 6 = 6.6667 -> (6.6667 - 6) / 7
        SizeCase{"full force", 47.5, 1.0, 1.0f, static_cast<float>((38.0 + 2.0) / 6.0 - 6.0) / 7.0f, 2.0f},
        SizeCase{"half force", 65, 0.5, 1.0f, static_cast<float>((52.0 + 1.0) / 6.0 - 6.0) / 7.0f, 1.0f},
        SizeCase{"zero force counts as none", 47.5, 0.0, 1.0f, 0.5f, 1.0f},
        SizeCase{"sensitivity zero", 47.5, std::nullopt, 0.0f, 1.0f, 1.0f}));

TEST(TouchSize, OlderSystemsUseTheContactSizeUnscaled) {
    // The fifth argument skips the division by 5, so 9.5 maps straight to (9.5 − 6) / 7 = 0.5.
    EXPECT_FLOAT_EQ(measureTouch(9.5, std::nullopt, 1.0, 1.0f, true).size, 0.5f);
}

TEST(TouchSize, ForceIsMeasuredAgainstTheDevicesMaximum) {
    // The force is twice the ratio to the device's maximum: 6 out of 6 gives 2, and 1.5 out of 6
    // gives 0.5.
    EXPECT_FLOAT_EQ(measureTouch(47.5, 6.0, 6.0, 1.0f).force, 2.0f);
    EXPECT_FLOAT_EQ(measureTouch(47.5, 1.5, 6.0, 1.0f).force, 0.5f);
}

TEST(TouchSize, MiddleContactSizeIsHalfWayAtEverySensitivity) {
    for (float s : {0.5f, 0.94f, 1.0f, 1.5f})
        EXPECT_NEAR(measureTouch(middleContactSize(s), std::nullopt, 1.0, s).size, 0.5f, 1e-6) << s;
}

struct DiameterCase {
    double pixels;
    double dpi;
    double contact;
};

class ContactFromDiameter : public ::testing::TestWithParam<DiameterCase> {};

TEST_P(ContactFromDiameter, IsTheRadiusInTabletPoints) {
    // The contact is half the diameter in inches times 132. For example, 264 pixels at 132 dpi is
    // 2 inches across, a radius of 1 inch, so 132. Also, 96 pixels at 96 dpi gives 66.
    EXPECT_NEAR(contactSizeFromDiameter(GetParam().pixels, GetParam().dpi), GetParam().contact, 1e-9);
}

// 132 points per inch on the tablet; a screen with no (or an absurd) density counts as 96.
INSTANTIATE_TEST_SUITE_P(Table, ContactFromDiameter,
                         ::testing::Values(DiameterCase{264, 132, 132}, DiameterCase{96, 96, 66},
                                           DiameterCase{96, 0, 66}, DiameterCase{96, 1e6, 66},
                                           DiameterCase{0, 96, 0}, DiameterCase{-5, 96, 0}));

TEST(TouchSize, AFingertipIsSoftAndAFlatFingerFull) {
    // On a 96 dpi screen: 10 mm across is a light fingertip, 30 mm a flat finger.
    const double mm = 96.0 / 25.4;
    // A 10 mm fingertip has a radius of 5 / 25.4 × 132 ≈ 26, below the lower bound of 30, so its
    // size is 0. A 30 mm finger gives ≈ 78, above 65, so its size is 1.
    EXPECT_EQ(measureTouch(contactSizeFromDiameter(10 * mm, 96), std::nullopt, 1, 1.0f).size, 0.0f);
    EXPECT_EQ(measureTouch(contactSizeFromDiameter(30 * mm, 96), std::nullopt, 1, 1.0f).size, 1.0f);
}

}  // namespace
