#include <QFontInfo>

#include "platform/ui/Look.h"
#include "tests/platform/ui/UiFixture.h"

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

TEST_F(UiTest, TintIsTheCommonColour) {
    const QColor tint = tintColor();
    EXPECT_NEAR(tint.redF(), 0.0, 1e-4);
    EXPECT_NEAR(tint.greenF(), 0.8, 1e-4);
    EXPECT_NEAR(tint.blueF(), 0.8, 1e-4);
    EXPECT_NEAR(tint.alphaF(), 1.0, 1e-4);
}

}  // namespace
}  // namespace lv::ui
