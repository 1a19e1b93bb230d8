// Renders the play screen's bottom with the menu bar shown and the settings popover open into
// <build>/screenshots/menubar-settings.png, for a person to look at.

#include <QDir>
#include <QImage>
#include <QPainter>

#include "tests/LVClasses/play/menubar/MenuBarFixture.h"

namespace lv::test {
namespace {

class ScreenshotTest : public MenuBarFixture {};

TEST_F(ScreenshotTest, BarWithTheSettingsPopoverOpen) {
    // A plain stand-in for the playing surface, so the bar and the popover show against a background.
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(18, 22, 30));
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    play().setCurrentPadlayout(2);
    bar->fillPadlayouts();
    tap(bar->SettingsButton());
    ASSERT_NE(openStack(), nullptr);
    flush();

    const QImage shot = root->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + "/menubar-settings.png";
    ASSERT_TRUE(shot.save(path)) << path.toStdString();

    // The popover's body is drawn (light) where the background is dark.
    const QRect body = bar->myController()->geometry().body;
    EXPECT_GT(qGray(shot.pixel(body.center())), 128);
    EXPECT_LT(qGray(shot.pixel(50, 50)), 64);
}

}  // namespace
}  // namespace lv::test
