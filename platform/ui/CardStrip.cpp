/*
 * Shows a long row of equal cards while holding widgets only for the visible items and one more on
 * each side. The content widget is sized to the whole row. Every change of offset, size or data
 * runs layoutCards, which puts aside the cards whose indices left the range and fills the new
 * indices from spare_ before asking the source for new cards. shown_ maps each index to its card;
 * spare_ holds hidden cards that have already been through prepareForReuse().
 */
#include "platform/ui/CardStrip.h"

#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>
#include <algorithm>

namespace lv::ui {

CardStrip::CardStrip(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the width that reloadData gives it instead of being stretched to the
    // viewport.
    setWidgetResizable(false);
    content_->setAutoFillBackground(false);
    setWidget(content_);
    viewport()->setAutoFillBackground(false);
    // A drag with the mouse or a finger (touches arrive as mouse events) scrolls and flicks; the
    // press reaches a card's button when it turns out to be a tap.
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    QScrollerProperties props = QScroller::scroller(viewport())->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QScrollerProperties::OvershootAlwaysOff);
    QScroller::scroller(viewport())->setScrollerProperties(props);
    // Every scroll, whether by drag, flick, wheel or code, brings cards into view and takes others
    // out.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutCards(); });
}

CardStrip::~CardStrip() {
    QScroller::ungrabGesture(viewport());
}

void CardStrip::setSource(CardStripSource* source) {
    source_ = source;
    reloadData();
}

void CardStrip::setCardSize(QSize size) {
    // At least 1x1, so the pitch in layoutCards is never zero.
    cardSize_ = size.expandedTo(QSize(1, 1));
    reloadData();
}

void CardStrip::setSpacing(int spacing) {
    spacing_ = std::max(0, spacing);
    reloadData();
}

int CardStrip::contentWidth() const {
    // Three cards 100 wide with spacing 10 take 300 + 20 = 320.
    return count_ > 0 ? count_ * cardSize_.width() + (count_ - 1) * spacing_ : 0;
}

QRect CardStrip::cardRect(int index) const {
    return {index * (cardSize_.width() + spacing_), 0, cardSize_.width(), cardSize_.height()};
}

int CardStrip::contentOffset() const {
    return horizontalScrollBar()->value();
}

void CardStrip::setContentOffset(int x) {
    horizontalScrollBar()->setValue(x);
    layoutCards();
}

StripCard* CardStrip::cardForIndex(int index) const {
    const auto it = shown_.find(index);
    return it == shown_.end() ? nullptr : it->second;
}

int CardStrip::indexOf(const StripCard* card) const {
    for (const auto& [index, shown] : shown_)
        if (shown == card) return index;
    return -1;
}

void CardStrip::putAside(StripCard* card) {
    card->hide();
    card->prepareForReuse();
    spare_.push_back(card);
}

void CardStrip::reloadData() {
    for (auto& [index, card] : shown_) putAside(card);
    shown_.clear();
    count_ = source_ ? std::max(0, source_->cardCount()) : 0;
    content_->resize(std::max(contentWidth(), 1), cardSize_.height());
    layoutCards();
}

void CardStrip::layoutCards() {
    const int pitch = cardSize_.width() + spacing_;
    const int offset = contentOffset();
    int first = 0;
    int last = -1;
    if (count_ > 0 && source_) {
        // With pitch 110, offset 250 and a viewport 300 wide, x 250 to 549 is visible, which is
        // items 2 to 4; so first = 250 / 110 - 1 = 1 and last = 549 / 110 + 1 = 5, capped at the
        // last item. With no items or no source, first = 0 and last = -1, and every card is put
        // aside.
        first = std::max(0, offset / pitch - kSpareCards);
        last = std::min(count_ - 1, (offset + std::max(0, viewport()->width() - 1)) / pitch + kSpareCards);
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (it->first < first || it->first > last) {
            putAside(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        if (shown_.count(index)) continue;
        StripCard* card = nullptr;
        if (!spare_.empty()) {
            card = spare_.back();
            spare_.pop_back();
        } else {
            card = source_->makeCard(content_);
            // Set again so the card is a child of content_ and scrolls with it, whatever makeCard
            // did with the parent.
            card->setParent(content_);
        }
        shown_[index] = card;
        // Placed before configureCard, so the source sees the card at its final size.
        card->setGeometry(cardRect(index));
        source_->configureCard(card, index);
        card->show();
    }
}

void CardStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutCards();
}

void CardStrip::wheelEvent(QWheelEvent* event) {
    // The strip only scrolls sideways: an upright wheel moves it too.
    const QPoint delta = event->angleDelta();
    // The larger axis wins. One notch of 120 moves half a card: 120 * 100 / 240 = 50 pixels for
    // cards 100 wide. Wheeling up or left scrolls back.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(contentOffset() - steps * cardSize_.width() / 240);
    event->accept();
}

}  // namespace lv::ui
