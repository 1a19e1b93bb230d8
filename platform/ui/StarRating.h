#pragma once
// A star rating control: five stars showing a value from 0 to 5 in steps (0.5 by default), the
// filled part in the tint colour. Display-only unless touches are enabled; then a press or drag sets
// the value under the finger (a position left of the stars gives 0, right of them 5) and the release,
// inside or outside the control, reports the value.
//
// Threads: main thread only.

#include <QColor>
#include <QWidget>
#include <functional>

namespace lv::ui {

class StarRating : public QWidget {
public:
    static constexpr int kStars = 5;
    static constexpr int kStarSize = 30;  // points per star, square

    explicit StarRating(QWidget* parent = nullptr);

    // Kept within 0 to 5 and snapped to the nearest step; a value that is not a number gives 0.
    void setValue(float value);
    float value() const { return value_; }
    // The step values snap to (a step of 0 or less keeps any value).
    void setStep(float step);
    float step() const { return step_; }
    // The stars' colour (its alpha fades the whole control); the tint colour by default.
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

    // Off by default: the control lets touches through to what lies under it.
    void setTouchEnabled(bool on);
    bool touchEnabled() const { return touchEnabled_; }
    // Called with the value when a touch that began on the control ends, inside or outside it.
    void setOnReleased(std::function<void(float)> callback) { released_ = std::move(callback); }

    // The value a touch at x (in the control's coordinates) chooses.
    float valueAt(double x) const;
    // Five stars side by side: its natural size.
    QSize sizeHint() const override { return {kStars * kStarSize, kStarSize}; }
    void sizeToFit() { resize(sizeHint()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    float snapped(float value) const;
    float value_ = 0.0f;
    float step_ = 0.5f;
    QColor colour_;
    bool touchEnabled_ = false;
    bool tracking_ = false;
    std::function<void(float)> released_;
};

}  // namespace lv::ui
