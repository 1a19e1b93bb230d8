/*
 * Page holds its bar items (title, title view, right button, preferred size) and calls its stack's
 * pageChanged whenever one changes. NavigationStack keeps pages_ from bottom to top, lays every
 * page out below a fixed-height bar, and refreshes the bar from the top page. Push and pop first
 * finish any running slide, then start a new one whose end step hides the covered page or releases
 * the popped one. While its page is on top, a title view is reparented into the bar, and it is
 * handed back when that page is no longer on top. Pages marked as owned are deleted on pop or with
 * the stack; the others are only detached.
 */
#include "platform/ui/Navigation.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "platform/ui/Look.h"

namespace lv::ui {

namespace {

// The first arg() call fills %1 and %2, and the three later ones fill %3 to %5. The bordered style
// adds a 1px tint border, and a pressed button shows the tint at alpha 60 of 255.
QString buttonStyle(bool bordered) {
    const QColor tint = tintColor();
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: %2; border-radius: 5px;"
               " padding: 3px 10px; }"
               "QPushButton:pressed { background: rgba(%3, %4, %5, 60); }")
        .arg(tint.name(), bordered ? QStringLiteral("1px solid ") + tint.name() : QStringLiteral("none"))
        .arg(tint.red())
        .arg(tint.green())
        .arg(tint.blue());
}

// The colour of the bar strip painted in paintEvent.
const QColor kBarColour(28, 38, 46);

}  // namespace

// ---- Page ---------------------------------------------------------------------------------------

Page::Page(QWidget* parent) : QWidget(parent) {}

// forget() runs first, so the stack drops this page and its shown-title pointer before the title
// view, which may be parented to the bar, is deleted here.
Page::~Page() {
    if (stack_) stack_->forget(this);
    delete titleView_;
}

void Page::setTitle(const QString& title) {
    title_ = title;
    if (stack_) stack_->pageChanged(this);
}

void Page::setTitleView(QWidget* view) {
    // Passing the current view again would otherwise delete it.
    if (view == titleView_) return;
    delete titleView_;
    titleView_ = view;
    if (view) {
        view->setParent(this);
        // Kept hidden until updateBar moves it into the bar.
        view->hide();
    }
    if (stack_) stack_->pageChanged(this);
}

void Page::setRightButton(const QString& text, std::function<void()> action) {
    rightText_ = text;
    rightAction_ = std::move(action);
    if (stack_) stack_->pageChanged(this);
}

void Page::setPreferredContentSize(QSize size) {
    preferredSize_ = size;
    // Only a stacked page on top relayouts its stack; a page with no stack updates its own
    // geometry.
    if (stack_)
        stack_->pageChanged(this);
    else
        updateGeometry();
}

QSize Page::sizeHint() const {
    // A size that is invalid or empty counts as no wish and falls back to QWidget's own hint.
    return preferredSize_.isValid() && !preferredSize_.isEmpty() ? preferredSize_ : QWidget::sizeHint();
}

// ---- NavigationStack ----------------------------------------------------------------------------

NavigationStack::NavigationStack(Page* root, QWidget* parent) : QWidget(parent) {
    bar_ = new QWidget(this);
    title_ = new QLabel(bar_);
    title_->setAlignment(Qt::AlignCenter);
    // Every navigation bar titles in "GillSans" 18 and sets its buttons in "GillSans-Light" 18. The
    // bar itself is dark (the pickers' own title views are white), so the title is white, not black.
    title_->setFont(screenFont("GillSans", 18));
    title_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    back_ = new QPushButton(bar_);
    back_->setFont(screenFont("GillSans-Light", 18));
    back_->setStyleSheet(buttonStyle(false));
    back_->setCursor(Qt::PointingHandCursor);
    right_ = new QPushButton(bar_);
    right_->setFont(screenFont("GillSans-Light", 18));
    right_->setStyleSheet(buttonStyle(true));
    right_->setCursor(Qt::PointingHandCursor);
    // The back button always pops with animation.
    QObject::connect(back_, &QPushButton::clicked, this, [this] { pop(true); });
    QObject::connect(right_, &QPushButton::clicked, this, [this] {
        if (pages_.empty()) return;
        auto action = top()->rightAction_;  // a copy: the action may pop or delete the page
        if (action) action();
    });
    // The root gets no willAppear call here; showEvent calls it once the stack is shown.
    adopt(root);
    pages_.push_back(root);
    root->show();
    updateBar();
}

NavigationStack::~NavigationStack() {
    // Finishing first runs the slide's end step, so a page in mid-slide is hidden or released
    // before the pages are detached.
    slide_.finish();  // a page sliding out is let go of as usual
    // Returned to its page so it is not deleted with the bar, which is a child of this stack.
    if (shownTitleView_ && shownTitleOwner_) {
        shownTitleView_->hide();
        shownTitleView_->setParent(shownTitleOwner_);
    }
    for (Page* page : pages_) {
        // Clearing stack_ keeps a page's destructor from calling forget() on this dying stack.
        // Owned pages stay children and are deleted with the stack; unowned ones are unparented so
        // they survive it.
        page->stack_ = nullptr;
        if (!page->ownedByStack_) {
            page->hide();
            page->setParent(nullptr);
        }
    }
    pages_.clear();
}

void NavigationStack::adopt(Page* page) {
    page->stack_ = this;
    page->setParent(this);
    page->setGeometry(pageRect());
    // The bar must stay above every page, the newly adopted one included.
    bar_->raise();
}

void NavigationStack::release(Page* page) {
    page->hide();
    page->stack_ = nullptr;
    if (page->ownedByStack_)
        page->deleteLater();
    else
        page->setParent(nullptr);
}

void NavigationStack::forget(Page* page) {
    // Erases the page wherever it sits in the stack, not only at the top.
    std::erase(pages_, page);
    if (shownTitleOwner_ == page) shownTitleView_ = nullptr;
    if (!pages_.empty()) updateBar();
}

QRect NavigationStack::pageRect() const {
    // The page area lies under the bar; its height is clamped at zero for a stack shorter than the
    // bar.
    return QRect(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
}

void NavigationStack::push(Page* page, bool animated) {
    // Null pages and pages already on the stack are ignored, so no page appears twice.
    if (!page || std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
    slide_.finish();
    Page* from = top();
    adopt(page);
    pages_.push_back(page);
    page->willAppear();
    updateBar();
    page->show();
    page->raise();
    bar_->raise();
    updateGeometry();
    const int w = width();
    // QPointer lets the frame and end steps skip a covered page that was deleted mid-slide.
    QPointer<Page> leaving = from;
    // The slide runs only when animated and visible; otherwise it completes at once. With w = 300
    // and t = 0.5, the new page is at x 150 and the covered one at -50.
    slide_.start(
        this, animated && isVisible(),
        [this, page, leaving, w](double t) {
            page->move(static_cast<int>(w * (1.0 - t)), kBarHeight);
            if (leaving) leaving->move(static_cast<int>(-w / 3.0 * t), kBarHeight);
        },
        [leaving] {
            if (!leaving) return;
            leaving->hide();
            leaving->move(0, kBarHeight);
        });
}

void NavigationStack::pop(bool animated) {
    // The root is never popped.
    if (pages_.size() <= 1) return;
    slide_.finish();
    Page* leaving = pages_.back();
    pages_.pop_back();
    Page* back = top();
    // Set to the page rect before the uncovered page slides in from -w/3.
    back->setGeometry(pageRect());
    back->willAppear();
    back->show();
    updateBar();
    // The leaving page is raised so it slides out over the uncovered one, with the bar above both.
    leaving->raise();
    bar_->raise();
    updateGeometry();
    const int w = width();
    QPointer<Page> gone = leaving;
    QPointer<Page> shown = back;
    slide_.start(
        this, animated && isVisible(),
        [gone, shown, w](double t) {
            if (shown) shown->move(static_cast<int>(-w / 3.0 * (1.0 - t)), kBarHeight);
            if (gone) gone->move(static_cast<int>(w * t), kBarHeight);
        },
        [this, gone] {
            // The popped page is released only when the slide ends, and is skipped if it was
            // already deleted.
            if (gone) release(gone);
        });
}

void NavigationStack::pageChanged(Page* page) {
    // Only the top page's items are in the bar, so changes from covered pages are ignored.
    if (pages_.empty() || page != top()) return;
    updateBar();
    updateGeometry();
}

QSize NavigationStack::sizeHint() const {
    if (pages_.empty()) return QSize();
    const QSize page = top()->sizeHint();
    if (!page.isValid() || page.isEmpty()) return QSize();
    // A 320x400 preferred page size gives 320x444.
    return QSize(page.width(), page.height() + kBarHeight);
}

void NavigationStack::updateBar() {
    Page* page = top();
    // A title view that is no longer the top page's is hidden and handed back to its own page.
    if (shownTitleView_ && shownTitleView_ != page->titleView_) {
        shownTitleView_->hide();
        if (shownTitleOwner_) shownTitleView_->setParent(shownTitleOwner_);
        shownTitleView_ = nullptr;
        shownTitleOwner_ = nullptr;
    }
    if (page->titleView_ && shownTitleView_ != page->titleView_) {
        shownTitleView_ = page->titleView_;
        shownTitleOwner_ = page;
        shownTitleView_->setParent(bar_);
        shownTitleView_->show();
    }
    title_->setText(page->title_);
    title_->setVisible(!page->titleView_);
    if (pages_.size() > 1) {
        const QString below = pages_[pages_.size() - 2]->title_;
        // The back button takes the title of the page below, with "Back" when that title is empty,
        // after a "‹" sign.
        back_->setText(QStringLiteral("\u2039 ") + (below.isEmpty() ? QStringLiteral("Back") : below));
        back_->show();
    } else {
        back_->hide();
    }
    right_->setText(page->rightText_);
    // An empty right-button text hides the button.
    right_->setVisible(!page->rightText_.isEmpty());
    layoutBar();
    update();
}

void NavigationStack::layoutBar() {
    const int w = width();
    bar_->setGeometry(0, 0, w, kBarHeight);
    // 6-point margins at each end; each button is capped at a third of the width, with a 4-point
    // gap after it.
    int left = 6;
    int rightEdge = w - 6;
    if (back_->isVisibleTo(bar_)) {
        const QSize s = back_->sizeHint();
        const int bw = std::min(s.width(), w / 3);
        back_->setGeometry(left, (kBarHeight - s.height()) / 2, bw, s.height());
        left += bw + 4;
    }
    if (right_->isVisibleTo(bar_)) {
        const QSize s = right_->sizeHint();
        const int bw = std::min(s.width(), w / 3);
        right_->setGeometry(rightEdge - bw, (kBarHeight - s.height()) / 2, bw, s.height());
        rightEdge -= bw + 4;
    }
    // The title is centred on the bar, narrowed only as far as the buttons need.
    const int half = std::max(0, std::min(w / 2 - left, rightEdge - w / 2));
    // Example: w = 320, a back button 80 wide and no right button give left = 90 and rightEdge =
    // 314, so half = min(70, 154) = 70 and the title spans x 90 to 230.
    title_->setGeometry(w / 2 - half, 0, 2 * half, kBarHeight);
    // A title view too: one as wide as the bar would lie over the back button and take its taps.
    if (shownTitleView_) {
        const QSize s =
            shownTitleView_->size().isEmpty() ? shownTitleView_->sizeHint() : shownTitleView_->size();
        const int tw = std::min(s.width(), 2 * half);
        const int th = std::min(s.height(), kBarHeight);
        shownTitleView_->setGeometry((w - tw) / 2, (kBarHeight - th) / 2, tw, th);
    }
}

void NavigationStack::resizeEvent(QResizeEvent*) {
    layoutBar();
    const QRect r = pageRect();
    // A running slide is finished before every remaining page gets the new page rect, so none
    // keeps an offset from that slide.
    slide_.finish();
    for (Page* page : pages_) page->setGeometry(r);
}

void NavigationStack::showEvent(QShowEvent*) {
    // The top page is told it will appear each time the stack is shown.
    if (!pages_.empty()) top()->willAppear();
}

void NavigationStack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only the bar strip is painted here; the pages paint themselves.
    p.fillRect(QRect(0, 0, width(), kBarHeight), kBarColour);
}

}  // namespace lv::ui
