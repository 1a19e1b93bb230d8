#pragma once
// Pictures of widgets and the view that shows them: convertViewToImage draws a widget with all its
// children into an image of its size (one pixel per point), the way a screen captures what lies
// under it for a blurred backdrop; an ImageView shows such an image stretched over its frame at an
// alpha of its own, so that a captured card or panel can fly, shrink and fade as one piece.
//
// Threads: main thread only.

#include <QImage>
#include <QWidget>

namespace lv::ui {

// The widget and its children as they would be painted now (pending layout and updates are applied
// first), in an image of the widget's size at scale 1. A widget of no size gives a null image.
QImage convertViewToImage(QWidget* view);

// The backdrop of a modal screen: view as the player sees it (over the black behind the play area,
// so the picture is opaque and nothing under the screen shows through), blurred and darkened with
// the dark effect (Blur.h).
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

}  // namespace lv::ui
