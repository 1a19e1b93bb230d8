/*
 * Two modal choices made of QPushButtons, both styled with sheetButtonStyle. ActionSheet is the
 * content of a Popover it creates on the root. showFrom lays out an optional title and the
 * buttons, with the cancel button last, sizes the popover to them and presents it. A button or a
 * tap outside reports one index to onDismiss_ exactly once, a tap outside reporting the cancel
 * index, and the popover deletes itself and the sheet when closed. Alert is a child covering the
 * root that dims it and draws a centred box; it fades in on present, and a click fades it out,
 * deletes it and reports the index to onClicked_.
 */
#include "platform/ui/Sheets.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "platform/ui/Look.h"

namespace lv::ui {

namespace {

// reasonHeight: the height of the reason under the title (0: none), which the title is lifted above.
QString sheetButtonStyle(const QColor& text, bool bold, int reasonHeight) {
    // A disabled button with a reason gets bottom padding that lifts its centred title above the
    // reason label: reasonHeight 20 gives 24 pixels.
    return QStringLiteral(
               "QPushButton { color: %1; background: white; border: none; border-top: 1px solid #dcdcdc;"
               " font-weight: %2; }"
               "QPushButton:pressed { background: #e6e6e6; }"
               "QPushButton:disabled { color: #b4b4b4; padding-bottom: %3px; }")
        .arg(text.name(), bold ? QStringLiteral("bold") : QStringLiteral("normal"))
        .arg(reasonHeight > 0 ? reasonHeight + 4 : 0);
}

// Where a reason sits in its button: under the title line, inset from the sides.
constexpr int kReasonTop = 32;
constexpr int kReasonInset = 8;
constexpr int kReasonBottom = 8;

// Text colour of the destructive button.
const QColor kDestructive(255, 59, 48);

}  // namespace

// ---- ActionSheet --------------------------------------------------------------------------------

ActionSheet::ActionSheet(QWidget* root) : QWidget(nullptr), tint_(tintColor()) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);  // titles may come from outside: never rich text
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(screenFont("Gill Sans", 13));
    title_->setStyleSheet(QStringLiteral("color: rgb(142, 142, 147); background: white;"));
    // The title stays hidden until setTitle gets non-empty text; showFrom checks isVisibleTo.
    title_->hide();
    popover_ = new Popover(root);
    // setContent reparents the sheet into the popover, which owns it from then on, so closing the
    // popover deletes both.
    popover_->setContent(this);
    popover_->setDeleteWhenDismissed(true);
    // The popover calls this only after a tap outside, which reports whatever cancel_ holds at
    // that moment.
    popover_->setDidDismiss([this] { report(cancel_); });
}

void ActionSheet::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

int ActionSheet::addButton(const QString& title) {
    auto* b = new QPushButton(title, this);
    b->setFont(screenFont("Gill Sans", 20));
    b->setCursor(Qt::PointingHandCursor);
    // The index is the button's position in buttons_ and is captured by value in the click slot.
    const int index = static_cast<int>(buttons_.size());
    QObject::connect(b, &QPushButton::clicked, this, [this, index] { dismissWithButton(index, true); });
    buttons_.push_back(b);
    // Restyling after each add gives the new button the tint, destructive and cancel styles even
    // when those indices were set earlier.
    restyle();
    return index;
}

QPushButton* ActionSheet::button(int index) const {
    return index >= 0 && index < buttonCount() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

void ActionSheet::setButtonDisabled(int index, const QString& reason) {
    QPushButton* b = button(index);
    if (!b) return;
    b->setEnabled(false);
    b->setCursor(Qt::ArrowCursor);
    QLabel* note = this->reason(index);
    // A second call reuses the label, which reason() finds by its object name.
    if (!note) {
        note = new QLabel(b);
        note->setObjectName(QStringLiteral("reason"));
        note->setTextFormat(Qt::PlainText);
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        note->setWordWrap(true);
        note->setFont(screenFont("Gill Sans", kReasonPoints));
        note->setStyleSheet(QStringLiteral("color: rgb(142, 142, 147); background: transparent;"));
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    note->setText(reason);
    note->setToolTip(reason);
    const int width = kWidth - 2 * kReasonInset;
    // The label sits 32 pixels down, 8 in from each side, and is as tall as its wrapped text.
    note->setGeometry(kReasonInset, kReasonTop, width, note->heightForWidth(width));
    // The reason's height changes the row height, and so the padding in the style.
    restyle();
}

QLabel* ActionSheet::reason(int index) const {
    QPushButton* b = button(index);
    return b ? b->findChild<QLabel*>(QStringLiteral("reason"), Qt::FindDirectChildrenOnly) : nullptr;
}

int ActionSheet::rowHeight(int index) const {
    const QLabel* note = reason(index);
    // The row grows to fit its reason: a 30-pixel label needs 32 + 30 + 8 = 70 pixels.
    return note ? std::max(kButtonHeight, kReasonTop + note->height() + kReasonBottom) : kButtonHeight;
}

void ActionSheet::setDestructiveButtonIndex(int index) {
    destructive_ = index;
    restyle();
}

void ActionSheet::setCancelButtonIndex(int index) {
    cancel_ = index;
    restyle();
}

void ActionSheet::setTintColor(const QColor& colour) {
    tint_ = colour;
    restyle();
}

void ActionSheet::restyle() {
    for (int i = 0; i < buttonCount(); ++i)
        buttons_[static_cast<std::size_t>(i)]->setStyleSheet(
            sheetButtonStyle(i == destructive_ ? kDestructive : tint_, i == cancel_,
                             reason(i) ? rowHeight(i) - kReasonTop : 0));
}

void ActionSheet::showFrom(const QRect& anchor, bool animated) {
    // The cancel button comes last, whatever its index.
    int y = 0;
    if (title_->isVisibleTo(this)) {
        // The title is inset 12 pixels on each side. bottom() is y + h - 1, so the buttons start 6
        // pixels below the title: y 6 and height 30 give 42.
        title_->setGeometry(12, 6, kWidth - 24, title_->heightForWidth(kWidth - 24) + 8);
        y = title_->geometry().bottom() + 7;
    }
    for (int i = 0; i < buttonCount(); ++i) {
        if (i == cancel_) continue;
        button(i)->setGeometry(0, y, kWidth, rowHeight(i));
        y += rowHeight(i);
    }
    // Without a valid cancel index, button() returns null and no cancel row is added.
    if (QPushButton* c = button(cancel_)) {
        c->setGeometry(0, y, kWidth, rowHeight(cancel_));
        y += rowHeight(cancel_);
    }
    // The floor of 1 keeps the size non-empty, so Popover uses it instead of falling back to a
    // size hint.
    popover_->setContentSize(QSize(kWidth, std::max(y, 1)));
    popover_->present(anchor, Arrow::Any, animated);
}

void ActionSheet::dismissWithButton(int index, bool animated) {
    // reported_ lets the first of a click or a tap outside win; later ones do nothing.
    if (reported_) return;
    if (popover_) popover_->dismiss(animated);
    // dismiss() from code does not call the popover's didDismiss, so the index is reported here.
    report(index);
}

void ActionSheet::report(int index) {
    if (reported_) return;
    reported_ = true;
    if (onDismiss_) {
        // The callback is moved out first, so onDismiss_ is empty afterwards and cannot run a
        // second time.
        auto callback = std::move(onDismiss_);
        callback(index);
    }
}

// ---- Alert --------------------------------------------------------------------------------------

Alert::Alert(QWidget* root, const QString& title, const QString& message) : QWidget(root) {
    // The alert stays hidden until present().
    hide();
    // The panel holds the labels and buttons; it is what the fade picture shows.
    panel_ = new QWidget(this);
    // Alert texts may come from outside (news records): shown as plain text, never as rich text.
    title_ = new QLabel(panel_);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont bold = screenFont("Gill Sans", 17);
    bold.setBold(true);
    title_->setFont(bold);
    title_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    message_ = new QLabel(panel_);
    message_->setTextFormat(Qt::PlainText);
    message_->setText(message);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setFont(screenFont("Gill Sans", 14));
    message_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    message_->setVisible(!message.isEmpty());
}

int Alert::addButton(const QString& title) {
    auto* b = new QPushButton(title, panel_);
    b->setFont(screenFont("Gill Sans", 17));
    b->setCursor(Qt::PointingHandCursor);
    const int index = static_cast<int>(buttons_.size());
    QObject::connect(b, &QPushButton::clicked, this, [this, index] { clicked(index); });
    buttons_.push_back(b);
    // Reapplies the styles so the new button gets the cancel style too.
    setCancelButtonIndex(cancel_);
    return index;
}

QPushButton* Alert::button(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(index)]
                                                                   : nullptr;
}

void Alert::setCancelButtonIndex(int index) {
    cancel_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setStyleSheet(
            sheetButtonStyle(tintColor(), static_cast<int>(i) == cancel_, 0)
                .replace(QStringLiteral("background: white"), QStringLiteral("background: transparent")));
}

void Alert::present(bool animated) {
    if (presented_) return;
    presented_ = true;
    // The alert covers its whole parent, so every touch lands on it.
    setGeometry(parentWidget()->rect());
    relayout();
    raise();
    show();
    if (!animated) return;
    fade(0.0, 1.0, [this] { FadePicture::drop(fadePicture_, true); });
}

void Alert::clicked(int index) {
    // Clicks after the first are ignored.
    if (!presented_) return;
    presented_ = false;
    fade_.finish();
    fade(1.0, 0.0, [this] {
        hide();
        FadePicture::drop(fadePicture_, false);
        deleteLater();
    });
    // The callback runs as soon as the fade-out starts, not when it ends.
    if (onClicked_) {
        auto callback = std::move(onClicked_);
        callback(index);
    }
}

void Alert::fade(double from, double to, std::function<void()> done) {
    // The alert stays where it is and takes every touch; it paints its dimming and box at its alpha,
    // and a picture of the box's contents fades over them (see FadePicture for why no effect).
    alpha_ = from;
    update();
    // The picture of the panel starts at the fade's first alpha.
    fadePicture_ = new FadePicture(panel_, from, from > to);
    fade_.start(
        this, true,
        [this, from, to](double t) {
            alpha_ = from + (to - from) * t;
            if (fadePicture_) fadePicture_->setAlpha(alpha_);
            update();
        },
        std::move(done));
}

void Alert::resizeEvent(QResizeEvent*) {
    relayout();
}

void Alert::relayout() {
    const int inner = kWidth - 32;
    const int n = static_cast<int>(buttons_.size());
    // Two buttons share one 44-pixel row; any other count stacks 44 pixels each.
    const int buttonsHeight = n == 2 ? 44 : 44 * n;
    // The buttons always stay on the screen: texts too long for it (from outside) are cut, the title
    // to a third of the room when there is a message.
    const bool hasMessage = message_->isVisibleTo(panel_);
    // The room left for the texts is the height less the fixed gaps and the buttons: height 600
    // and 3 buttons give 386. A zero height sets no cap.
    int room = height() > 0 ? std::max(0, height() - 2 * 20 - 20 - 4 - 18 - buttonsHeight) : INT_MAX;
    int y = 20;
    const int th = std::min(title_->heightForWidth(inner), hasMessage ? room / 3 : room);
    title_->setGeometry(16, y, inner, th);
    // Text that is cut is aligned to the top, so its first lines show.
    title_->setAlignment(th < title_->heightForWidth(inner) ? Qt::AlignHCenter | Qt::AlignTop
                                                            : Qt::AlignCenter);
    y += th + 4;
    room -= th;
    if (hasMessage) {
        const int mh = std::min(message_->heightForWidth(inner), room);
        message_->setGeometry(16, y, inner, mh);
        message_->setAlignment(mh < message_->heightForWidth(inner) ? Qt::AlignHCenter | Qt::AlignTop
                                                                    : Qt::AlignCenter);
        y += mh;
    }
    y += 18;
    // Two buttons side by side, the cancel button on the left; otherwise one under the other.
    if (n == 2) {
        // With cancel index 1, button 1 goes on the left.
        const int left = cancel_ == 1 ? 1 : 0;
        buttons_[static_cast<std::size_t>(left)]->setGeometry(0, y, kWidth / 2, 44);
        // The right button takes the extra pixel of an odd width.
        buttons_[static_cast<std::size_t>(1 - left)]->setGeometry(kWidth / 2, y, kWidth - kWidth / 2, 44);
        y += 44;
    } else {
        for (int i = 0; i < n; ++i) {
            if (i == cancel_) continue;
            buttons_[static_cast<std::size_t>(i)]->setGeometry(0, y, kWidth, 44);
            y += 44;
        }
        if (QPushButton* c = button(cancel_)) {
            c->setGeometry(0, y, kWidth, 44);
            y += 44;
        }
    }
    // The box is centred in the alert and is as tall as everything laid out above.
    box_ = QRect((width() - kWidth) / 2, (height() - y) / 2, kWidth, y);
    panel_->setGeometry(box_);
}

void Alert::paintEvent(QPaintEvent*) {
    // Nothing is painted at alpha 0, as at the start of a fade-in.
    if (alpha_ <= 0.0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    p.fillRect(rect(), QColor(0, 0, 0, 90));  // the dimmed root: every touch lands here
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(248, 248, 248, 250));
    p.drawRoundedRect(QRectF(box_), 12, 12);
}

}  // namespace lv::ui
