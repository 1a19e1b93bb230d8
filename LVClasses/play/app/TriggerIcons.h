#pragma once
// The icons of the remote triggers that the inter-app host shows: "Up" and "Down" for the transpose
// triggers, "padlayout" with the slot number drawn on it for the four slot triggers, each encoded as
// PNG. A missing image is drawn plainly instead (an arrow, or a pad outline).
//
// Threads: main thread only; needs a QGuiApplication (fonts).

#include <QImage>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::play {

// A copy of image twice as high, the image in the upper half and text drawn on it in white 13-point
// system font in the rectangle at point with the image's size; the lower half transparent. scale is
// the screen's device-pixel ratio.
QImage drawText(const QString& text, const QImage& image, QPointF point, double scale = 1.0);

// The trigger image name ("Up", "Down", "padlayout") from the resources, or its plain stand-in.
QImage triggerImage(const std::string& name);

// The encoded icon: image alone, or with number drawn on it when number is not empty.
std::vector<std::uint8_t> triggerIcon(const QImage& image, const std::string& number);

}  // namespace lv::play
