// The layout picture: its geometry, its transparency, label wrapping and clipping, the preview
// style, drawing on a worker thread, and a picture of every built-in layout under
// <build>/screenshots/picture for a person to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "LVClasses/core/LVController.h"
#include "LVClasses/picture/LVPadlayoutExporter.h"
#include "tests/support/QtApplication.h"

namespace lv {
namespace {

std::shared_ptr<LVPad> pad(double x, double y, float r, std::optional<std::string> label) {
    auto p = std::make_shared<LVPad>();
    p->setCenter({x, y});
    p->setRadius(r);
    p->setMidi(60);
    p->setLabel(std::move(label));
    return p;
}

std::shared_ptr<LVPadlayout> layoutOf(std::initializer_list<std::shared_ptr<LVPad>> pads) {
    auto l = std::make_shared<LVPadlayout>();
    l->setPads(std::make_shared<PadList>(pads));
    return l;
}

// The box of every pixel that is not fully transparent; empty when there is none.
QRect ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return box;
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override { test::application<QGuiApplication>(); }
};

TEST_F(Picture, SurfaceFillsThePictureAndTheRimIsDrawnOnePointInside) {
    // Centre (512, 384), radius 100: a circle of radius 78.125 about (400, 300), stroked in the
    // rectangle x 322.875 to 477.125 (y 222.875 to 377.125); a one-pixel line reaches half a pixel
    // either side. The label is a blank so only the rim inks.
    const QImage image = LVPadlayoutExporter::imageForPadlayout(*layoutOf({pad(512, 384, 100, " ")}), 768);
    ASSERT_EQ(image.size(), QSize(800, 600));
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(ink(image), QRect(QPoint(322, 222), QPoint(477, 377)));
    // White, opaque on the rim; nothing inside the ring.
    EXPECT_EQ(image.pixel(400, 300), 0u);
    const QRgb rim = image.pixel(322, 300);
    EXPECT_GT(qAlpha(rim), 100);
    EXPECT_EQ(qRed(rim), qAlpha(rim));  // premultiplied white
}

TEST_F(Picture, EmptyLayoutIsFullyTransparentAndPadsPastTheEdgeAreCut) {
    EXPECT_TRUE(ink(LVPadlayoutExporter::imageForPadlayout(*layoutOf({}), 768)).isNull());
    // A pad around the top-left corner shows only its lower-right quarter.
    const QImage image = LVPadlayoutExporter::imageForPadlayout(*layoutOf({pad(0, 0, 100, " ")}), 768);
    EXPECT_EQ(ink(image).topLeft(), QPoint(0, 0));
    EXPECT_LE(ink(image).right(), 78);
}

TEST_F(Picture, LongLabelIsWrappedByWordsAndCutAtTheCircle) {
    const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
    const QImage image = LVPadlayoutExporter::imageForPadlayout(*layoutOf({pad(512, 384, 70, words)}), 768);
    // The circle's box: x = 0.78125 * 442 + 1 = 346.3125, d = 2 * 54.6875 - 2 = 107.375.
    const QRectF circle(346.3125, 0.78125 * 314 + 1, 107.375, 107.375);
    const QRect all = ink(image);
    EXPECT_TRUE(circle.adjusted(-0.5, -0.5, 0.5, 0.5).toAlignedRect().contains(all))
        << all.x() << "," << all.y();
    // The text inside the rim runs over several lines and reaches the circle's top and bottom.
    const QImage inside = image.copy(circle.adjusted(3, 3, -3, -3).toAlignedRect());
    const QRect text = ink(inside);
    EXPECT_GT(text.height(), 80);
}

TEST_F(Picture, PreviewStyleIsDarkSmallAndScaledToItsHeight) {
    // The library card's 260 x 190 preview holds the 1024 x 768 surface in 253.3 x 190.
    QImage card(260, 190, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    LVPadlayoutExporter::draw(painter, *layoutOf({pad(1024 - 50, 384, 50, "x")}), card.size(), 768, true);
    painter.end();
    const QRect all = ink(card);
    EXPECT_NEAR(all.right(), 253.3 - 1, 1.0);
    const QRgb rim = card.pixel(all.right(), 95);
    EXPECT_EQ(qRed(rim), 0);
    EXPECT_LE(qAlpha(rim), 204);
    EXPECT_GT(qAlpha(rim), 0);
}

TEST_F(Picture, WorkerThreadDrawsTheSamePicture) {
    auto layout = layoutOf({pad(200, 200, 80, "Do"), pad(700, 500, 120, std::nullopt)});
    const QImage here = LVPadlayoutExporter::imageForPadlayout(*layout, 768);
    Bytes png;
    std::thread worker([&] { png = pngForPadlayout(*layout, 768); });
    worker.join();
    ASSERT_FALSE(png.empty());
    QImage there;
    ASSERT_TRUE(there.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(there.convertToFormat(here.format()), here);
}

TEST_F(Picture, EveryBuiltInLayout) {
    const char* source = std::getenv("LV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string resources = std::string(source) + "/resources";
    ::setenv("LV_RESOURCES_DIR", resources.c_str(), 1);
    LVController controller;
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots/picture");
    QDir().mkpath(folder);
    int drawn = 0;
    for (const auto& entry : std::filesystem::directory_iterator(resources + "/padlayouts")) {
        const std::string name = entry.path().stem().string();
        auto layout = controller.LoadPadlayout(name, 0);
        const QImage image = LVPadlayoutExporter::imageForPadlayout(*layout, 768);
        // On a dark ground, as the picture's white is meant to be seen.
        QImage shot(image.size(), QImage::Format_RGB32);
        shot.fill(QColor(18, 22, 30));
        QPainter(&shot).drawImage(0, 0, image);
        const QString path = folder + "/" + QString::fromStdString(name) + ".png";
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_EQ(ink(image).isNull(), layout->pads()->empty()) << name;
        ++drawn;
    }
    ::unsetenv("LV_RESOURCES_DIR");
    EXPECT_GT(drawn, 0);
}

}  // namespace
}  // namespace lv
