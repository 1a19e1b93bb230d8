#pragma once
// The small controls that table cells carry as accessories: a switch, a slider with a float range and
// a segmented control. Each reports value changes made by the user only (a tap, a drag, a key);
// setting a value from code reports nothing, so a page can show the stored value without writing it
// back. A disabled switch is drawn greyed. Also a turning spinner and a label with a shadow under its
// text.

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace lv::ui {

class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);

    void setOn(bool on) { setChecked(on); }
    bool isOn() const { return isChecked(); }
    // Called with the new state each time the user flips the switch.
    void setOnValueChanged(std::function<void(bool)> callback) { changed_ = std::move(callback); }

    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void(bool)> changed_;
};

class Slider : public QSlider {
public:
    explicit Slider(QWidget* parent = nullptr);

    // The range; the value is kept inside it.
    void setRange(float minimum, float maximum);
    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    // A value set from code is kept exactly (clamped to the range) until the user moves the slider.
    void setValue(float value);
    float value() const { return value_; }
    // Called with every value the user moves through, ends included exactly.
    void setOnValueChanged(std::function<void(float)> callback) { changed_ = std::move(callback); }

    QSize sizeHint() const override { return {200, 31}; }

private:
    static constexpr int kSteps = 10000;
    void showValue();
    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
    float value_ = 0.0f;
    bool updating_ = false;
    std::function<void(float)> changed_;
};

class SegmentedControl : public QWidget {
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Segments show a text or an image; insertions keep the selection on the same segment.
    void addSegment(const QString& text);
    void addSegment(const QPixmap& image);
    int count() const { return static_cast<int>(segments_.size()); }
    QString segmentText(int index) const;

    // -1 selects nothing; an index outside the segments is ignored.
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    // Called with the chosen index each time the user picks a segment other than the selected one.
    void setOnValueChanged(std::function<void(int)> callback) { changed_ = std::move(callback); }

    // Where segment index lies, in the control's coordinates.
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Segment {
        QString text;
        QPixmap image;
    };
    int segmentAt(QPoint pos) const;
    std::vector<Segment> segments_;
    int selected_ = -1;
    int pressed_ = -1;
    std::function<void(int)> changed_;
};

// A turning spinner (the grey one a table row shows while it works, the white one of the progress
// overlay). It turns while it is visible.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent = nullptr, QColor colour = QColor(128, 128, 128));
    // 0 (invisible) to 1: it fades by painting itself fainter, still turning.
    void setAlpha(double alpha);
    double alpha() const { return alpha_; }
    bool isTurning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    double alpha_ = 1.0;
    QTimer timer_;
    int phase_ = 0;
};

// A label whose text casts a hard shadow (no blur) of one colour, offset in points: painted with
// the text, so it is drawn wherever and at whatever scale the label is.
class ShadowLabel : public QLabel {
public:
    // The text is plain text: the shadow is drawn from it as it stands.
    ShadowLabel(const QString& text, QColor shadow, QPointF offset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor shadow_;
    QPointF offset_;
};

}  // namespace lv::ui
