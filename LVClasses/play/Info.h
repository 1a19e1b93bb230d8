#pragma once
// The info panel that the menu bar's info button shows over the play screen (the bar places it as a
// framed panel and keeps it): five horizontally paged pages with a page control. Page 0 holds the
// credits, a table of six links (the tutorial, the videos, the forum, feedback by mail, Facebook,
// Twitter) and a button that asks the player to rate Lunavel; pages 1 to 4 each hold a tutorial
// video under its title, in an embedded player. A double tap on the credits switches the touch-size
// articulation back on, with an overlay that says so.
//
// Each video's player is a web view from the video module (VideoModule.h), made when its page first
// shows, so that nothing of the web engine loads before. It cannot be drawn through the scaled play
// area: it lies over its place on the page as an overlay of the window (WindowOverlay.h), zoomed with the
// window, and is frozen (silent) whenever its page is scrolled out of view or the panel is closed.
// A sideways swipe that starts over a video still turns the page (the player hands it over), while a
// tap reaches the video.
//
// Links open through the desktop's URL opener, and only when it says it can open them: web
// addresses, mail, or a scheme the desktop has a handler for (the Twitter app's link). A link the
// desktop then fails to open (no browser or mail program) brings a short message over the play
// screen. The addresses come from links.json (Links.h).
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "LVClasses/play/Links.h"
#include "LVClasses/play/menubar/SettingsHost.h"
#include "LVClasses/play/video/VideoPlayer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Table.h"
#include "platform/urlopen/UrlOpen.h"

class QAbstractButton;
class QSizeF;

namespace lv {
class LVController;
namespace ui {
class PagedScroll;
class PageControl;
class WindowOverlay;
}  // namespace ui
}  // namespace lv

namespace lv::play {

class Info : public QObject, public LVInfoScreen, private ui::TableDataSource {
public:
    struct Environment {
        LVController* controller = nullptr;
        RunLoop* loop = nullptr;  // default: the main run loop
        Links links;
        // The URL opener (platform/urlopen) unless a test gives its own. openURL's second argument
        // hears, from any thread, whether the desktop opened the link.
        std::function<bool(const std::string&)> canOpenURL;
        std::function<bool(const std::string&, OpenFinished)> openURL;
        // Presents the welcome screen in tutorial mode over the root screen.
        std::function<void()> presentTutorial;
        // The rating prompt's rate action: opens the store's review page, then tells the panel on
        // the main thread whether it opened.
        std::function<void(std::function<void(bool opened)>)> rateApp;
    };

    static constexpr int kVideos = 4;
    static constexpr int kRows = 6;

    explicit Info(Environment environment);
    ~Info() override;

    // LVInfoScreen
    QWidget* view() override;
    void setSettingsView(Settings* bar) override { SettingsView_ = bar; }
    Settings* SettingsView() const { return SettingsView_; }

    // ---- paging -------------------------------------------------------------------------------------
    void scrollViewDidScroll();
    void scrollViewWillBeginDragging() { pageControlBeingUsed_ = false; }
    void scrollViewDidEndDecelerating() { pageControlBeingUsed_ = false; }
    // The page control was tapped: scrolls to its page, without the dots following the scroll.
    void changePage();
    bool pageControlBeingUsed() const { return pageControlBeingUsed_; }
    ui::PagedScroll* scrollView() const { return scrollView_; }
    ui::PageControl* pageControl() const { return pageControl_; }

    // ---- actions -----------------------------------------------------------------------------------
    // Row 0 .. 5 of the link table, as a tap on it.
    void didSelectRow(int row);
    void ForumButtonPressed();
    void facebookButtonPressed();
    // The Twitter app's link, else the web profile, else nothing.
    void twitterButtonPressed();
    void MailButtonPressed();
    void supportButton();
    // Switches the touch-size articulation on, with its overlay.
    void versionTapGesture();
    // Closes the panel (the bar shows nothing afterwards).
    void done();

    ui::TableView* linkTable() const { return table_; }
    QAbstractButton* rateButton() const { return rate_; }
    // The embed address of video index for the player on its page (https).
    std::string videoAddress(int index) const;
    // The HTML document the player of a video at address loads for a frame of the given size.
    static std::string youTubeDocument(const std::string& address, const QSizeF& frame);

private:
    friend struct InfoTestAccess;
    // The overlay over video index's place on its page; its content is the player's widget
    // once the page has first shown (null before). Null before the pages are built.
    ui::WindowOverlay* videoOverlay(int index) const;

    void viewDidLoad();
    // Adds the embedded player of video index at frame in view: its place, and over it the player,
    // made when the place first shows.
    void embedYouTube(int index, const QRect& frame, QWidget* view);
    // A page swipe that began over the player of overlay: the scroll view takes it as its own drag.
    void videoSwipe(const ui::WindowOverlay& overlay, const PageSwipe& swipe);
    bool openIfPossible(const std::string& url);
    // Says over the play screen that url could not be opened.
    void showOpenFailed(const std::string& url);
    // TableDataSource
    int rowCount(int) const override { return kRows; }
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

    Environment env_;
    RunLoop& loop_;
    // Where the opener's answer, from its own thread, is posted; closed when the panel goes.
    struct PostGate {
        std::mutex mutex;
        RunLoop* loop = nullptr;
    };
    std::shared_ptr<PostGate> gate_ = std::make_shared<PostGate>();
    std::shared_ptr<const char> alive_ = std::make_shared<const char>();
    QPointer<QWidget> failure_;
    Settings* SettingsView_ = nullptr;
    QPointer<QWidget> view_;
    ui::PagedScroll* scrollView_ = nullptr;
    ui::PageControl* pageControl_ = nullptr;
    ui::TableView* table_ = nullptr;
    QAbstractButton* rate_ = nullptr;
    std::array<QPointer<ui::WindowOverlay>, kVideos> videos_;
    bool pageControlBeingUsed_ = false;
    // Where the running video swipe began: in host pixels, and in the scroll view's points.
    QPointF swipeFromHost_, swipeFrom_;
    // The video whose swipe runs, if one does.
    const ui::WindowOverlay* swiping_ = nullptr;
    int slides_count_ = 0;
    int tutorialpages_count_ = kVideos;
};

}  // namespace lv::play
