#pragma once
// A picture of a widget and its children, drawn in the widget's place at some opacity while the
// widget itself is hidden. It is how a widget fades in or out: a graphics effect (Qt's way to fade a
// widget with its children) is drawn in the wrong place inside the scaled play area and leaves stale
// pixels behind once it is gone.
//
// To fade in: show the widget, stand a picture in for it, raise the opacity, then show the widget
// again and drop the picture. To fade out: stand a picture in for it, lower the opacity, drop the
// picture. The picture never takes a touch. Main thread only.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace lv::ui {

class FadePicture : public QWidget {
public:
    // Takes the picture of target as it would be drawn now, hides target and stands in its place, at
    // the same spot in the stacking order of target's parent. target must have a parent.
    FadePicture(QWidget* target, double opacity);

    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    QWidget* target() const { return target_; }

    // Drops the picture (later, so it may be called from the picture's own animation); shows the
    // widget again when show is set.
    static void drop(QPointer<FadePicture>& picture, bool showTarget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> target_;
    QPixmap shot_;
    double opacity_;
};

}  // namespace lv::ui
