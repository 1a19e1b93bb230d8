#include "platform/ui/Snapshot.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/ui/Blur.h"

namespace lv::ui {

QImage convertViewToImage(QWidget* view) {
    if (!view || view->width() <= 0 || view->height() <= 0) return {};
    // Layouts and deferred geometry first, so the picture shows what the screen is about to show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->ensurePolished();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    // A widget inside a window is drawn as on the screen: where it paints no background of its own,
    // its picture stays clear (drawing it as a window would fill it with its palette's window colour,
    // and a fading picture would darken whatever lies under it).
    const QWidget::RenderFlags flags =
        view->isWindow() ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren;
    view->render(&image, QPoint(), QRegion(), flags);
    return image;
}

QImage darkBackdrop(QWidget* view) {
    std::vector<FadePicture*> leaving;
    if (view)
        for (auto* child : view->findChildren<QWidget*>())  // FadePicture has no meta-object of its own
            if (auto* picture = dynamic_cast<FadePicture*>(child);
                picture && picture->leaving() && !picture->isHidden())
                leaving.push_back(picture);
    for (auto* picture : leaving) picture->hide();
    const QImage picture = convertViewToImage(view);
    for (auto* p : leaving) p->show();
    if (picture.isNull()) return {};
    QImage seen(picture.size(), QImage::Format_ARGB32_Premultiplied);
    seen.fill(Qt::black);
    QPainter(&seen).drawImage(0, 0, picture);
    return applyBlur(seen, BlurEffect::dark());
}

ImageView::ImageView(QWidget* parent, QImage image) : QWidget(parent), image_(std::move(image)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ImageView::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    alpha_ = alpha;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || alpha_ <= 0.0) return;
    QPainter p(this);
    p.setOpacity(alpha_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), image_);
}

FadePicture::FadePicture(QWidget* target, double alpha, bool leaving)
    : ImageView(target->parentWidget(), convertViewToImage(target)), target_(target), leaving_(leaving) {
    setAlpha(alpha);
    setGeometry(target->geometry());
    stackUnder(target);
    target->hide();
    show();
}

void FadePicture::drop(QPointer<FadePicture>& picture, bool showTarget) {
    if (!picture) return;
    if (showTarget && picture->target_) picture->target_->show();
    picture->hide();
    picture->deleteLater();
    picture = nullptr;
}

}  // namespace lv::ui
