#pragma once
// A horizontally scrolling strip of equal cards (the library's row of layouts). It makes only the
// cards that are in view plus one on either side, and reuses cards that scroll out for the ones that
// scroll in: a card leaving the strip is handed prepareForReuse() and put aside, and the source
// configures it again for its new index. So a strip of thousands of items holds a handful of cards.
//
// Scrolling: drag with a finger or the mouse (with flick and deceleration), the mouse wheel, or
// setContentOffset(). Taps still reach the cards' buttons.
//
// Threads: main thread only.

#include <QScrollArea>
#include <map>
#include <vector>

namespace lv::ui {

class StripCard : public QWidget {
public:
    using QWidget::QWidget;
    // Called when the card leaves the strip, before it is configured for another index: whatever
    // the last configuration set that the next one might not set again goes back to its start.
    virtual void prepareForReuse() {}
};

class CardStripSource {
public:
    virtual ~CardStripSource() = default;
    virtual int cardCount() const = 0;
    // A new card, made only when no card is free for reuse; the strip owns it.
    virtual StripCard* makeCard(QWidget* parent) = 0;
    // Shows item index on card (a new card or one that came back through prepareForReuse()).
    virtual void configureCard(StripCard* card, int index) = 0;
};

class CardStrip : public QScrollArea {
public:
    // How many cards beyond each edge of the view are kept ready.
    static constexpr int kSpareCards = 1;

    explicit CardStrip(QWidget* parent = nullptr);
    ~CardStrip() override;

    // Not owned; it must outlive the strip or be unset (nullptr) first.
    void setSource(CardStripSource* source);
    void setCardSize(QSize size);
    QSize cardSize() const { return cardSize_; }
    // The space between neighbouring cards.
    void setSpacing(int spacing);

    // Reads the count again and configures every card anew (all cards are put aside first, so a
    // strip reloaded with no items is empty at once). The offset is kept within the new width.
    void reloadData();

    int contentOffset() const;
    void setContentOffset(int x);
    int contentWidth() const;

    // The card that shows index now, or nullptr when that item has no card (out of view).
    StripCard* cardForIndex(int index) const;
    // The item card shows, or -1 when it shows none (put aside).
    int indexOf(const StripCard* card) const;
    // Cards in use, by index.
    const std::map<int, StripCard*>& cards() const { return shown_; }
    // Where item index lies, in the coordinates of the strip's content (scrolled with it).
    QRect cardRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutCards();
    void putAside(StripCard* card);

    CardStripSource* source_ = nullptr;
    QWidget* content_;
    QSize cardSize_{100, 100};
    int spacing_ = 0;
    int count_ = 0;
    std::map<int, StripCard*> shown_;
    std::vector<StripCard*> spare_;
};

}  // namespace lv::ui
