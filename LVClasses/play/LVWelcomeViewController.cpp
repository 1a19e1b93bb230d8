/*
 * Builds the welcome and tutorial screen as a child of its presenter and runs its animations on
 * the run loop. The view is made lazily by view(): first a backdrop picture, then either the
 * welcome card or the tutorial card with its playground surfaces. Paging the tutorial hides every
 * surface and shows and grows the new page's layout. Closing finishes every animation, cancels the
 * playground's touches and dissolves the screen out before calling the stored dismissed callback.
 * WelcomeScreen owns at most one such controller and releases it on a later turn of the loop once
 * it has been dismissed.
 */
#include "LVClasses/play/LVWelcomeViewController.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/play/TextButton.h"
#include "LVClasses/play/surface/LVPadView.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/PagedScroll.h"
#include "platform/ui/Snapshot.h"

namespace lv::play {

namespace {

// The dynamic property under which setPadScale stores a pad view's scale; padScale reads it back
// and treats a view without it as 1.0, fully grown.
constexpr const char* kScaleProperty = "lvGrowScale";

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// autoFillBackground is what makes the widget paint its palette's Window colour, so without it the
// card would show the backdrop through it.
QWidget* blackCard(QWidget* parent, const QRect& frame) {
    auto* card = new QWidget(parent);
    card->setGeometry(frame);
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, Qt::black);
    card->setPalette(palette);
    return card;
}

// A button showing the image "close".
QAbstractButton* makeCloseButton(QWidget* parent, const QRect& frame) {
    auto* button = new QPushButton(parent);
    button->setGeometry(frame);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(ui::image("close"));
    // The icon fills the whole frame, and the style sheet removes the push button's border and
    // background, so only the picture is visible.
    button->setIconSize(frame.size());
    button->setStyleSheet("QPushButton { border: none; background: transparent; }");
    return button;
}

// A bundle picture drawn centred in its frame, without scaling.
class Picture : public QWidget {
public:
    Picture(QWidget* parent, const QRect& frame, const char* name)
        : QWidget(parent), pixmap_(ui::image(name)) {
        setGeometry(frame);
        // Mouse-transparent, so a picture laid over labels or a card never takes a tap from what
        // lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (pixmap_.isNull()) return;
        QPainter p(this);
        // deviceIndependentSize divides by the pixmap's device pixel ratio, so centring is in
        // logical pixels: a 100 x 50 picture in a 420 x 100 frame is drawn at (160, 25).
        const QSizeF size = pixmap_.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap_);
    }

private:
    QPixmap pixmap_;
};

std::shared_ptr<LVPad> makePad(double x, double y, float midi, float radius) {
    auto pad = std::make_shared<LVPad>();
    pad->setCenter(Point{x, y});
    pad->setMidi(midi);
    pad->setRadius(radius);
    return pad;
}

struct PadSpec {
    double dx, dy;
    float midi, radius;
};

std::shared_ptr<LVPadlayout> makeLayout(double w, double h, std::initializer_list<PadSpec> specs) {
    auto layout = std::make_shared<LVPadlayout>();
    auto pads = std::make_shared<PadList>();
    // Each spec is an offset from the middle: for a 1024 x 768 rectangle, layout A's pad lands at
    // (742, 384).
    for (const PadSpec& s : specs) pads->push_back(makePad(w / 2 + s.dx, h / 2 + s.dy, s.midi, s.radius));
    layout->setPads(pads);
    return layout;
}

}  // namespace

// ---- the playground layouts --------------------------------------------------------------------------

std::shared_ptr<LVPadlayout> LVWelcomeViewController::makeLayoutA(double w, double h) {
    // One large pad (radius 150, MIDI 60) to the right of the middle.
    return makeLayout(w, h, {{230, 0, 60, 150}});
}

std::shared_ptr<LVPadlayout> LVWelcomeViewController::makeLayoutB(double w, double h) {
    // Two pads of radius 100, MIDI 60 below and MIDI 62 above, the second further right.
    return makeLayout(w, h, {{180, 70, 60, 100}, {270, -70, 62, 100}});
}

std::shared_ptr<LVPadlayout> LVWelcomeViewController::makeLayoutC(double w, double h) {
    // C major from C4 to B4, left to right in a zig-zag: C E G B above, D F A below.
    return makeLayout(w, h,
                      {{70, -50, 60, 80},
                       {190, -50, 64, 80},
                       {310, -50, 67, 80},
                       {430, -50, 71, 80},
                       {120, 60, 62, 80},
                       {240, 60, 65, 80},
                       {360, 60, 69, 80}});
}

// Pages 0 and 2 share layout A; page 4 and any page outside 0..4 give -1, which playgroundSurface
// turns into null.
int LVWelcomeViewController::layoutForPage(int page) {
    switch (page) {
        case 0:
        case 2:
            return 0;
        case 1:
            return 1;
        case 3:
            return 2;
        default:
            return -1;
    }
}

// A linear stagger that growPads adds to the spring's own delay: page 3 with seven pads gives 0,
// 0.1, ..., 0.6; page 1 with two pads gives 0 and 0.3; every other page gives all zeros.
std::vector<double> LVWelcomeViewController::growDelays(int page, std::size_t pads) {
    const double stagger = page == 1 ? kPage1Stagger : page == 3 ? kPage3Stagger : 0.0;
    std::vector<double> delays(pads);
    for (std::size_t i = 0; i < pads; ++i) delays[i] = stagger * static_cast<double>(i);
    return delays;
}

// ---- the controller ------------------------------------------------------------------------------------

LVWelcomeViewController::LVWelcomeViewController(LVController& controller, QWidget* presenter, RunLoop& loop)
    : controller_(controller), presenter_(presenter), loop_(loop), slide_(loop), dissolve_(loop) {}

// The springs go first so no animation remains to drive the pad views; touches are cancelled while
// the surfaces still exist, and the view is deleted last together with all its children.
LVWelcomeViewController::~LVWelcomeViewController() {
    ui::FadePicture::drop(dissolvePicture_, false);  // it stands in the presenter, not in the view
    springs_.clear();
    cancelPlayground();
    // The layouts hold their surfaces: letting go of them deletes the surfaces.
    for (auto& layout : layouts_) layout.reset();
    // If the view was already destroyed the QPointer yields null, and deleting null does nothing.
    delete view_.data();
}

QWidget* LVWelcomeViewController::view() {
    if (!view_) viewDidLoad();
    return view_;
}

LVPadlayoutView* LVWelcomeViewController::playgroundSurface(int which) const {
    // Any index outside 0..2, including layoutForPage's -1, gives null, as does a surface that has
    // already been deleted.
    return which >= 0 && which < 3 ? surfaces_[static_cast<std::size_t>(which)].data() : nullptr;
}

LVPadlayoutView* LVWelcomeViewController::currentSurface() const {
    return playgroundSurface(layoutForPage(currentPage_));
}

void LVWelcomeViewController::viewDidLoad() {
    const Rect content = controller_.contentRect();
    const int w = static_cast<int>(content.size.width);
    const int h = static_cast<int>(content.size.height);

    // The backdrop is the presenter as it is before the screen covers it.
    const QImage backdrop = presenter_ ? ui::darkBackdrop(presenter_) : QImage();
    // Made only after the backdrop has been captured, so the picture never includes the screen
    // itself; it stays hidden until present() shows it.
    view_ = new QWidget(presenter_);
    view_->setGeometry(0, 0, w, h);
    view_->setAttribute(Qt::WA_NoSystemBackground);
    view_->hide();

    backView_ = new ui::ImageView(view_, backdrop);
    backView_->setGeometry(0, 0, w, h);
    // Touches that miss the cards and the pads stop here: nothing under the screen is played.
    backView_->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    // Tutorial mode skips the welcome card and starts growing layout A's single pad at once, with
    // kT0's 0.6 s delay.
    if (tutorialMode_) {
        showTutorialView();
        growPads(playgroundSurface(0), {0.0}, kT0);
    } else {
        showWelcomeView();
    }
}

void LVWelcomeViewController::showWelcomeView() {
    const Rect content = controller_.contentRect();
    const int w = static_cast<int>(content.size.width);
    const int h = static_cast<int>(content.size.height);
    // A 420 x 550 card centred in the content: for 1024 x 768 it sits at (302, 109).
    contentView_ = blackCard(view_, QRect(w / 2 - 210, h / 2 - 275, 420, 550));
    QWidget* card = contentView_;

    // Centred at the card's bottom: x 190 plus half of 40 gives the card's middle, 210.
    welcomeClose_ = makeCloseButton(card, QRect(190, 505, 40, 40));
    QObject::connect(welcomeClose_, &QAbstractButton::clicked, this, [this] { closeButtonPressed(); });
    makeScreenLabel(card, QRect(0, 0, 420, 80), loc("Welcome to Lunavel"), 36, true);
    makeScreenLabel(card, QRect(30, 70, 360, 120),
                    loc("Lunavel is a musical instrument and lets you express your musical ideas"), 22, true);
    makeScreenLabel(card, QRect(0, 370, 420, 100), loc("Have fun and enjoy playing!"), 22, false);

    // The decorative ring: a pad view of a pad no surface plays.
    ringPad_ = std::make_shared<LVPad>();
    // The ring and the 150 x 150 start button share the centre (210, 275), so the button sits
    // inside the radius-90 ring.
    ringPad_->setCenter(Point{210, 275});
    ringPad_->setFrequency(400);
    ringPad_->setRadius(90);
    ringPad_->setLabel(std::string(" "));
    auto* ring = new LVPadView(ringPad_, card);
    ring->setCenter(QPointF(210, 275));

    auto* start = new TextButton(loc("Start Tutorial"), ui::screenFont("GillSans-Light", 24), card);
    start->setGeometry(210 - 75, 275 - 75, 150, 150);
    QObject::connect(start, &QAbstractButton::clicked, this, [this] { tutorialButton(); });
    startButton_ = start;

    new Picture(card, QRect(0, 430, 420, 100), "welcome-rings");
    card->show();
}

void LVWelcomeViewController::showTutorialView() {
    const Rect content = controller_.contentRect();
    const double W = content.size.width;
    const double H = content.size.height;
    // The tutorial always opens on page 0, which is also the page whose surface is shown below.
    currentPage_ = 0;

    // Pinned 50 px from the left edge and centred vertically; it is as wide as one page.
    tutorialView_ = blackCard(view_, QRect(50, static_cast<int>(H / 2 - 350), 450, 700));
    QWidget* card = tutorialView_;

    tutorialScrollView_ = new ui::PagedScroll(card, loop_);
    tutorialScrollView_->setGeometry(0, 0, 450, 670);
    // Five pages of 450 give a content width of 2250, so each page exactly fills the 450-wide
    // scroll view.
    tutorialScrollView_->setContentSize(QSize(kPages * kPageWidth, 670));
    // Only the end of a deceleration changes the page; with the page control set to display-only,
    // the dots follow the scroll and cannot drive it.
    tutorialScrollView_->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
    QWidget* pages = tutorialScrollView_->content();

    struct Text {
        const char* key;
        QRect frame;
        bool wrap;
    };
    struct Page {
        const char* title;
        QRect titleFrame;
        bool titleWrap;
        std::vector<Text> texts;
    };
    // Titles and texts are localisation keys, looked up verbatim through loc(), so changing a
    // key's spelling changes which translation is found.
    const std::array<Page, kPages> table{{
        {"Articulation",
         {0, 0, 450, 70},
         false,
         {{"Gently touch with your fingertip for a soft sound", {35, 170, 250, 180}, true},
          {"Tap for a plucked sound", {50, 400, 200, 90}, true},
          {"Push down for a slap sound", {20, 600, 200, 80}, false}}},
        {"Phrasing",
         {0, 0, 450, 70},
         false,
         {{"legato", {270, 190, 120, 120}, true}, {"non-legato", {220, 500, 180, 120}, true}}},
        {"Modulation",
         {0, 0, 450, 70},
         false,
         {{"vibrato", {250, 190, 200, 100}, false}, {"detune", {0, 450, 100, 100}, false}}},
        {"Now try with more voices",
         {0, 0, 450, 120},
         true,
         {{"Please disable Mutitasking Gestures in your iPad general settings.",
           {100, 450, 250, 200},
           true}}},
        {"Find some friends to jam with...", {0, 0, 450, 100}, true, {}},
    }};
    // Frames are given in page coordinates and shifted by p * 450; each page's picture, "tutorial"
    // plus the page number, is added before its labels so it lies beneath them.
    for (int p = 0; p < kPages; ++p) {
        const int x = p * kPageWidth;
        const std::string picture = "tutorial" + std::to_string(p);
        new Picture(pages, QRect(x, 0, 450, 670), picture.c_str());
        const Page& page = table[static_cast<std::size_t>(p)];
        makeScreenLabel(pages, page.titleFrame.translated(x, 0), loc(page.title), 26, page.titleWrap);
        for (const Text& t : page.texts)
            makeScreenLabel(pages, t.frame.translated(x, 0), loc(t.key), 16, t.wrap);
    }

    tutorialPageControl_ = new ui::PageControl(card);
    tutorialPageControl_->setGeometry(185, 660, 80, 40);
    tutorialPageControl_->setNumberOfPages(kPages);
    tutorialPageControl_->setCurrentPage(0);
    tutorialPageControl_->setDisplayOnly(true);

    tutorialClose_ = makeCloseButton(card, QRect(405, 655, 40, 40));
    QObject::connect(tutorialClose_, &QAbstractButton::clicked, this, [this] { closeButtonPressed(); });

    // The playground: one ordinary playing surface per layout, every pad scaled to nothing until a
    // spring grows it.
    playgroundView_ = new QWidget(view_);
    // Created after the tutorial card, so raise() below is what puts the card back above the
    // full-size playground.
    playgroundView_->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(H));
    playgroundView_->setAttribute(Qt::WA_NoSystemBackground);
    layouts_ = {makeLayoutA(W, H), makeLayoutB(W, H), makeLayoutC(W, H)};
    for (std::size_t i = 0; i < layouts_.size(); ++i) {
        // Every surface covers the whole view and starts hidden with all its pads scaled to 0.
        auto* surface = new LVPadlayoutView(QRectF(0, 0, W, H), layouts_[i], controller_, playgroundView_);
        surface->hide();
        for (LVPadView* pad : surface->padViews()) setPadScale(pad, 0);
        surfaces_[i] = surface;
    }
    // Only layout A's surface is shown, matching the tutorial's starting page 0.
    surfaces_[0]->show();
    playgroundView_->show();
    tutorialView_->raise();
    tutorialView_->show();
}

// Negative scales are clamped to 0, but overshoot above 1 is kept; the frame is a square of side 2
// * radius * scale around the pad's centre, so radius 80 at scale 0.5 gives an 80 x 80 square.
void LVWelcomeViewController::setPadScale(LVPadView* view, double scale) {
    if (!view) return;
    const auto pad = view->pad();
    if (!pad) return;
    scale = std::max(0.0, scale);
    view->setProperty(kScaleProperty, scale);
    const double r = pad->radius() * scale;
    const Point c = pad->center();
    view->setFrame(QRectF(c.x - r, c.y - r, 2 * r, 2 * r));
}

double LVWelcomeViewController::padScale(const LVPadView* view) const {
    const QVariant v = view ? view->property(kScaleProperty) : QVariant();
    return v.isValid() ? v.toDouble() : 1.0;
}

// Each pad is reset to 0 and gets its own animation, delayed by the spring's delay plus its entry
// in delays (none beyond the vector's end); the QPointer stops a callback from touching a deleted
// view. Animations collect in springs_ until stopPadSprings or the destructor.
void LVWelcomeViewController::growPads(LVPadlayoutView* surface, const std::vector<double>& delays,
                                       const Spring& spring) {
    if (!surface) return;
    const auto& views = surface->padViews();
    for (std::size_t i = 0; i < views.size(); ++i) {
        QPointer<LVPadView> view = views[i];
        setPadScale(view, 0);
        Spring s = spring;
        s.delay += i < delays.size() ? delays[i] : 0.0;
        auto animation = std::make_unique<ui::Animation>(loop_);
        animation->start(s.timing(), [this, view](double p) {
            if (view) setPadScale(view, p);
        });
        springs_.push_back(std::move(animation));
    }
}

void LVWelcomeViewController::stopPadSprings() {
    // Every spring ends where it was heading: no pad is left half grown.
    for (auto& spring : springs_) spring->finish();
    springs_.clear();
}

void LVWelcomeViewController::cancelPlayground() {
    for (auto& surface : surfaces_)
        if (surface) surface->cancelAllTouches();
}

bool LVWelcomeViewController::animating() const {
    if (slide_.running() || dissolve_.running()) return true;
    if (tutorialScrollView_ && tutorialScrollView_->decelerating()) return true;
    return std::any_of(springs_.begin(), springs_.end(), [](const auto& s) { return s->running(); });
}

void LVWelcomeViewController::tutorialButton() {
    // Works only from the welcome card and only once: after it the tutorial card exists, and
    // closing blocks it.
    if (tutorialView_ || closing_ || !contentView_) return;
    dissolve_.finish();  // the slide is drawn by the view itself, not by a still picture of it
    showTutorialView();
    // The tutorial card starts 100 px past the right edge and slides to its place while the
    // welcome card leaves to 100 px past the left edge; with a 1024-wide view, the tutorial moves
    // from x 1124 to 50.
    const QRect tutorialTo = tutorialView_->geometry();
    QRect tutorialFrom = tutorialTo;
    tutorialFrom.moveLeft(view_->width() + 100);
    tutorialView_->setGeometry(tutorialFrom);
    const QRect welcomeFrom = contentView_->geometry();
    QRect welcomeTo = welcomeFrom;
    welcomeTo.moveLeft(-100 - welcomeFrom.width());
    // Guarded pointers let the slide's callbacks run safely even if a card is deleted while it
    // moves.
    QPointer<QWidget> welcome = contentView_;
    QPointer<QWidget> tutorial = tutorialView_;
    slide_.start(
        kS1.timing(),
        [welcome, tutorial, welcomeFrom, welcomeTo, tutorialFrom, tutorialTo](double p) {
            if (welcome) welcome->setGeometry(ui::lerp(QRectF(welcomeFrom), QRectF(welcomeTo), p).toRect());
            if (tutorial)
                tutorial->setGeometry(ui::lerp(QRectF(tutorialFrom), QRectF(tutorialTo), p).toRect());
        },
        [this, welcome](bool) {
            // Finished or cut short by closing: the welcome card is not needed any more.
            if (welcome) welcome->deleteLater();
            // Both buttons are children of the welcome card that has just been scheduled for
            // deletion, so the raw pointers are cleared.
            welcomeClose_ = nullptr;
            startButton_ = nullptr;
        });
    growPads(playgroundSurface(0), {0.0}, kT0);
}

void LVWelcomeViewController::scrollViewDidEndDecelerating() {
    if (!tutorialScrollView_ || closing_) return;
    // The offset's page is clamped to 0..4, so an overscroll cannot select a page that does not
    // exist.
    const int page = std::clamp(
        ui::PagedScroll::pageForOffset(tutorialScrollView_->contentOffset(), tutorialScrollView_->width()), 0,
        kPages - 1);
    tutorialPageControl_->setCurrentPage(page);
    // The dots are always updated, but coming to rest on the same page leaves its pads as they are
    // instead of growing them again.
    if (page == currentPage_) return;
    currentPage_ = page;
    showPlayground(page, true);
}

void LVWelcomeViewController::showPlayground(int page, bool animated) {
    // Running springs are finished before the surfaces change, so no pad is left half grown on a
    // surface that is being hidden.
    stopPadSprings();
    // A finger still on a pad of the page that goes must let its voice go first.
    cancelPlayground();
    for (auto& surface : surfaces_)
        if (surface) surface->hide();
    LVPadlayoutView* surface = playgroundSurface(layoutForPage(page));
    // Page 4 has no layout, so it ends with every surface hidden.
    if (!surface) return;
    for (LVPadView* pad : surface->padViews()) setPadScale(pad, 0);
    surface->show();
    if (animated) growPads(surface, growDelays(page, surface->padViews().size()), kPage);
}

void LVWelcomeViewController::fade(bool in, std::function<void()> done) {
    // A picture of the screen dissolves in its place (see FadePicture for why no effect). It takes the
    // touches meanwhile: neither the screen nor the play screen under it is played while it dissolves.
    dissolve_.finish();
    dissolvePicture_ = new ui::FadePicture(view_, in ? 0.0 : 1.0, !in);
    dissolvePicture_->setTakesTouches(true);
    dissolve_.start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kCrossDissolve),
        [this, in](double p) {
            // Fading in, alpha goes from 0 to 1; fading out, from 1 to 0.
            if (dissolvePicture_) dissolvePicture_->setAlpha(in ? p : 1.0 - p);
        },
        [this, in, done = std::move(done)](bool) {
            ui::FadePicture::drop(dissolvePicture_, in);
            if (done) done();
        });
}

void LVWelcomeViewController::present(std::function<void()> dismissed) {
    // Stored before anything is shown, since closing calls it once the fade-out has ended.
    dismissed_ = std::move(dismissed);
    QWidget* v = view();
    presented_ = true;
    v->raise();
    v->show();
    fade(true, nullptr);
}

void LVWelcomeViewController::closeButtonPressed() {
    if (closing_) return;
    // From here on, tutorialButton and scrollViewDidEndDecelerating do nothing, and a second press
    // is ignored.
    closing_ = true;
    dissolve_.finish();
    slide_.finish();
    // Setting the current offset again holds the scroll where it is.
    if (tutorialScrollView_) tutorialScrollView_->setContentOffset(tutorialScrollView_->contentOffset());
    stopPadSprings();
    cancelPlayground();
    // Without a view there is nothing to fade, and dismissed is not called.
    if (!view_) return;
    fade(false, [this] {
        // Cancelled a second time as the fade ends, just before the view is hidden.
        cancelPlayground();
        if (view_) view_->hide();
        presented_ = false;
        if (dismissed_) dismissed_();
    });
}

// ---- WelcomeScreen --------------------------------------------------------------------------------------

WelcomeScreen::WelcomeScreen(LVController& controller, std::function<QWidget*()> root, RunLoop& loop)
    : controller_(controller), root_(std::move(root)), loop_(loop) {}

WelcomeScreen::~WelcomeScreen() {
    *alive_ = false;
    current_.reset();
}

void WelcomeScreen::present(bool tutorialMode) {
    QWidget* root = root_ ? root_() : nullptr;
    // A second present while a screen is shown is ignored, as is one with no root view.
    if (!root || current_) return;
    current_ = std::make_unique<LVWelcomeViewController>(controller_, root, loop_);
    current_->setTutorialMode(tutorialMode);
    LVWelcomeViewController* screen = current_.get();
    screen->present([this, screen, alive = alive_] {
        // Let go of it once its own animation has returned.
        loop_.post([this, screen, alive] {
            if (*alive && current_.get() == screen) current_.reset();
        });
    });
}

}  // namespace lv::play
