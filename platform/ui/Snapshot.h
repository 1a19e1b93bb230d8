#pragma once
// Pictures of widgets and the view that shows them: convertViewToImage draws a widget with all its
// children into an image of its size (one pixel per point), the way a screen captures what lies
// under it for a blurred backdrop; an ImageView shows such an image stretched over its frame at an
// alpha of its own, so that a captured card or panel can fly, shrink and fade as one piece.
//
// Threads: main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace lv::ui {

// The widget and its children as they would be painted now (pending layout and updates are applied
// first), in an image of the widget's size at scale 1, clear where nothing is painted. A widget of no
// size gives a null image.
QImage convertViewToImage(QWidget* view);

// The backdrop of a modal screen: view as the player sees it (over the black behind the play area,
// so the picture is opaque and nothing under the screen shows through), blurred and darkened with
// the dark effect (Blur.h). What is fading out (a leaving FadePicture) is left out: it is gone by
// the time the screen shows.
QImage darkBackdrop(QWidget* view);

class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr, QImage image = {});

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // 0 (invisible) to 1; it never takes touches, whatever its alpha.
    void setAlpha(double alpha);
    double alpha() const { return alpha_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    double alpha_ = 1.0;
};

// A picture of a widget and its children, drawn in the widget's place at some alpha while the widget
// itself is hidden: the way a widget fades in or out. A graphics effect (Qt's way to fade a widget
// with its children) is drawn in the wrong place inside the scaled play area and leaves stale pixels
// behind once it is gone.
//
// To fade in: show the widget, stand a picture in for it, raise the alpha, then drop the picture
// showing the widget again. To fade out: stand a leaving picture in for it, lower the alpha, drop
// the picture.
class FadePicture : public ImageView {
public:
    // Takes the picture of target as it would be drawn now, hides target and stands in its place, at
    // the same spot in the stacking order of target's parent. target must have a parent.
    FadePicture(QWidget* target, double alpha, bool leaving);
    bool leaving() const { return leaving_; }
    // A picture lets touches through to what lies under it. One that stands in for a screen that
    // takes every touch (a modal screen, an alert) takes them itself, so that nothing under that
    // screen is reached while it fades.
    void setTakesTouches(bool on) { setAttribute(Qt::WA_TransparentForMouseEvents, !on); }

    // Drops the picture (later, so it may be called from the picture's own animation); shows the
    // widget again when showTarget is set.
    static void drop(QPointer<FadePicture>& picture, bool showTarget);

private:
    QPointer<QWidget> target_;
    bool leaving_;
};

}  // namespace lv::ui
