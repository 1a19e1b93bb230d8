// Renders the editor with one pad selected (its wheels and buttons showing) into
// <build>/screenshots/editor-selected.png, for a person to look at.

#include <QDir>
#include <QImage>

#include "tests/LVClasses/editor/EditorFixture.h"

namespace lv::test {
namespace {

class EditorScreenshotTest : public EditorFixture {};

TEST_F(EditorScreenshotTest, OnePadSelected) {
    auto a = makePad("Do", 300, 330, 110, 60), b = makePad("", 640, 300, 90, 64),
         c = makePad("Sol", 820, 540, 70, 67);
    b->setFinetune(0.25f);
    edit(makeLayout("shot", {a, b, c}));
    b = editor->padlayout()->pads()->at(1);
    tapAt({640, 300});
    ASSERT_TRUE(viewOf(b)->isActive());
    animate(500);

    const QImage shot = editor->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + "/editor-selected.png";
    ASSERT_TRUE(shot.save(path)) << path.toStdString();

    // The selected pad's buttons are drawn below its centre, the bar along the bottom.
    auto brightness = [&](QPointF p) { return qGray(shot.pixel(p.toPoint())); };
    const auto* button = viewOf(b)->deleteButton();
    EXPECT_GT(brightness(button->mapToScene(button->bounds().center()) + QPointF(14, 0)), 120);
    const auto* save = editor->saveButton();
    EXPECT_GT(brightness(save->mapToScene(save->bounds().center()) + QPointF(12, 0)), 120);
    EXPECT_LT(brightness({20, 20}), 64) << "the background is dark";
}

}  // namespace
}  // namespace lv::test
