/*
 * Builds the root view on first use: a black widget the size of the content rect, holding a
 * background view, a container for padlayout surfaces, an info button and the settings menu bar
 * parked just below the visible area. Loading registers this object as the play controller's root
 * screen, and destruction unregisters it. Menu bar slides and button fades all go through
 * animate(), which tracks them so that finishAnimations() can jump them to their end and
 * animating() can report them. Surfaces are made hidden in the container, and showSurface() shows
 * one and hides the rest. Most public methods call view() first, so the widgets they touch exist.
 */
#include "LVClasses/play/surface/MasterViewController.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVariantAnimation>
#include <charconv>
#include <cmath>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/LVBackgroundView.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

// The play area every screen is laid out in (points); the window scales it as a whole.
constexpr Size kPlayArea{1024, 768};
// Linux screens report their bounds in the orientation shown, as systems of version 8.0 and later do.
constexpr std::string_view kSystemVersion = "8.0";

// A button drawn in code, tinted white, at an alpha of its own that fades the whole button.
class RootButton : public QAbstractButton {
public:
    // Info is always drawn in code; Check uses the "check" image and falls back to a drawn mark
    // when that image fails to load.
    enum class Kind { Info, Check };
    RootButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        if (kind == Kind::Check) image_ = ui::imageFile("check");
    }
    double alpha() const { return alpha_; }
    void setAlpha(double a) {
        alpha_ = a;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The opacity applies to everything painted below, so a single alpha fades the whole
        // button.
        p.setOpacity(alpha_);
        const QRectF r = QRectF(rect());
        if (kind_ == Kind::Check && !image_.isNull()) {
            // The image is a template: its alpha in the tint colour (white).
            QImage tinted = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter t(&tinted);
            // SourceIn keeps the image's alpha and replaces its colour with the white fill.
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), Qt::white);
            t.end();
            p.drawImage(r, tinted);
            return;
        }
        // The pen is thin for the info circle and thick for the fallback check stroke.
        p.setPen(
            QPen(Qt::white, kind_ == Kind::Info ? 1.2 : 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (kind_ == Kind::Info) {
            // The light info button: a thin circle around a small "i".
            p.drawEllipse(r.adjusted(0.6, 0.6, -0.6, -0.6));
            const double cx = r.center().x();
            p.drawLine(QPointF(cx, r.height() * 0.45), QPointF(cx, r.height() * 0.76));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(cx, r.height() * 0.28), 0.9, 0.9);
        } else {
            // Plain check mark when the image is missing.
            QPainterPath path;
            path.moveTo(r.width() * 0.22, r.height() * 0.52);
            path.lineTo(r.width() * 0.42, r.height() * 0.72);
            path.lineTo(r.width() * 0.78, r.height() * 0.3);
            p.drawPath(path);
        }
    }

private:
    Kind kind_;
    double alpha_ = 1;
    QImage image_;
};

// Callers pass only info_ and check_, which are always created as RootButton, so the unchecked
// cast holds.
RootButton* asRoot(QAbstractButton* b) {
    return static_cast<RootButton*>(b);
}

QRect toQRect(double x, double y, double w, double h) {
    // toAlignedRect takes the smallest whole-pixel rect that covers the fractional one: (0.5, 0,
    // 10, 10) becomes (0, 0, 11, 10).
    return QRectF(x, y, w, h).toAlignedRect();
}

// The plain and primary landscape orientations, and any other value, fall to LandscapeRight; only
// the inverted landscape maps to LandscapeLeft.
InterfaceOrientation fromQt(Qt::ScreenOrientation o) {
    switch (o) {
        case Qt::InvertedLandscapeOrientation:
            return InterfaceOrientation::LandscapeLeft;
        case Qt::PortraitOrientation:
            return InterfaceOrientation::Portrait;
        case Qt::InvertedPortraitOrientation:
            return InterfaceOrientation::PortraitUpsideDown;
        default:
            return InterfaceOrientation::LandscapeRight;
    }
}

}  // namespace

MasterViewController::MasterViewController() : MasterViewController(LVController::sharedController()) {}

MasterViewController::MasterViewController(LVController& controller) : controller_(controller) {
    // With kSystemVersion "8.0" the comparison is not below "8.0", so the rect keeps the play
    // area's own 1024 x 768.
    contentRect_ = contentRectFor(kPlayArea, kSystemVersion);
    controller_.setContentRect(contentRect_);
}

// The play controller forgets this screen only if viewDidLoad registered it. The settings object
// is released while view_, which holds its bar after parkMenuBar, still exists.
MasterViewController::~MasterViewController() {
    if (registered_) controller_.playController().setRootScreen(nullptr);
    for (auto& a : animations_)
        if (a) a->stop();
    settingsView_.reset();
    delete view_.data();
}

int MasterViewController::compareVersions(std::string_view a, std::string_view b) {
    // Reads one dot-separated part: its leading number, or 0 if it does not start with one, then
    // skips to the next dot and leaves s at the rest.
    auto next = [](std::string_view& s) {
        long value = 0;
        const char* end = s.data() + s.size();
        auto [ptr, ec] = std::from_chars(s.data(), end, value);
        if (ec != std::errc()) value = 0;
        while (ptr != end && *ptr != '.') ++ptr;  // whatever follows the number in this part
        s = ptr == end ? std::string_view()
                       : std::string_view(ptr + 1, static_cast<std::size_t>(end - ptr - 1));
        return value;
    };
    // A shorter version counts its missing parts as 0: "8" against "8.0" compares 8 with 8, then 0
    // with 0, and returns 0. "7.1" against "8.0" returns -1 at the first part.
    while (!a.empty() || !b.empty()) {
        const long x = a.empty() ? 0 : next(a);
        const long y = b.empty() ? 0 : next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

Rect MasterViewController::contentRectFor(Size bounds, std::string_view systemVersion) {
    // Before 8.0, the bounds are taken as reported in the other orientation, so width and height
    // swap: 1024 x 768 gives a 768 x 1024 rect.
    if (compareVersions(systemVersion, "8.0") < 0) return Rect{{0, 0}, {bounds.height, bounds.width}};
    return Rect{{0, 0}, {bounds.width, bounds.height}};
}

QWidget* MasterViewController::view() {
    if (!view_) viewDidLoad();
    return view_;
}

void MasterViewController::viewDidLoad() {
    const double W = contentRect_.size.width;
    const double H = contentRect_.size.height;
    const QRect content = toQRect(contentRect_.origin.x, contentRect_.origin.y, W, H);

    // The status bar is the desktop's own; there is nothing to hide here.
    view_ = new QWidget;
    view_->setGeometry(content);
    view_->setFixedSize(content.size());
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Highlight, ui::tintColor());  // the view's tint
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);

    // Made before the container, so the container and everything later lie above it.
    background_ = new play::LVBackgroundView(QRectF(content), view_);

    container_ = new QWidget(view_);
    container_->setGeometry(content);
    container_->setAttribute(Qt::WA_NoSystemBackground);
    // Registered only after the container exists, since makeSurface and showSurface use it.
    controller_.playController().setRootScreen(this);
    registered_ = true;

    info_ = new RootButton(RootButton::Kind::Info, view_);
    // 15 x 15 at x 10, with its bottom 12 points above the bottom edge: y 741 for H = 768.
    info_->setGeometry(toQRect(10, H - 27, 15, 15));
    asRoot(info_)->setAlpha(0.6);
    QObject::connect(info_, &QAbstractButton::pressed, this, [this] { showMenubar(); });

    // A rotation between the two landscape orientations: the voices fall silent first.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QObject::connect(screen, &QScreen::orientationChanged, this, [this](Qt::ScreenOrientation o) {
            const InterfaceOrientation to = fromQt(o);
            // Only the two landscape orientations pass; the voices are silenced before the
            // rotation, and the 0.3 duration plays no part.
            if (shouldAutorotateToInterfaceOrientation(to)) willRotateToInterfaceOrientation(to, 0.3);
        });
    }
    // Comes last, so view_ and info_ exist when setSettingsView parks the bar.
    setSettingsView(std::make_unique<Settings>(controller_, controller_.runLoop()));
}

void MasterViewController::setSettingsView(std::unique_ptr<Settings> bar) {
    // A running slide targets the old bar's geometry, so it stops before that bar is replaced.
    if (barSlide_) barSlide_->stop();
    settingsView_ = std::move(bar);
    if (!settingsView_) return;
    settingsView_->setLVViewController(this);
    // Before the view loads there is nowhere to park the bar; viewDidLoad parks it later through
    // this same method.
    if (view_) parkMenuBar();
}

void MasterViewController::parkMenuBar() {
    QWidget* bar = settingsView_->view();
    if (!bar) return;
    const double W = contentRect_.size.width;
    const double H = contentRect_.size.height;
    bar->setParent(view_);
    // Just below the visible area, the origin on whole points.
    bar->setGeometry(toQRect(0, std::round(H), W, kMenuBarHeight));
    bar->setEnabled(true);
    bar->stackUnder(info_);  // above the container, below the buttons
    bar->show();
}

void MasterViewController::animate(QAbstractAnimation* animation) {
    // Stopped animations delete themselves, leaving null pointers that are pruned here before the
    // new one is added.
    std::erase_if(animations_, [](const QPointer<QAbstractAnimation>& a) { return a.isNull(); });
    animations_.emplace_back(animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MasterViewController::finishAnimations() {
    for (auto& a : animations_) {
        if (!a) continue;
        // Jumping to the total duration runs the final value and then finishes, which deletes the
        // animation.
        a->setCurrentTime(a->totalDuration());  // the last step, then finished (which deletes it)
    }
    animations_.clear();
}

bool MasterViewController::animating() const {
    for (const auto& a : animations_)
        if (a && a->state() == QAbstractAnimation::Running) return true;
    return false;
}

void MasterViewController::showMenubar() {
    view();
    hideInfobutton();
    QWidget* bar = settingsView_ ? settingsView_->view() : nullptr;
    if (bar) {
        if (barSlide_) barSlide_->stop();
        const double W = contentRect_.size.width;
        const double H = contentRect_.size.height;
        const double h = bar->height();
        // No start value is set, so the slide begins from the bar's current geometry, and a slide
        // reversed midway carries on from there. It ends with the bar's bottom on the visible
        // bottom edge.
        auto* slide = new QPropertyAnimation(bar, "geometry", this);
        slide->setDuration(kMenuBarSlide);
        slide->setEndValue(toQRect(0, H - h, W, h));
        barSlide_ = slide;
        animate(slide);
    }
    // The settings timer starts even when the bar has no widget to slide.
    if (settingsView_) settingsView_->startTimer();
}

void MasterViewController::hideMenubar() {
    view();
    showInfobutton();
    QWidget* bar = settingsView_ ? settingsView_->view() : nullptr;
    if (!bar) return;
    if (barSlide_) barSlide_->stop();
    const double W = contentRect_.size.width;
    const double H = contentRect_.size.height;
    auto* slide = new QPropertyAnimation(bar, "geometry", this);
    slide->setDuration(kMenuBarSlide);
    // Slides back to the parked position, its top at H.
    slide->setEndValue(toQRect(0, H, W, bar->height()));
    barSlide_ = slide;
    animate(slide);
}

static QVariantAnimation* fadeAnimation(QObject* owner, QAbstractButton* button, double to, int ms) {
    auto* fade = new QVariantAnimation(owner);
    // Starting from the current alpha lets a fade that replaces an interrupted one go on from
    // where that one stopped.
    fade->setStartValue(asRoot(button)->alpha());
    fade->setEndValue(to);
    fade->setDuration(ms);
    // The guard keeps a fade from touching a button that is already deleted.
    QPointer<QAbstractButton> b = button;
    QObject::connect(fade, &QVariantAnimation::valueChanged, owner, [b](const QVariant& v) {
        if (b) asRoot(b)->setAlpha(v.toDouble());
    });
    return fade;
}

void MasterViewController::showInfobutton() {
    view();
    if (infoFade_) infoFade_->stop();
    // Shown at 0.5, below the 0.6 the button starts with.
    infoFade_ = fadeAnimation(this, info_, 0.5, kInfoButtonShow);
    animate(infoFade_);
}

void MasterViewController::hideInfobutton() {
    view();
    if (infoFade_) infoFade_->stop();
    infoFade_ = fadeAnimation(this, info_, 0.0, kInfoButtonHide);
    animate(infoFade_);
}

double MasterViewController::infoButtonAlpha() const {
    return info_ ? asRoot(info_)->alpha() : 0;
}

double MasterViewController::shakerCheckButtonAlpha() const {
    return check_ ? asRoot(check_)->alpha() : 0;
}

void MasterViewController::showShakerModeCheckButton() {
    view();
    // Created once, on first use, 40 x 40 in the bottom-right corner; later calls only raise and
    // show it.
    if (!check_) {
        const double W = contentRect_.size.width;
        const double H = contentRect_.size.height;
        check_ = new RootButton(RootButton::Kind::Check, view_);
        check_->setGeometry(toQRect(W - 40, H - 40, 40, 40));
        asRoot(check_)->setAlpha(0.6);
        QObject::connect(check_, &QAbstractButton::pressed, this, [this] { shakerModeCheckButtonPressed(); });
    }
    check_->raise();
    check_->show();
    // While the check button shows, the info button and the menu bar are put away.
    info_->hide();
    hideMenubar();
}

void MasterViewController::shakerModeCheckButtonPressed() {
    if (check_) check_->hide();
    // Shaker-pad selection ends here; the info button then comes back above the other widgets.
    controller_.playController().setShakerPadsModeOff();
    if (info_) {
        info_->raise();
        info_->show();
    }
}

void MasterViewController::presentViewController(QWidget* screen) {
    if (!screen) return;
    // The presented screen covers the whole root view and is raised above everything in it.
    screen->setParent(view());
    screen->setGeometry(QRect(QPoint(0, 0), view_->size()));
    screen->raise();
    screen->show();
}

bool MasterViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

void MasterViewController::willRotateToInterfaceOrientation(InterfaceOrientation, double) {
    controller_.playController().silence();
}

std::shared_ptr<LVPadlayoutSurface> MasterViewController::makeSurface(
    const std::shared_ptr<LVPadlayout>& layout) {
    view();
    if (!layout) return nullptr;
    // Each surface covers the whole container and stays hidden until showSurface picks it.
    const QRectF frame(0, 0, container_->width(), container_->height());
    auto* surface = new play::LVPadlayoutView(frame, layout, controller_, container_);
    surface->hide();
    // The surface's constructor gives the layout this handle as its view, so the layout keeps the
    // surface alive; a null layout yields no surface.
    return surface->handle();
}

void MasterViewController::showSurface(const std::shared_ptr<LVPadlayoutSurface>& surface) {
    view();
    // A null or foreign handle maps to no widget, so every child of the container is hidden and
    // nothing is shown.
    play::LVPadlayoutView* shown = play::LVPadlayoutView::fromHandle(surface.get());
    for (QObject* child : container_->children()) {
        auto* other = qobject_cast<QWidget*>(child);
        if (other && other != shown) other->hide();
    }
    if (!shown) return;
    // A surface made elsewhere is moved into the container before it is raised and shown.
    if (shown->parentWidget() != container_) shown->setParent(container_);
    shown->raise();
    shown->show();
}

void MasterViewController::fillPadlayouts() {
    if (settingsView_) settingsView_->fillPadlayouts();
}

}  // namespace lv
