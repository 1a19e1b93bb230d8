/*
 * Turns Qt touch, mouse and native gesture events into InputPoint and InputZoom records, while
 * remembering which touch ids are down and whether a pinch is running, so that later events can be
 * completed or cancelled. read wraps readEvent and, when a clock is set, restamps only the entries
 * that this call appended. began fills down_ and lifted empties it. A cancel uses down_ to end
 * touches that the event may not list, and the mouse path uses it to tell a drag from a hover.
 * zooming_ lets pinches whose begin or end the window system skips still arrive as Began, Changed
 * and Ended.
 */
#include "platform/ui/TouchInput.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <algorithm>

#include "platform/ui/Gestures.h"

namespace lv::ui {

namespace {

// A touch id unique over devices: the device's number above the point's own id.
std::uint64_t touchId(const QInputDevice* device, int pointId) {
    // Only the low 31 bits of the device's systemId are kept, shifted into the upper half, and the
    // point id fills the lower 32 bits. So device 3 with point 7 gives (3 << 32) | 7, and sourceOf
    // gives 3 back. A null device maps to source 0.
    const std::uint64_t source = device ? static_cast<std::uint64_t>(device->systemId()) & 0x7fffffffu : 0;
    return (source << 32) | static_cast<std::uint32_t>(pointId);
}

std::uint64_t sourceOf(std::uint64_t id) {
    return id >> 32;
}

}  // namespace

void TouchInput::began(std::uint64_t id) {
    // A second Began for an id that is already down is ignored, so down_ holds each id only once.
    if (std::find(down_.begin(), down_.end(), id) == down_.end()) down_.push_back(id);
}

void TouchInput::lifted(std::uint64_t id) {
    down_.erase(std::remove(down_.begin(), down_.end(), id), down_.end());
}

bool TouchInput::read(const QEvent* event, std::vector<InputPoint>& points, std::vector<InputZoom>& zooms) {
    // Marks where this call's entries start, so the clock overrides only them and leaves entries
    // the caller already had untouched.
    const std::size_t firstPoint = points.size(), firstZoom = zooms.size();
    const bool known = readEvent(event, points, zooms);
    if (clock_) {
        const double now = clock_();
        for (std::size_t i = firstPoint; i < points.size(); ++i) points[i].timestamp = now;
        for (std::size_t i = firstZoom; i < zooms.size(); ++i) zooms[i].timestamp = now;
    }
    return known;
}

bool TouchInput::readEvent(const QEvent* event, std::vector<InputPoint>& points,
                           std::vector<InputZoom>& zooms) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            const auto* e = static_cast<const QTouchEvent*>(event);
            // Qt's timestamps are in milliseconds, so 1500 becomes 1.5 seconds.
            const double t = static_cast<double>(e->timestamp()) / 1000.0;
            for (const QEventPoint& p : e->points()) {
                InputPoint in;
                in.id = touchId(e->device(), p.id());
                in.position = p.position();
                in.timestamp = t;
                switch (p.state()) {
                    case QEventPoint::State::Pressed:
                        in.phase = InputPoint::Phase::Began;
                        began(in.id);
                        break;
                    case QEventPoint::State::Updated:
                        in.phase = InputPoint::Phase::Moved;
                        break;
                    case QEventPoint::State::Released:
                        in.phase = InputPoint::Phase::Ended;
                        lifted(in.id);
                        break;
                    default:
                        continue;  // stationary points carry nothing new
                }
                points.push_back(in);
            }
            return true;
        }
        case QEvent::TouchCancel: {
            const auto* e = static_cast<const QTouchEvent*>(event);
            const double t = static_cast<double>(e->timestamp()) / 1000.0;
            // Only the upper half of the id matters, so point id 0 is enough to get the device's
            // source number.
            const std::uint64_t source = sourceOf(touchId(e->device(), 0));
            // A copy, because lifted removes ids from down_ while this loop walks it.
            const std::vector<std::uint64_t> was = down_;
            for (std::uint64_t id : was) {
                if (id == kMouseTouchId || sourceOf(id) != source) continue;
                InputPoint in;
                in.phase = InputPoint::Phase::Cancelled;
                in.id = id;
                in.timestamp = t;
                for (const QEventPoint& p : e->points())
                    if (touchId(e->device(), p.id()) == id) in.position = p.position();
                lifted(id);
                points.push_back(in);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            const auto* e = static_cast<const QMouseEvent*>(event);
            // Still returns true: the event is of a known kind, it just adds nothing.
            if (e->source() != Qt::MouseEventNotSynthesized) return true;  // made up from a touch
            const bool down = std::find(down_.begin(), down_.end(), kMouseTouchId) != down_.end();
            InputPoint in;
            in.id = kMouseTouchId;
            in.position = e->position();
            in.timestamp = static_cast<double>(e->timestamp()) / 1000.0;
            if (event->type() == QEvent::MouseMove) {
                if (!down) return true;  // hovering is no touch
                in.phase = InputPoint::Phase::Moved;
            } else if (event->type() == QEvent::MouseButtonRelease) {
                // Releasing another button while the left one is still held does not end the
                // touch.
                if (!down || e->buttons() & Qt::LeftButton) return true;
                in.phase = InputPoint::Phase::Ended;
                lifted(kMouseTouchId);
            } else {
                // A double click also arrives here and counts as a fresh press.
                if (e->button() != Qt::LeftButton) return true;
                if (down) {
                    // A press whose release never came (a grab taken away): end the old touch first.
                    InputPoint lost = in;
                    lost.phase = InputPoint::Phase::Cancelled;
                    points.push_back(lost);
                }
                in.phase = InputPoint::Phase::Began;
                began(kMouseTouchId);
            }
            points.push_back(in);
            return true;
        }
        case QEvent::NativeGesture: {
            const auto* e = static_cast<const QNativeGestureEvent*>(event);
            InputZoom z;
            z.position = e->position();
            z.timestamp = static_cast<double>(e->timestamp()) / 1000.0;
            switch (e->gestureType()) {
                case Qt::BeginNativeGesture:
                    // A new begin during a pinch closes the old pinch first, so every Began is
                    // matched by an Ended.
                    if (zooming_) {
                        z.phase = InputZoom::Phase::Ended;
                        zooms.push_back(z);
                    }
                    zooming_ = true;
                    z.phase = InputZoom::Phase::Began;
                    break;
                case Qt::ZoomNativeGesture:
                    if (!zooming_) {
                        // Some window systems send no begin: the first step begins the pinch.
                        InputZoom begin = z;
                        begin.phase = InputZoom::Phase::Began;
                        zooms.push_back(begin);
                        zooming_ = true;
                    }
                    z.phase = InputZoom::Phase::Changed;
                    z.delta = e->value();
                    break;
                case Qt::EndNativeGesture:
                    // An end with no pinch running emits nothing.
                    if (!zooming_) return true;
                    zooming_ = false;
                    z.phase = InputZoom::Phase::Ended;
                    break;
                default:
                    return true;
            }
            zooms.push_back(z);
            return true;
        }
        default:
            // false tells the caller that this is not an input event of these kinds.
            return false;
    }
}

}  // namespace lv::ui
