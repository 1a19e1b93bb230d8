// The video module: the embedded player as a Qt WebEngine view. Built as a library of its own that
// the program opens on first use (VideoModule.h); nothing else of Lunavel links the web engine.

#include <QKeySequence>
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

#include "LVClasses/play/video/VideoPlayer.h"

namespace lv::play {
namespace {

// The player's page shows our document and nothing else: the top frame goes only where the player
// sends it (setHtml), never where a link or script of the video's frame would take it. A window the
// frame asks for is not made (no one answers the page's new-window requests).
class PlayerPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame) override {
        return !isMainFrame || type == NavigationTypeTyped;
    }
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
    }
    ~WebVideoPlayer() override { delete fullScreenWindow_.data(); }

    QWidget* widget() override { return this; }
    void setHtml(const QString& html) override { view_->setHtml(html, QUrl()); }
    void setZoomFactor(double factor) override {
        zoom_ = factor;
        if (!fullScreenWindow_) view_->setZoomFactor(factor);
    }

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

    QWebEngineView* view_ = nullptr;
    QPointer<QWidget> fullScreenWindow_;
    double zoom_ = 1;
};

}  // namespace
}  // namespace lv::play

extern "C" Q_DECL_EXPORT lv::play::VideoPlayer* lunavel_make_video_player() {
    return new lv::play::WebVideoPlayer();
}
