#pragma once
// A horizontally paged scroll view and its page control (the row of dots under it).
//
// PagedScroll shows a content widget wider than itself, one page (the view's width) at a time. A drag
// with a finger or the mouse moves the content with the pointer; letting go snaps to the page nearest
// to where the content came to rest (a quick flick goes on to the next page), and the mouse wheel
// steps one page per notch. The snap runs on the run loop's clock (Animation.h), so tests see every
// frame. Observers: didScroll on every change of the offset, willBeginDragging when a drag starts,
// didEndDecelerating when a drag's or the wheel's snap has come to rest (not for setContentOffset).
//
// PageControl draws the dots, the current one white and the others grey; a tap left or right of the
// current dot asks for the page before or after it (valueChanged), unless it is display only.
//
// Threads: main thread only.

#include <QWidget>
#include <functional>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TouchInput.h"

namespace lv::ui {

class PagedScroll : public QWidget {
public:
    explicit PagedScroll(QWidget* parent = nullptr, RunLoop& loop = RunLoop::main());

    // The widget that holds the pages; its width is the content width.
    QWidget* content() const { return content_; }
    void setContentSize(QSize size);
    QSize contentSize() const { return content_->size(); }

    double contentOffset() const { return offset_; }
    // Moves to x (kept inside the content); animated, with the snap's timing. Ends a running snap.
    void setContentOffset(double x, bool animated = false);
    // The page of the offset: floor((x - w/2) / w) + 1, the page more than half in view.
    static int pageForOffset(double x, double pageWidth);
    int pageCount() const;
    bool dragging() const { return dragging_; }
    bool decelerating() const { return snap_.running(); }

    // A drag or a wheel turn that began over something laid over the view (a widget of the window
    // above the play area) and is the view's: it behaves as one on the view itself. Positions in the
    // view's points; the times of one drag in seconds of one clock. A drag handed over while the view
    // is already being dragged is ignored, and so is the view's own input while one handed over runs.
    enum class DragPhase { Began, Moved, Ended, Cancelled };
    void drag(DragPhase phase, QPointF at, double time);
    void wheel(QPoint angleDelta);

    std::function<void()> didScroll;
    std::function<void()> willBeginDragging;
    std::function<void()> didEndDecelerating;

    // How long the snap to a page takes (seconds).
    static constexpr double kSnapDuration = 0.3;
    // A release faster than this (points per second) goes on to the next page in its direction.
    static constexpr double kFlickSpeed = 300;

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(QPointF at, double time);
    void move(QPointF at, double time);
    void release(double time, bool cancelled);
    void snapTo(int page);
    void place(double x);
    double maxOffset() const;

    QWidget* content_ = nullptr;
    Animation snap_;
    TouchInput input_;
    double offset_ = 0;
    bool dragging_ = false;
    bool pressed_ = false;
    bool handed_ = false;  // the running drag was handed over (drag())
    std::uint64_t finger_ = 0;
    QPointF pressAt_;
    double pressOffset_ = 0;
    QPointF lastAt_;
    double lastTime_ = 0;
    double velocity_ = 0;
    double wheelRest_ = 0;
    double snapTarget_ = 0;  // where the running snap ends
};

class PageControl : public QWidget {
public:
    explicit PageControl(QWidget* parent = nullptr);

    void setNumberOfPages(int n);
    int numberOfPages() const { return pages_; }
    // Kept inside 0 .. pages - 1; reports nothing.
    void setCurrentPage(int page);
    int currentPage() const { return current_; }
    // Display only: it takes no taps, and they reach what lies under it.
    void setDisplayOnly(bool on);

    // After a tap changed the current page (the new page is currentPage()).
    std::function<void()> valueChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace lv::ui
