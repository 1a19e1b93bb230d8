// The video module: the embedded player as a Qt WebEngine view. Built as a library of its own that
// the program opens on first use (VideoModule.h); nothing else of Lunavel links the web engine.

#include <QBasicTimer>
#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <vector>

#include "LVClasses/play/video/SwipeHold.h"
#include "LVClasses/play/video/VideoPlayer.h"

namespace lv::play {
namespace {

// The player's page shows our document and nothing else: the top frame goes only where the player
// sends it (setHtml), never where a link or script of the video's frame would take it. A window the
// frame asks for is not made (no one answers the page's new-window requests). Nothing of the network
// opens a dialog over the program: alerts, confirmations, prompts and file choosers are answered at
// once as if dismissed, and a frame's "leave this page?" as leaving (only the player replaces its
// document); each would otherwise run a modal dialog with an event loop of its own, one after
// another for as long as a script asks.
class PlayerPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame) override {
        return !isMainFrame || type == NavigationTypeTyped;
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks a page's unload question through a confirmation with this text of its own.
        return message ==
               QCoreApplication::translate(
                   "QWebEnginePage",
                   "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    // The console of the video's scripts (and of the engine's error page) is not the player's: by
    // default every message of it would be written to the terminal.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

// The web view in a frame of its own: the frame is what the info screen places; the view leaves it
// for a full-screen window while the video asks for full screen, and comes back on leaving it.
class WebVideoPlayer : public QWidget, public VideoPlayer {
public:
    WebVideoPlayer() {
        setAutoFillBackground(true);  // black where the view was while it is full screen
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        view_ = new QWebEngineView(this);
        auto* page = new PlayerPage(view_);
        view_->setPage(page);
        page->setBackgroundColor(Qt::black);
        QWebEngineSettings* settings = page->settings();
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        // A frame that cannot load stays empty: our document says why (Info::youTubeDocument), not
        // the engine's own error page.
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        // The view does not scroll: the document is exactly the player's size.
        QWebEngineScript noScrolling;
        noScrolling.setName("no-scrolling");
        noScrolling.setInjectionPoint(QWebEngineScript::DocumentReady);
        noScrolling.setWorldId(QWebEngineScript::ApplicationWorld);
        noScrolling.setRunsOnSubFrames(false);
        noScrolling.setSourceCode("document.documentElement.style.overflow = 'hidden';");
        page->scripts().insert(noScrolling);
        QObject::connect(page, &QWebEnginePage::fullScreenRequested, this,
                         [this](QWebEngineFullScreenRequest request) { fullScreen(std::move(request)); });
        // The mouse, touches and the wheel reach the view's render widget, made with the page (and
        // again when the engine makes a new one): watched as it is added.
        view_->installEventFilter(this);
        for (QWidget* child : view_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->installEventFilter(this);
    }
    ~WebVideoPlayer() override { delete fullScreenWindow_.data(); }

    QWidget* widget() override { return this; }
    void setHtml(const QString& html) override { view_->setHtml(html, QUrl()); }
    void setZoomFactor(double factor) override {
        zoom_ = factor;
        if (!fullScreenWindow_) view_->setZoomFactor(factor);
    }
    void setPageSwipe(std::function<void(const PageSwipe&)> swipe) override { swipe_ = std::move(swipe); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!fullScreenWindow_) view_->setGeometry(rect());
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        view_->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        abandon();
        // Frozen once the page knows it is hidden (its view hears of it after us): timers, scripts and
        // media stop, so a video scrolled out of view or closed with its panel goes silent.
        QTimer::singleShot(0, this, [this] {
            QWebEnginePage* page = view_->page();
            if (!isVisible() && !fullScreenWindow_ && !page->isVisible())
                page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
        });
    }

private:
    void fullScreen(QWebEngineFullScreenRequest request) {
        if (request.toggleOn() == bool(fullScreenWindow_)) {
            request.accept();
            return;
        }
        request.accept();
        if (request.toggleOn()) {
            auto* window = new QWidget(nullptr, Qt::Window);
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            window->setWindowTitle(QStringLiteral("Lunavel"));
            window->setStyleSheet("background: black;");
            fullScreenWindow_ = window;
            auto* exit = new QShortcut(QKeySequence(Qt::Key_Escape), window);
            QObject::connect(exit, &QShortcut::activated, this,
                             [this] { view_->page()->triggerAction(QWebEnginePage::ExitFullScreen); });
            view_->setParent(window);
            view_->setZoomFactor(1);
            window->installEventFilter(this);
            // The whole screen the program shows on, also where no window manager makes it so.
            window->setGeometry(screen()->geometry());
            window->showFullScreen();
            view_->setGeometry(window->rect());
            view_->show();
            view_->setFocus();
        } else {
            view_->setParent(this);
            view_->setZoomFactor(zoom_);
            view_->setGeometry(rect());
            view_->show();
            fullScreenWindow_->deleteLater();
            fullScreenWindow_ = nullptr;
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) child->installEventFilter(this);
        }
        // A dialog the view opens for a page (a colour picker) is dismissed before it shows.
        if (watched == view_ && event->type() == QEvent::ChildPolished) {
            if (auto* dialog = qobject_cast<QDialog*>(static_cast<QChildEvent*>(event)->child())) {
                dialog->setAttribute(Qt::WA_DontShowOnScreen);
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        if (watched->parent() == view_ && watched->isWidgetType() &&
            !static_cast<QWidget*>(watched)->isWindow())
            return input(static_cast<QWidget*>(watched), event);
        if (watched == fullScreenWindow_ && event->type() == QEvent::Resize)
            view_->setGeometry(fullScreenWindow_->rect());
        // Closed by the window manager: leave full screen as Escape does.
        if (watched == fullScreenWindow_ && event->type() == QEvent::Close) {
            event->ignore();
            view_->page()->triggerAction(QWebEnginePage::ExitFullScreen);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // ---- page swipes ----------------------------------------------------------------------------
    // An input event of the view's render widget: true when it is held back or went to the page.
    bool input(QWidget* target, QEvent* event) {
        if (replaying_ || !swipe_) return false;
        if (fullScreenWindow_) {
            abandon();
            return false;
        }
        switch (event->type()) {
            case QEvent::Wheel: {
                if (gesture_ != Gesture::None) return false;
                const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
                if (std::abs(delta.x()) <= std::abs(delta.y())) return false;
                PageSwipe wheel;
                wheel.phase = PageSwipe::Phase::Wheel;
                wheel.angleDelta = delta;
                swipe_(wheel);
                event->accept();
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                return mouse(target, static_cast<QMouseEvent*>(event));
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                return touch(target, static_cast<QTouchEvent*>(event));
            default:
                return false;
        }
    }

    bool mouse(QWidget* target, QMouseEvent* event) {
        const bool press = event->type() == QEvent::MouseButtonPress;
        // The left button's press, or the one Qt makes of a touch the render widget did not take (a
        // touch it takes comes as touches and no mouse is made of it). With no other button down it
        // starts afresh, also where the last gesture's release never came.
        if (press && event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
            abandon();
            gesture_ = Gesture::Mouse;
            begin(target, event, event->globalPosition());
            return true;
        }
        if (gesture_ != Gesture::Mouse) return false;
        const bool ends = event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton;
        if (event->type() == QEvent::MouseMove || ends)
            return step(event, event->globalPosition(), ends ? Step::Release : Step::Move);
        // Another button or a double click during the gesture: the video's if the press is.
        return step(event, event->globalPosition(), Step::Other);
    }

    bool touch(QWidget* target, QTouchEvent* event) {
        const QList<QEventPoint>& points = event->points();
        if (event->type() == QEvent::TouchBegin) abandon();
        if (gesture_ == Gesture::None) {
            if (event->type() != QEvent::TouchBegin || points.size() != 1) return false;
            gesture_ = Gesture::Touch;
            finger_ = points.front().id();
            begin(target, event, points.front().globalPosition());
            return true;
        }
        if (gesture_ != Gesture::Touch) return false;
        if (event->type() == QEvent::TouchCancel) {
            if (hold_.verdict() == SwipeHold::Verdict::Swipe) send(PageSwipe::Phase::Cancelled, last_, event);
            const bool passes = hold_.verdict() == SwipeHold::Verdict::Video;
            // Nothing of a gesture the video never saw begin reaches it.
            held_.clear();
            gesture_ = Gesture::None;
            event->accept();
            return !passes;
        }
        // The finger that began drives the gesture, wherever the others are in the list.
        const QEventPoint* point = nullptr;
        for (const QEventPoint& p : points)
            if (p.id() == finger_) point = &p;
        const bool last = event->type() == QEvent::TouchEnd;
        if (!point) {
            // It has lifted and ended the gesture: the other fingers go where its verdict sent it.
            const bool held = step(event, last_, Step::Other);
            if (last) gesture_ = Gesture::None;
            return held;
        }
        // A second finger is no page swipe: the video pinches or scrolls with it.
        if (points.size() > 1) hold_.giveUp();
        const bool lifted = last || point->state() == QEventPoint::Released;
        const bool held = step(event, point->globalPosition(), lifted ? Step::Release : Step::Move);
        if (lifted && !last) gesture_ = Gesture::Touch;  // the other fingers' touches are still to come
        return held;
    }

    // Ends a gesture whose end will not come (the player hid, a new one began): a swipe is cancelled,
    // what was held back is dropped.
    void abandon() {
        if (gesture_ != Gesture::None && hold_.verdict() == SwipeHold::Verdict::Swipe && swipe_) {
            PageSwipe cancelled;
            cancelled.phase = PageSwipe::Phase::Cancelled;
            cancelled.position = window(last_);
            cancelled.time = lastTime_;
            swipe_(cancelled);
        }
        holdTimer_.stop();
        held_.clear();
        gesture_ = Gesture::None;
    }

    void begin(QWidget* target, QInputEvent* event, QPointF global) {
        target_ = target;
        held_.clear();
        held_.emplace_back(event->clone());
        pressAt_ = global;
        pressTime_ = seconds(event);
        last_ = global;
        lastTime_ = pressTime_;
        hold_.press(global.x() / zoom_, global.y() / zoom_, pressTime_);
        event->accept();
        // Held still: the press is the video's (its controls, its seek bar) without waiting for a move.
        holdTimer_.start(static_cast<int>(SwipeHold::kLongHold * 1000), this);
    }

    enum class Step { Move, Release, Other };
    bool step(QInputEvent* event, QPointF global, Step what) {
        using Verdict = SwipeHold::Verdict;
        const bool was = hold_.verdict() == Verdict::Holding;
        const double x = global.x() / zoom_, y = global.y() / zoom_, time = seconds(event);
        Verdict verdict = hold_.verdict();
        if (what == Step::Move) verdict = hold_.move(x, y, time);
        if (what == Step::Release) verdict = hold_.release(x, y, time);
        if (what == Step::Other && verdict == Verdict::Holding) verdict = hold_.giveUp();
        last_ = global;
        lastTime_ = time;
        if (what == Step::Release) gesture_ = Gesture::None;
        if (verdict == Verdict::Video) {
            if (!was) return false;
            // What was held back, then this event, reach the video as they came.
            holdTimer_.stop();
            held_.emplace_back(event->clone());
            replay();
            event->accept();
            return true;
        }
        event->accept();
        if (verdict == Verdict::Holding) {
            held_.emplace_back(event->clone());
            return true;
        }
        if (was) {
            holdTimer_.stop();
            held_.clear();
            PageSwipe began;
            began.phase = PageSwipe::Phase::Began;
            began.position = window(pressAt_);
            began.time = pressTime_;
            swipe_(began);
        }
        if (what != Step::Other)
            send(what == Step::Release ? PageSwipe::Phase::Ended : PageSwipe::Phase::Moved, global, event);
        return true;
    }

    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != holdTimer_.timerId()) return QWidget::timerEvent(event);
        holdTimer_.stop();
        if (gesture_ == Gesture::None || hold_.verdict() != SwipeHold::Verdict::Holding) return;
        hold_.giveUp();
        replay();
    }

    void replay() {
        std::vector<std::unique_ptr<QEvent>> events = std::move(held_);
        held_.clear();
        if (!target_) return;
        replaying_ = true;
        for (const auto& event : events) QCoreApplication::sendEvent(target_, event.get());
        replaying_ = false;
    }

    void send(PageSwipe::Phase phase, QPointF global, QInputEvent* event) {
        PageSwipe swipe;
        swipe.phase = phase;
        swipe.position = window(global);
        swipe.time = seconds(event);
        swipe_(swipe);
    }
    QPointF window(QPointF global) const { return QWidget::window()->mapFromGlobal(global); }
    static double seconds(const QInputEvent* event) { return static_cast<double>(event->timestamp()) / 1000; }

    std::function<void(const PageSwipe&)> swipe_;
    enum class Gesture { None, Mouse, Touch };
    Gesture gesture_ = Gesture::None;
    int finger_ = -1;  // the touch point that began a touch gesture
    SwipeHold hold_;
    std::vector<std::unique_ptr<QEvent>> held_;
    QPointer<QWidget> target_;
    QPointF pressAt_, last_;
    double pressTime_ = 0, lastTime_ = 0;
    QBasicTimer holdTimer_;
    bool replaying_ = false;

    QWebEngineView* view_ = nullptr;
    QPointer<QWidget> fullScreenWindow_;
    double zoom_ = 1;
};

}  // namespace
}  // namespace lv::play

extern "C" Q_DECL_EXPORT lv::play::VideoPlayer* lunavel_make_video_player() {
    return new lv::play::WebVideoPlayer();
}
