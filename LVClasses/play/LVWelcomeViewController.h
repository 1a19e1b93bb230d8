#pragma once
// The welcome and tutorial screen: a full-screen modal screen over the root screen, on a darkened,
// blurred picture of what was there. In welcome mode (the first start) it shows the welcome card with
// its start button; in tutorial mode (from that button, or from the info screen) the tutorial card of
// five pages on the left and, on the right, the page's playground: a small padlayout built here and
// played through an ordinary playing surface, so the pads sound through the engine (or MIDI) exactly
// as on the play screen. Nothing is stored; closing leaves the program as it was.
//
// Every animation (the cards' slide, the pads' springs, the cross-dissolve) runs on the run loop's
// clock. A playground surface is only ever taken away after its touches were cancelled, so no voice
// keeps sounding when the page changes or the screen closes.
//
// WelcomeScreen is what the app shell holds: it makes, presents and, once dismissed, lets go of one
// screen at a time.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"

class QAbstractButton;

namespace lv {
class LVController;
class LVPad;
namespace ui {
class FadePicture;
class ImageView;
class PagedScroll;
class PageControl;
}  // namespace ui
}  // namespace lv

namespace lv::play {

class LVPadlayoutView;
class LVPadView;

class LVWelcomeViewController : public QObject {
public:
    // The spring of one animation of the screen.
    struct Spring {
        double duration, delay, damping, velocity;
        ui::AnimationTiming timing() const {
            return ui::AnimationTiming::spring(duration, delay, damping, velocity);
        }
    };
    static constexpr Spring kS1{0.5, 0.0, 0.8, 0.8};    // welcome card out, tutorial card in
    static constexpr Spring kT0{0.5, 0.6, 0.6, 0.7};    // the first pad, after the tutorial opened
    static constexpr Spring kPage{0.6, 0.0, 0.6, 0.7};  // the pads of a page reached by a swipe
    static constexpr double kPage1Stagger = 0.3;        // page 1: the second pad after the first
    static constexpr double kPage3Stagger = 0.1;        // page 3: each pad after the one before
    static constexpr double kCrossDissolve = 0.3;
    static constexpr int kPages = 5;
    static constexpr int kPageWidth = 450;

    // presenter: the view the screen covers (its picture is the backdrop; the screen becomes its child).
    LVWelcomeViewController(LVController& controller, QWidget* presenter, RunLoop& loop = RunLoop::main());
    ~LVWelcomeViewController() override;

    bool tutorialMode() const { return tutorialMode_; }
    // Set before the screen is presented.
    void setTutorialMode(bool on) { tutorialMode_ = on; }

    // The screen's view, built on first call (backdrop, then the welcome card or the tutorial).
    QWidget* view();
    // Shows the view over the presenter with a cross-dissolve; dismissed() runs once it has gone.
    void present(std::function<void()> dismissed);
    bool presented() const { return presented_; }

    // The welcome card's start button: from the welcome card to the tutorial.
    void tutorialButton();
    // Both close buttons: ends every animation, cancels the playground's touches and fades out.
    void closeButtonPressed();
    // The tutorial scroll has come to rest: shows the page's playground.
    void scrollViewDidEndDecelerating();

    // ---- what the screen shows ---------------------------------------------------------------------
    int currentPage() const { return currentPage_; }
    QWidget* contentView() const { return contentView_; }
    QWidget* tutorialView() const { return tutorialView_; }
    QWidget* playgroundView() const { return playgroundView_; }
    ui::PagedScroll* tutorialScrollView() const { return tutorialScrollView_; }
    ui::PageControl* tutorialPageControl() const { return tutorialPageControl_; }
    QAbstractButton* startButton() const { return startButton_; }
    // Layouts A, B, C (null until the tutorial is built) and their surfaces.
    std::shared_ptr<LVPadlayout> playgroundLayout(int which) const { return layouts_.at(which); }
    LVPadlayoutView* playgroundSurface(int which) const;

    // Layouts A (pages 0 and 2), B (page 1) and C (page 3) for a content rectangle of w x h: pad
    // centres are offsets from the middle (w/2, h/2). Made fresh for each screen; never stored.
    static std::shared_ptr<LVPadlayout> makeLayoutA(double w, double h);
    static std::shared_ptr<LVPadlayout> makeLayoutB(double w, double h);
    static std::shared_ptr<LVPadlayout> makeLayoutC(double w, double h);
    // Which layout a page shows: 0 A, 1 B, 2 C, -1 none.
    static int layoutForPage(int page);
    // The spring delays of a page's pads, in the layout's pad order.
    static std::vector<double> growDelays(int page, std::size_t pads);

private:
    friend struct LVWelcomeViewControllerTestAccess;
    // Whether any of the screen's animations still runs.
    bool animating() const;
    // The surface the current page shows (null on page 4).
    LVPadlayoutView* currentSurface() const;
    // A pad view's scale: 0 (not grown yet) to 1 (grown; above 1 while a spring overshoots).
    double padScale(const LVPadView* view) const;

    void viewDidLoad();
    void showWelcomeView();
    void showTutorialView();
    void showPlayground(int page, bool animated);
    void growPads(LVPadlayoutView* surface, const std::vector<double>& delays, const Spring& spring);
    void setPadScale(LVPadView* view, double scale);
    void stopPadSprings();
    void cancelPlayground();
    void fade(bool in, std::function<void()> done);

    LVController& controller_;
    QPointer<QWidget> presenter_;
    RunLoop& loop_;
    bool tutorialMode_ = false;
    bool presented_ = false;
    bool closing_ = false;
    int currentPage_ = 0;
    std::function<void()> dismissed_;

    QPointer<QWidget> view_;
    ui::ImageView* backView_ = nullptr;
    QPointer<QWidget> contentView_;
    QPointer<QWidget> tutorialView_;
    QPointer<QWidget> playgroundView_;
    ui::PagedScroll* tutorialScrollView_ = nullptr;
    ui::PageControl* tutorialPageControl_ = nullptr;
    QAbstractButton* startButton_ = nullptr;
    QAbstractButton* welcomeClose_ = nullptr;
    QAbstractButton* tutorialClose_ = nullptr;
    std::shared_ptr<LVPad> ringPad_;  // the welcome card's decorative ring

    std::array<std::shared_ptr<LVPadlayout>, 3> layouts_;
    std::array<QPointer<LVPadlayoutView>, 3> surfaces_;

    ui::Animation slide_;
    ui::Animation dissolve_;
    QPointer<ui::FadePicture> dissolvePicture_;  // stands in for the view while it dissolves
    std::vector<std::unique_ptr<ui::Animation>> springs_;
};

// The screen as the app shell presents it: one at a time, over the root screen.
class WelcomeScreen {
public:
    // root: the root screen's view; the screen covers it whole.
    WelcomeScreen(LVController& controller, std::function<QWidget*()> root, RunLoop& loop = RunLoop::main());
    ~WelcomeScreen();
    // Presents the welcome card (or the tutorial directly); nothing while one is shown.
    void present(bool tutorialMode);
    LVWelcomeViewController* current() const { return current_.get(); }

private:
    LVController& controller_;
    std::function<QWidget*()> root_;
    RunLoop& loop_;
    std::unique_ptr<LVWelcomeViewController> current_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv::play
