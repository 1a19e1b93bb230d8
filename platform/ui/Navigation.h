#pragma once
// Pages and the navigation stack that shows them inside a popover: a bar on top with the page's
// title (or its own title view), a back button to the page below, and the page's right button
// (such as Done); pushing slides a page in from the right, popping slides it back out.

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/Transition.h"

class QLabel;

namespace lv::ui {

class NavigationStack;

// One screen of a navigation stack. Screens derive from it and build their widgets as its children.
class Page : public QWidget {
public:
    explicit Page(QWidget* parent = nullptr);
    ~Page() override;

    void setTitle(const QString& title);
    QString title() const { return title_; }
    // A widget shown in the bar in place of the title; the page owns it. nullptr removes it.
    void setTitleView(QWidget* view);
    QWidget* titleView() const { return titleView_; }
    // A bordered text button at the right of the bar while this page is on top.
    void setRightButton(const QString& text, std::function<void()> action);

    // The size the page would like inside a popover, without the bar. An empty size: no wish.
    void setPreferredContentSize(QSize size);
    QSize preferredContentSize() const { return preferredSize_; }

    // The stack that shows this page, or nullptr.
    NavigationStack* navigation() const { return stack_; }

    // A stack deletes the pages it owns when they are popped or when it goes. A page that a screen
    // keeps and shows again later in a new stack is not owned: the stack only lets go of it.
    void setOwnedByStack(bool owned) { ownedByStack_ = owned; }
    bool ownedByStack() const { return ownedByStack_; }

    QSize sizeHint() const override;

protected:
    // Called each time the page is about to come into view: pushed, uncovered by a pop, or shown
    // with its stack.
    virtual void willAppear() {}

private:
    friend class NavigationStack;
    QString title_;
    QWidget* titleView_ = nullptr;
    QString rightText_;
    std::function<void()> rightAction_;
    QSize preferredSize_;
    NavigationStack* stack_ = nullptr;
    bool ownedByStack_ = true;
};

class NavigationStack : public QWidget {
public:
    static constexpr int kBarHeight = 44;

    explicit NavigationStack(Page* root, QWidget* parent = nullptr);
    ~NavigationStack() override;

    // Puts page on top. While a transition runs, it is first completed.
    void push(Page* page, bool animated);
    // Takes the top page off (deleting it when the stack owns it); nothing at the root.
    void pop(bool animated);

    Page* top() const { return pages_.empty() ? nullptr : pages_.back(); }
    Page* root() const { return pages_.empty() ? nullptr : pages_.front(); }
    int depth() const { return static_cast<int>(pages_.size()); }
    bool transitionRunning() const { return slide_.running(); }

    // The bar's parts, for screens that style them and for tests.
    QPushButton* backButton() const { return back_; }
    QPushButton* rightButton() const { return right_; }
    QLabel* titleLabel() const { return title_; }

    // The top page's preferred size plus the bar.
    QSize sizeHint() const override;

    // Called by a page whose bar items or preferred size changed.
    void pageChanged(Page* page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class Page;
    void adopt(Page* page);
    void release(Page* page);
    void forget(Page* page);  // a page deleted while on the stack
    void updateBar();
    void layoutBar();
    QRect pageRect() const;

    std::vector<Page*> pages_;
    QWidget* bar_;
    QPushButton* back_;
    QPushButton* right_;
    QLabel* title_;
    QPointer<QWidget> shownTitleView_;
    QPointer<Page> shownTitleOwner_;
    Transition slide_;
};

}  // namespace lv::ui
