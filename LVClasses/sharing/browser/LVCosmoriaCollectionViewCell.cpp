/*
 * Builds a library card with fixed 270×340 geometry and drives its download animation.
 * ActionButton paints its tinted icon at its own alpha, so a fade can hide it without hiding the
 * widget; at alpha 0 it lets clicks through. downloadAnimation chains two animations. fadeIn_
 * brings the spinner in and the button out, and only on completion marks the card downloaded and
 * starts fadeOut_, which after a hold reverses the cross-fade. prepareForReuse cancels both and
 * resets every field a record sets; the constructor ends with it, so a new card starts in the same
 * state.
 */
#include "LVClasses/sharing/browser/LVCosmoriaCollectionViewCell.h"

#include <QPainter>
#include <algorithm>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

// Seconds per cross-fade, and the seconds the spinner stays at full before fading out.
constexpr double kFade = 0.3;
constexpr double kSpinnerHold = 1.0;

// The card's button: its image centred, a template in the tint colour, darkened while pressed,
// drawn at an alpha of its own (it fades during a download).
class ActionButton : public QAbstractButton {
public:
    explicit ActionButton(QWidget* parent) : QAbstractButton(parent) {}
    void setImage(const QPixmap& image) {
        normal_ = ui::tinted(image, ui::tintColor());
        pressed_ = ui::tinted(image, ui::tintColor().darker(160));
        update();
    }
    double alpha() const { return alpha_; }
    void setAlpha(double a) {
        alpha_ = std::clamp(a, 0.0, 1.0);
        // At alpha 0 clicks pass through, so the hidden button cannot be tapped mid-download.
        setAttribute(Qt::WA_TransparentForMouseEvents, alpha_ <= 0.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (alpha_ <= 0.0) return;
        QPainter p(this);
        // A disabled button (an unavailable record) is drawn at 30% of its alpha, e.g. 0.3 at full
        // alpha.
        p.setOpacity(isEnabled() ? alpha_ : alpha_ * 0.3);
        const QPixmap& image = isDown() ? pressed_ : normal_;
        // Logical size, so a high-DPI pixmap is centred correctly: a 40-px image in the 60-px
        // button is drawn at (10, 10).
        const QSizeF size = image.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }

private:
    QPixmap normal_;
    QPixmap pressed_;
    double alpha_ = 1.0;
};

ActionButton* asButton(QAbstractButton* b) {
    // Valid because the constructor always creates actionButton_ as an ActionButton.
    return static_cast<ActionButton*>(b);
}

QLabel* makeLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    // Plain text, so markup in a record's text is shown as typed, and clicks pass through to the
    // card.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Long texts end in an ellipsis within the label's width, as one-line labels do.
void setLine(QLabel* label, const std::string& text) {
    const QString line = plainLine(text);
    // Elided to the label's current width, so the constructor sets geometry before any text; names
    // get 190 px.
    label->setText(label->fontMetrics().elidedText(line, Qt::ElideRight, label->width()));
    label->setToolTip(QString());
}

}  // namespace

QString plainLine(const std::string& text) {
    QString s =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<std::size_t>(text.size(), 4096)));
    // Tab, CR and LF are Other_Control; U+2028 and U+2029 are separators, so they are listed
    // apart. "a\tb\nc" becomes "a b c".
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return s;
}

LVCosmoriaCollectionViewCell::LVCosmoriaCollectionViewCell(QWidget* parent, RunLoop& loop)
    : ui::StripCard(parent), loop_(loop), fadeIn_(loop), fadeOut_(loop) {
    resize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Back to front: indicator, stars, name, creator, preview, button.
    activityIndicator_ = new ui::ActivityIndicator(this, QColor(128, 128, 128));
    ratingView_ = new ui::StarRating(this);
    ratingView_->move(10, 65);
    ratingView_->sizeToFit();
    ratingView_->setStep(0.5f);
    nameLabel_ = makeLabel(this, ui::screenFont("Gill Sans", 17));
    creatorLabel_ = makeLabel(this, ui::screenFont("GillSans-Light", 15));
    nameLabel_->setGeometry(10, 10, 190, 30);
    creatorLabel_->setGeometry(10, 35, 190, 30);
    preview_ = new ui::ImageView(this);
    preview_->setGeometry(5, 135, 260, 190);
    preview_->setAlpha(0.5);
    actionButton_ = new ActionButton(this);
    actionButton_->setGeometry(185, 15, 60, 60);
    // Same rectangle, so the cross-fade swaps the two in place.
    activityIndicator_->setGeometry(actionButton_->geometry());
    QObject::connect(actionButton_, &QAbstractButton::clicked, this, [this] {
        // Unavailable cards ignore taps even when the button is enabled; without an action nothing
        // happens.
        if (action_ && !unavailable_) action_(this);
    });
    prepareForReuse();
}

LVCosmoriaCollectionViewCell::~LVCosmoriaCollectionViewCell() = default;

void LVCosmoriaCollectionViewCell::setName(const std::string& name) {
    setLine(nameLabel_, name);
}

void LVCosmoriaCollectionViewCell::setCreator(const std::string& creator) {
    setLine(creatorLabel_, creator);
}

void LVCosmoriaCollectionViewCell::setCellPadlayout(std::shared_ptr<LVPadlayout> layout,
                                                    const QImage& preview) {
    cellPadlayout_ = std::move(layout);
    preview_->setImage(preview);
}

void LVCosmoriaCollectionViewCell::setRating(float rating) {
    rating_ = rating;
    ratingView_->setValue(rating);
    // Not "rating > 0" alone: a rating that is not a number shows as none.
    QColor colour = ui::tintColor();
    colour.setAlphaF(rating > 0.0f ? 1.0f : 0.2f);
    ratingView_->setColour(colour);
}

void LVCosmoriaCollectionViewCell::setDownloaded(bool downloaded) {
    downloaded_ = downloaded;
    updateButtonImage();
}

void LVCosmoriaCollectionViewCell::updateButtonImage() {
    asButton(actionButton_)->setImage(ui::image(downloaded_ ? "padlayout_sel" : "download"));
}

void LVCosmoriaCollectionViewCell::setUnavailable(bool unavailable) {
    unavailable_ = unavailable;
    actionButton_->setEnabled(!unavailable);
}

double LVCosmoriaCollectionViewCell::buttonAlpha() const {
    return asButton(actionButton_)->alpha();
}

void LVCosmoriaCollectionViewCell::setIndicatorAlpha(double alpha) {
    indicatorAlpha_ = std::clamp(alpha, 0.0, 1.0);
    activityIndicator_->setAlpha(indicatorAlpha_);
}

void LVCosmoriaCollectionViewCell::downloadAnimation() {
    // Stops a previous fade-out so it does not fight the new fade-in over the same alphas.
    fadeOut_.cancel();
    activityIndicator_->show();  // it turns while shown
    fadeIn_.start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kFade),
        [this](double p) {
            setIndicatorAlpha(p);
            asButton(actionButton_)->setAlpha(1.0 - p);
        },
        [this](bool finished) {
            // A cancelled fade-in (a reuse or a restart) neither marks the card downloaded nor
            // starts the fade-out.
            if (!finished) return;
            setDownloaded(true);
            fadeOut_.start(
                ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kFade, kSpinnerHold),
                [this](double p) {
                    setIndicatorAlpha(1.0 - p);
                    asButton(actionButton_)->setAlpha(p);
                },
                [this](bool done) {
                    // Only a finished fade-out hides the spinner; after a cancel, prepareForReuse
                    // does it.
                    if (done) activityIndicator_->hide();
                });
        });
}

void LVCosmoriaCollectionViewCell::prepareForReuse() {
    // The animations are cancelled first, so their callbacks cannot set alphas or downloaded after
    // the reset.
    fadeIn_.cancel();
    fadeOut_.cancel();
    cellPadlayout_.reset();
    preview_->setImage(QImage());
    nameLabel_->clear();
    creatorLabel_->clear();
    setRating(0.0f);
    setUnavailable(false);
    setDownloaded(false);
    asButton(actionButton_)->setAlpha(1.0);
    setIndicatorAlpha(0.0);
    activityIndicator_->hide();
}

}  // namespace lv
