#include <QFontInfo>

#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/support/LogCatcher.h"

namespace lv::ui {
namespace {

using test::UiTest;

// The screens' font names all land on the installed Gillius ADF family, sized in points of the play
// area; a missing font package shows here as another family.
TEST_F(UiTest, ScreenFontsAreGilliusAtTheirSize) {
    struct Case {
        const char* name;
        double points;
        QFont::Weight weight;
    };
    for (const Case& c : {Case{"Gill Sans", 18, QFont::Normal}, Case{"GillSans", 12, QFont::Normal},
                          Case{"GillSans-Light", 17, QFont::Light}}) {
        const QFont f = screenFont(c.name, c.points);
        EXPECT_EQ(QFontInfo(f).family(), "Gillius ADF") << c.name;
        EXPECT_EQ(f.pixelSize(), static_cast<int>(c.points)) << c.name;
        EXPECT_EQ(f.weight(), c.weight) << c.name;
    }
}

// The one image loader: "@2x" files are drawn at twice the point size, plain ones at it, and a missing
// image is null for the pixmap and the image alike and told once.
TEST_F(UiTest, ImagesComeFromOneLoaderAndAMissingOneIsToldOnce) {
    const QImage up = imageFile("Up");
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(up.devicePixelRatio(), 2.0);
    EXPECT_EQ(image("Up.png").deviceIndependentSize(), up.deviceIndependentSize());
    const QImage check = imageFile("check");
    ASSERT_FALSE(check.isNull());
    EXPECT_EQ(check.devicePixelRatio(), 1.0);

    lv::test::LogCatcher log{"images"};
    EXPECT_TRUE(imageFile("no-such-image").isNull());
    EXPECT_TRUE(image("no-such-image").isNull());
    EXPECT_TRUE(imageFile("no-such-image").isNull());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"no-such-image\""), std::string::npos);
}

TEST_F(UiTest, TintIsTheCommonColour) {
    const QColor tint = tintColor();
    EXPECT_NEAR(tint.redF(), 0.0, 1e-4);
    EXPECT_NEAR(tint.greenF(), 0.8, 1e-4);
    EXPECT_NEAR(tint.blueF(), 0.8, 1e-4);
    EXPECT_NEAR(tint.alphaF(), 1.0, 1e-4);
}

}  // namespace
}  // namespace lv::ui
