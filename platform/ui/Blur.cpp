/*
 * Blurs, saturates and tints an image for the backgrounds behind modal screens. applyBlur converts
 * the source to premultiplied ARGB32 and runs tentBlur, which makes two box passes, each along the
 * rows into a scratch image and then down its columns back into the image. saturateAndTint then
 * mixes the colours about their luminance and lays the tint over them source-over. In every pass
 * the edge pixels stand in for pixels beyond the image, so the borders do not darken.
 */
#include "platform/ui/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lv::ui {

namespace {

constexpr int kChannels = 4;

// One box pass along a row: each pixel becomes the mean of the pixels from lo before it to hi after
// it, the row's end pixels standing in for the pixels beyond them.
void boxRow(const std::uint8_t* in, std::uint8_t* out, int n, int lo, int hi) {
    // Running sums: the window starts on pixels -lo..hi (clamped), and each step adds the pixel
    // coming in on the right and drops the one leaving on the left; n = 5, lo = 1, hi = 2 starts
    // with pixels 0, 0, 1, 2, a window of 4.
    const int width = lo + hi + 1;
    const auto at = [&](int i, int c) { return in[std::clamp(i, 0, n - 1) * kChannels + c]; };
    int sum[kChannels] = {0, 0, 0, 0};
    for (int k = -lo; k <= hi; ++k)
        for (int c = 0; c < kChannels; ++c) sum[c] += at(k, c);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            // Adding width / 2 rounds the mean to the nearest value instead of down.
            out[i * kChannels + c] = static_cast<std::uint8_t>((sum[c] + width / 2) / width);
            sum[c] += at(i + hi + 1, c) - at(i - lo, c);
        }
    }
}

// The same pass down the columns, all columns at once so that rows are read in order.
void boxColumns(const QImage& in, QImage& out, int lo, int hi) {
    const int w = in.width();
    const int h = in.height();
    const int width = lo + hi + 1;
    const int values = w * kChannels;
    const auto row = [&](int y) { return in.constScanLine(std::clamp(y, 0, h - 1)); };
    std::vector<int> sum(static_cast<std::size_t>(values), 0);
    for (int k = -lo; k <= hi; ++k) {
        const std::uint8_t* r = row(k);
        for (int v = 0; v < values; ++v) sum[v] += r[v];
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* o = out.scanLine(y);
        const std::uint8_t* add = row(y + hi + 1);
        const std::uint8_t* drop = row(y - lo);
        for (int v = 0; v < values; ++v) {
            o[v] = static_cast<std::uint8_t>((sum[v] + width / 2) / width);
            sum[v] += add[v] - drop[v];
        }
    }
}

// Two box passes make the tent: boxes [-a, b] and [-b, a] give a symmetric tent of radius a + b.
void tentBlur(QImage& image, int radius) {
    // Radius 5 gives a = 2 and b = 3: boxes [-2, 3] then [-3, 2], together spanning [-5, 5] and
    // centred, although each box alone is off-centre.
    const int a = radius / 2;
    const int b = radius - a;
    QImage scratch(image.size(), image.format());
    for (auto [lo, hi] : {std::pair{a, b}, std::pair{b, a}}) {
        for (int y = 0; y < image.height(); ++y)
            boxRow(image.constScanLine(y), scratch.scanLine(y), image.width(), lo, hi);
        boxColumns(scratch, image, lo, hi);
    }
}

void saturateAndTint(QImage& image, double saturation, const QColor& tint) {
    // Saturation about the luminance (Rec. 709 weights), on premultiplied values.
    const double s = saturation;
    const double lr = 0.2126, lg = 0.7152, lb = 0.0722;
    // Each row sums to 1, so greys (r = g = b) stay as they are; s = 0 turns every row into the
    // luminance weights, and s > 1 pushes the channels away from the luminance.
    const double m[3][3] = {{lr + (1 - lr) * s, lg - lg * s, lb - lb * s},
                            {lr - lr * s, lg + (1 - lg) * s, lb - lb * s},
                            {lr - lr * s, lg - lg * s, lb + (1 - lb) * s}};
    const double ta = tint.alphaF();
    const double tr = tint.redF() * ta * 255.0, tg = tint.greenF() * ta * 255.0,
                 tb = tint.blueF() * ta * 255.0;
    const bool saturate = s != 1.0;
    for (int y = 0; y < image.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            double r = qRed(px[x]), g = qGreen(px[x]), b = qBlue(px[x]), alpha = qAlpha(px[x]);
            if (saturate) {
                const double nr = m[0][0] * r + m[0][1] * g + m[0][2] * b;
                const double ng = m[1][0] * r + m[1][1] * g + m[1][2] * b;
                const double nb = m[2][0] * r + m[2][1] * g + m[2][2] * b;
                // Clamping to alpha keeps each premultiplied channel no larger than its alpha.
                r = std::clamp(nr, 0.0, alpha);
                g = std::clamp(ng, 0.0, alpha);
                b = std::clamp(nb, 0.0, alpha);
            }
            // Source-over with the premultiplied tint: with the dark tint (0.11 at alpha 0.5), a
            // channel of 200 becomes about 14 + 100 = 114, and an opaque alpha stays 255.
            r = tr + (1 - ta) * r;
            g = tg + (1 - ta) * g;
            b = tb + (1 - ta) * b;
            alpha = ta * 255.0 + (1 - ta) * alpha;
            const auto q = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
            px[x] = qRgba(q(r), q(g), q(b), q(alpha));
        }
    }
}

}  // namespace

BlurEffect BlurEffect::dark() {
    BlurEffect e;
    e.radius = 30;
    e.tint = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.5f);
    e.saturation = 1.8;
    return e;
}

QImage applyBlur(const QImage& source, const BlurEffect& effect) {
    if (source.isNull()) return {};
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A buffer of its own, so the in-place passes below write into no pixels shared with source.
    image.detach();
    if (effect.radius > 0) tentBlur(image, effect.radius);
    // Skipped when it would change nothing: saturation 1 and a fully transparent tint.
    if (effect.saturation != 1.0 || effect.tint.alpha() > 0)
        saturateAndTint(image, effect.saturation, effect.tint);
    return image;
}

}  // namespace lv::ui
