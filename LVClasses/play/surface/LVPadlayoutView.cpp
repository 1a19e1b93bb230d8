#include "LVClasses/play/surface/LVPadlayoutView.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>
#include <QThread>
#include <QTouchEvent>
#include <algorithm>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVViews.h"
#include "LVClasses/core/LVVoice.h"
#include "LVClasses/play/surface/LVPadView.h"
#include "LVClasses/play/surface/TouchSize.h"

namespace lv::play {

namespace {

// Touch keys of the single mouse and pen contacts; touch-screen points get keys made from their
// device and point id, which these never equal in practice.
constexpr std::uint64_t kMouseTouch = ~std::uint64_t{0};
constexpr std::uint64_t kPenTouch = ~std::uint64_t{0} - 1;

// The layout's hold on its surface: the surface lives while the layout (or anyone else) holds this.
class SurfaceHandle final : public lv::LVPadlayoutSurface {
public:
    explicit SurfaceHandle(play::LVPadlayoutView* view) : view_(view) {}
    ~SurfaceHandle() override {
        // Nothing to do once the application has been torn down.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // A worker may drop the last layout: the widget is torn down on its own thread, later, while
        // the main thread goes on using it until then.
        if (QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(
                app, [view = view_] { tearDown(view); }, Qt::QueuedConnection);
            return;
        }
        tearDown(view_);
    }
    void setHideNotenames(bool hide) override {
        if (view_) view_->setHideNotenames(hide);
    }
    void setShowShakerPadStatus(bool show) override {
        if (view_) view_->setShowShakerPadStatus(show);
    }
    play::LVPadlayoutView* widget() const { return view_.data(); }

private:
    // On the widget's thread. A layout let go in the slot in play lets go of its surface under the
    // player's fingers: those touches end now, as when a surface hides, so that their notes end and
    // their voices go back to the pool. After that the surface hands the play state nothing more.
    // Hidden at once; deleted from the event loop, so that a surface is never deleted inside one of
    // its own event handlers.
    static void tearDown(const QPointer<play::LVPadlayoutView>& view) {
        if (!view) return;
        view->cancelAllTouches();
        view->detach();
        view->hide();
        view->deleteLater();
    }

    QPointer<play::LVPadlayoutView> view_;
};

// Devices as the surface tells them apart: touch screens by their system id, the mouse and the pen
// each as one.
constexpr std::uint64_t kMouseSource = ~std::uint64_t{0};
constexpr std::uint64_t kPenSource = ~std::uint64_t{0} - 1;
std::uint64_t sourceOf(const QPointingDevice* device) {
    return static_cast<std::uint64_t>(device ? device->systemId() : 0);
}

std::uint64_t touchKey(const QPointingDevice* device, int id) {
    const auto dev = static_cast<std::uint64_t>(device ? device->systemId() : 0);
    return (dev * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint32_t>(id);
}

Point toPoint(QPointF p) {
    return {p.x(), p.y()};
}

double seconds(quint64 milliseconds) {
    return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace

LVPadlayoutView::LVPadlayoutView(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame.toRect());
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    active_.reserve(32);
}

LVPadlayoutView::LVPadlayoutView(const QRectF& frame, const std::shared_ptr<LVPadlayout>& layout,
                                 QWidget* parent)
    : LVPadlayoutView(frame, layout, LVController::sharedController(), parent) {}

LVPadlayoutView::LVPadlayoutView(const QRectF& frame, const std::shared_ptr<LVPadlayout>& layout,
                                 LVController& controller, QWidget* parent)
    : LVPadlayoutView(frame, parent) {
    padlayout_ = layout;
    controller_ = &controller;
    play_ = &controller.playController();
    if (!layout) return;
    for (const auto& pad : *layout->pads()) {
        if (!pad) continue;
        auto* view = new LVPadView(pad, this);
        view->setCenter(QPointF(pad->center().x, pad->center().y));
        view->show();  // each new child lies above the ones before it
        padViews_.push_back(view);
    }
    auto handle = std::make_shared<SurfaceHandle>(this);
    handle_ = handle;
    layout->setView(handle);
}

LVPadlayoutView::~LVPadlayoutView() = default;

LVPadlayoutView* LVPadlayoutView::fromHandle(const lv::LVPadlayoutSurface* handle) {
    auto* h = dynamic_cast<const SurfaceHandle*>(handle);
    return h ? h->widget() : nullptr;
}

void LVPadlayoutView::setHideNotenames(bool hide) {
    for (LVPadView* view : padViews_) view->setHideNotename(hide);
    hideNotenames_ = hide;
}

void LVPadlayoutView::setShowShakerPadStatus(bool show) {
    for (LVPadView* view : padViews_) view->setShowShakerStatus(show);
    showShakerPadStatus_ = show;
}

std::shared_ptr<LVPad> LVPadlayoutView::getPadForTouch(Point location) const {
    auto layout = padlayout_.lock();
    if (!layout) return nullptr;
    std::shared_ptr<LVPad> nearest;
    float best = 10000.0f;
    for (const auto& pad : *layout->pads()) {
        if (!pad) continue;
        const float d = LVVoice::distanceBetweenPoints(location, pad->center());
        if (d < best) {
            best = d;
            nearest = pad;
        }
    }
    return nearest;
}

// ---- touches ---------------------------------------------------------------------------------------------

LVPadlayoutView::Active* LVPadlayoutView::find(std::uint64_t touch) {
    for (auto& a : active_)
        if (a.touch == touch) return &a;
    return nullptr;
}

void LVPadlayoutView::remember(std::uint64_t touch, Point location, double timestamp, double contactSize,
                               bool ended) {
    for (std::size_t i = 0; i < active_.size(); ++i) {
        if (active_[i].touch != touch) continue;
        if (ended) {
            active_[i] = active_.back();
            active_.pop_back();
        } else {
            active_[i] = {touch, location, timestamp, contactSize, active_[i].source};
        }
        return;
    }
    if (!ended) active_.push_back({touch, location, timestamp, contactSize, source_});
}

void LVPadlayoutView::cancelStale(std::uint64_t source, std::uint64_t except) {
    for (std::size_t i = active_.size(); i-- > 0;) {
        if (i >= active_.size()) continue;  // cancelling may have shortened the list
        const Active a = active_[i];
        if (a.source != source || a.touch == except) continue;
        onTouch(a.touch, Cancelled, a.last, a.last, a.timestamp, a.contactSize, std::nullopt);
    }
}

void LVPadlayoutView::onTouch(std::uint64_t touch, int phase, Point location, Point prevLocation,
                              double timestamp, double contactSize, std::optional<double> force,
                              double maximumForce) {
    if (!play_) return;  // a surface without a layout plays nothing
    const bool ended = phase != Began && phase != Moved && phase != Stationary;
    remember(touch, location, timestamp, contactSize, ended);
    if (phase == Began && play_->setShakerPadsMode()) {
        selectShakerPad(location);
        return;
    }
    const TouchMeasure m = measureTouch(contactSize, force, maximumForce, controller_->SizeScaleFactor());
    const int voicePhase = phase == Began ? 1 : (phase == Moved || phase == Stationary) ? 2 : 0;
    static const PadList kNoPads;
    auto layout = padlayout_.lock();
    const std::shared_ptr<PadList> pads = layout ? layout->pads() : nullptr;
    play_->dispatchTouch(touch, voicePhase, location, prevLocation, timestamp, m.size, m.force,
                         pads ? *pads : kNoPads);
}

void LVPadlayoutView::selectShakerPad(Point location) {
    auto pad = getPadForTouch(location);
    if (!pad) return;
    if (pad->shakerMode() || play_->padsWithShakerMode() + 1 <= controller_->numberOfVoices()) {
        if (LVPadView* view = LVPadView::fromHandle(pad->view().get()))
            view->toggleShakerMode();
        else
            pad->setShakerMode(!pad->shakerMode());  // a pad shown nowhere still changes
    }
}

void LVPadlayoutView::detach() {
    active_.clear();
    play_ = nullptr;
    controller_ = nullptr;
}

void LVPadlayoutView::cancelAllTouches() {
    while (!active_.empty()) {
        const Active a = active_.back();
        onTouch(a.touch, Cancelled, a.last, a.last, a.timestamp, a.contactSize, std::nullopt);
    }
}

bool LVPadlayoutView::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            touchEvent(static_cast<QTouchEvent*>(e));
            e->accept();
            return true;
        case QEvent::TouchCancel:
            cancelAllTouches();
            e->accept();
            return true;
        default:
            return QWidget::event(e);
    }
}

void LVPadlayoutView::touchEvent(QTouchEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    const bool hasArea = device && device->capabilities().testFlag(QInputDevice::Capability::Area);
    const bool hasPressure = device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    const double dpi = screen() ? screen()->physicalDotsPerInch() : 0.0;
    const double middle = middleContactSize(controller_ ? controller_->SizeScaleFactor() : 1.0f);
    const double t = seconds(event->timestamp());
    source_ = sourceOf(device);
    if (event->type() == QEvent::TouchBegin) cancelStale(source_);
    for (const QEventPoint& p : event->points()) {
        int phase;
        switch (p.state()) {
            case QEventPoint::Pressed:
                phase = Began;
                break;
            case QEventPoint::Updated:
                phase = Moved;
                break;
            case QEventPoint::Stationary:
                continue;  // not among the touches that changed
            default:
                phase = Ended;
                break;
        }
        const QSizeF d = hasArea ? p.ellipseDiameters() : QSizeF();
        double c = contactSizeFromDiameter(std::max(d.width(), d.height()), dpi);
        if (c <= 0) c = middle;
        std::optional<double> force;
        if (hasPressure) force = p.pressure();
        const Point location = toPoint(p.position());
        const Point previous = phase == Began ? location : toPoint(p.lastPosition());
        onTouch(touchKey(device, p.id()), phase, location, previous, t, c, force, 1.0);
    }
}

void LVPadlayoutView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->deviceType() != QInputDevice::DeviceType::Mouse) return;
    source_ = kMouseSource;
    if (find(kMouseTouch)) {
        if (event->buttons() != event->button()) return;  // another button of the same press
        cancelStale(kMouseSource);                        // the last release never came
    }
    const Point l = toPoint(event->position());
    const double c = middleContactSize(controller_ ? controller_->SizeScaleFactor() : 1.0f);
    onTouch(kMouseTouch, Began, l, l, seconds(event->timestamp()), c, std::nullopt);
}

void LVPadlayoutView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    Active* a = find(kMouseTouch);
    if (!a || event->deviceType() != QInputDevice::DeviceType::Mouse) return;
    const Point prev = a->last;
    onTouch(kMouseTouch, Moved, toPoint(event->position()), prev, seconds(event->timestamp()), a->contactSize,
            std::nullopt);
}

void LVPadlayoutView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    Active* a = find(kMouseTouch);
    if (!a || event->deviceType() != QInputDevice::DeviceType::Mouse || event->buttons() != Qt::NoButton)
        return;
    const Point prev = a->last;
    onTouch(kMouseTouch, Ended, toPoint(event->position()), prev, seconds(event->timestamp()), a->contactSize,
            std::nullopt);
}

void LVPadlayoutView::tabletEvent(QTabletEvent* event) {
    event->accept();  // no mouse events made from it
    const QPointingDevice* device = event->pointingDevice();
    const bool hasPressure = device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    std::optional<double> force;
    if (hasPressure) force = event->pressure();
    const Point l = toPoint(event->position());
    const double t = seconds(event->timestamp());
    source_ = kPenSource;
    Active* a = find(kPenTouch);
    switch (event->type()) {
        case QEvent::TabletPress: {
            if (a) cancelStale(kPenSource);  // the last release never came
            const double c = middleContactSize(controller_ ? controller_->SizeScaleFactor() : 1.0f);
            onTouch(kPenTouch, Began, l, l, t, c, force, 1.0);
            break;
        }
        case QEvent::TabletMove:
            if (a) {
                const Point prev = a->last;
                onTouch(kPenTouch, Moved, l, prev, t, a->contactSize, force, 1.0);
            }
            break;
        case QEvent::TabletRelease:
            if (a) {
                const Point prev = a->last;
                onTouch(kPenTouch, Ended, l, prev, t, a->contactSize, force, 1.0);
            }
            break;
        default:
            break;
    }
}

void LVPadlayoutView::hideEvent(QHideEvent* event) {
    // A surface that leaves the screen mid-gesture never hears those touches end.
    cancelAllTouches();
    QWidget::hideEvent(event);
}

}  // namespace lv::play
