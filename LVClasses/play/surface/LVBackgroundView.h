#pragma once
// The play screen's background: a radial gradient from dark teal in the middle to a darker,
// half-transparent edge, centred on the view, reaching its end colour at (width - 80) points from the
// centre and keeping it out to the corners. Main thread only.

#include <QRadialGradient>
#include <QWidget>

namespace lv::play {

class LVBackgroundView : public QWidget {
public:
    explicit LVBackgroundView(const QRectF& frame, QWidget* parent = nullptr);

    // The gradient that fills a view of this size.
    static QRadialGradient gradient(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lv::play
