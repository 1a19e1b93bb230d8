/*
 * Recognizes taps, pans and pinches from single touches. The base recognizer keeps the held
 * touches, their centroid and the state, and hands each begin, move, end or cancel to a subclass's
 * hooks. The dispatcher keeps, per touch id, the recognizers chosen when the touch began, and
 * feeds them in chain order. When a recognizer first leaves Possible for Began or Ended, setState
 * tells the dispatcher, which fails every other recognizer sharing a touch or the zoom with it. A
 * touch must begin before its moves and end reach any recognizer.
 */
#include "platform/ui/Gestures.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace lv::ui {

namespace {

// In these states a recognizer takes no new touches, and it returns to Possible once its last
// touch lifts.
bool terminal(GestureState s) {
    return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// ---- GestureRecognizer ------------------------------------------------------------------------------

GestureRecognizer::~GestureRecognizer() {
    if (dispatcher_) dispatcher_->forget(this);
}

bool GestureRecognizer::wantsTouch(const GestureTouch& touch) const {
    // The should-receive hook is asked last, only for a touch the recognizer would otherwise take.
    if (terminal(state_) || holds(touch.id) || !accepts(touch)) return false;
    return !shouldReceive_ || shouldReceive_(*this, touch);
}

bool GestureRecognizer::holds(std::uint64_t id) const {
    return std::any_of(touches_.begin(), touches_.end(), [id](const GestureTouch& t) { return t.id == id; });
}

QPointF GestureRecognizer::centroid() const {
    // With no touches held, the location stays where the last touch left it.
    if (touches_.empty()) return location_;
    QPointF sum;
    for (const GestureTouch& t : touches_) sum += t.position;
    return sum / static_cast<double>(touches_.size());
}

void GestureRecognizer::touchBegan(const GestureTouch& touch) {
    if (terminal(state_) || holds(touch.id) || !accepts(touch)) return;
    touches_.push_back(touch);
    // The centroid is updated before began(), so a subclass sees it with the new touch included.
    location_ = centroid();
    began(touch);
}

bool GestureRecognizer::track(const GestureTouch& touch) {
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const GestureTouch& t) { return t.id == touch.id; });
    if (it == touches_.end()) return false;
    it->position = touch.position;
    it->timestamp = touch.timestamp;
    location_ = centroid();
    return true;
}

void GestureRecognizer::touchMoved(const GestureTouch& touch) {
    if (!track(touch)) return;
    // After ending, failing or cancelling, moves still update positions, but the subclass is not
    // told.
    if (state_ == GestureState::Possible || active()) moved(touch);
}

void GestureRecognizer::touchEnded(const GestureTouch& touch) {
    if (!track(touch)) return;
    if (state_ == GestureState::Possible || active()) ended(touch);
    // Released only after ended(), so ended() still counts the lifting touch; Pan's
    // remaining-finger check relies on this.
    release(touch.id);
}

void GestureRecognizer::touchCancelled(const GestureTouch& touch) {
    // Cancellation does not take the touch's last position: holds(), not track(), is used.
    if (!holds(touch.id)) return;
    if (state_ == GestureState::Possible || active()) cancelled(touch);
    release(touch.id);
}

void GestureRecognizer::release(std::uint64_t id) {
    touches_.erase(
        std::remove_if(touches_.begin(), touches_.end(), [id](const GestureTouch& t) { return t.id == id; }),
        touches_.end());
    if (!touches_.empty()) location_ = centroid();
    // A recognizer that is still Possible keeps its state, while a terminal one resets here. For
    // example, a tap goes Ended, then Possible once its finger is released.
    if (touches_.empty() && terminal(state_)) reset();
}

void GestureRecognizer::fail() {
    // Only a Possible recognizer fails, so an active pan or pinch survives another's recognition.
    if (state_ != GestureState::Possible) return;
    state_ = GestureState::Failed;
    // While touches remain down, Failed stays until release() lifts the last one.
    if (touches_.empty()) reset();
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    touches_.clear();
    resetState();
}

void GestureRecognizer::setState(GestureState state) {
    const GestureState before = state_;
    state_ = state;
    // Only the step out of Possible reaches the dispatcher. The other recognizers are therefore
    // already failed when the action below runs.
    if (before == GestureState::Possible && (state == GestureState::Began || state == GestureState::Ended) &&
        dispatcher_) {
        dispatcher_->recognized(this);
    }
    if (state != GestureState::Possible && state != GestureState::Failed && action_) action_(*this);
}

// ---- Tap ----------------------------------------------------------------------------------------------

void TapGestureRecognizer::began(const GestureTouch& touch) {
    // The new touch is already counted, so a second finger fails the tap.
    if (numberOfTouches() > 1) {
        fail();
        return;
    }
    start_ = touch.position;
}

void TapGestureRecognizer::moved(const GestureTouch& touch) {
    // Distance is measured from the first position. For example, a move from (0,0) to (8,7) is
    // about 10.6 points, which exceeds 10 and fails.
    if (QLineF(start_, touch.position).length() > kAllowableMovement) fail();
}

void TapGestureRecognizer::ended(const GestureTouch& touch) {
    // The lift position is checked too, so a finger that slid away before lifting gives no tap.
    moved(touch);
    if (state() == GestureState::Possible) setState(GestureState::Ended);
}

// ---- Pan ----------------------------------------------------------------------------------------------

bool PanGestureRecognizer::accepts(const GestureTouch&) const {
    // The count excludes the touch being offered, so a maximum of 2 takes a first and a second
    // finger but refuses a third.
    return numberOfTouches() < maximum_;
}

void PanGestureRecognizer::began(const GestureTouch& touch) {
    if (numberOfTouches() == 1 && state() == GestureState::Possible) {
        translation_ = {};
        velocity_ = {};
        samples_.clear();
    }
    // A finger joining keeps the translation where it was: only later movement counts.
    lastCentroid_ = centroid();
    // Adds a sample at the unchanged translation, so a finger joining does not add speed.
    sample(touch.timestamp);
}

void PanGestureRecognizer::follow(double timestamp) {
    const QPointF c = centroid();
    // Translation sums the centroid's steps. For example, a move from (10,10) to (13,14) adds
    // (3,4).
    translation_ += c - lastCentroid_;
    lastCentroid_ = c;
    sample(timestamp);
}

void PanGestureRecognizer::sample(double timestamp) {
    samples_.push_back({timestamp, translation_});
    // Samples older than the window are dropped. For example, at time 0.20 the cutoff is 0.10, so
    // samples at 0.05 go and those at 0.12 and 0.20 stay. If these hold translations (0,0) and
    // (20,0), the velocity is (20,0)/0.08 = (250,0) points per second.
    const double from = timestamp - kVelocityWindow;
    auto firstKept =
        std::find_if(samples_.begin(), samples_.end(), [from](const Sample& s) { return s.time >= from; });
    if (firstKept == samples_.end()) firstKept = samples_.end() - 1;
    samples_.erase(samples_.begin(), firstKept);
    const Sample& oldest = samples_.front();
    const Sample& newest = samples_.back();
    if (samples_.size() == 1) {
        velocity_ = {};  // nothing moved within the window: the touches held still
    } else if (newest.time > oldest.time) {
        velocity_ = (newest.translation - oldest.translation) / (newest.time - oldest.time);
    }
}

void PanGestureRecognizer::moved(const GestureTouch& touch) {
    follow(touch.timestamp);
    if (state() == GestureState::Possible) {
        // The threshold is compared strictly against the total translation's length. With a
        // threshold of 10, (6,8) does not begin, but (6,9) does.
        if (numberOfTouches() >= minimum_ && QLineF(QPointF(), translation_).length() > threshold_)
            setState(GestureState::Began);
    } else {
        // Each move after Began reports Changed.
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::ended(const GestureTouch& touch) {
    follow(touch.timestamp);
    // The lifting touch is still counted. With a minimum of 1 and two fingers down, 2 - 1 = 1, so
    // the pan carries on.
    if (numberOfTouches() - 1 >= minimum_) {
        // Enough fingers stay: carry on from the others' centre.
        QPointF sum;
        for (const GestureTouch& t : touches())
            if (t.id != touch.id) sum += t.position;
        // Re-centres on the fingers that stay, so the centroid's jump when one leaves is not
        // counted as translation.
        lastCentroid_ = sum / static_cast<double>(numberOfTouches() - 1);
        return;
    }
    // If the last finger lifts before the threshold is passed, the pan fails rather than ending.
    if (state() == GestureState::Possible)
        fail();
    else
        setState(GestureState::Ended);
}

void PanGestureRecognizer::resetState() {
    translation_ = {};
    velocity_ = {};
    samples_.clear();
}

// ---- Pinch --------------------------------------------------------------------------------------------

bool PinchGestureRecognizer::accepts(const GestureTouch&) const {
    // Takes at most two fingers, and none while a touchpad zoom runs.
    return numberOfTouches() < 2 && !zooming_;
}

double PinchGestureRecognizer::spread() const {
    if (numberOfTouches() < 2) return 0;
    return QLineF(touches()[0].position, touches()[1].position).length();
}

void PinchGestureRecognizer::began(const GestureTouch&) {
    if (numberOfTouches() == 2) {
        // The scale continues from its current value once the second finger is down.
        startSpread_ = spread();
        baseScale_ = scale_;
    }
}

void PinchGestureRecognizer::moved(const GestureTouch&) {
    if (numberOfTouches() < 2) return;
    const double d = spread();
    if (startSpread_ < 1e-6) {
        startSpread_ = d;  // two fingers on one spot: measure from where they part
        return;
    }
    if (state() == GestureState::Possible) {
        // For example, with a starting spread of 100, a spread of 103 is ignored, while 105 gives
        // a scale of 1.05 and Began.
        if (std::fabs(d - startSpread_) <= kThreshold) return;
        scale_ = baseScale_ * d / startSpread_;
        setState(GestureState::Began);
    } else {
        scale_ = baseScale_ * d / startSpread_;
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::ended(const GestureTouch&) {
    // The first finger to lift ends the pinch. The state is then terminal until every finger has
    // lifted.
    if (state() == GestureState::Possible)
        fail();
    else
        setState(GestureState::Ended);
}

void PinchGestureRecognizer::zoomBegan(QPointF, double) {
    // A touchpad zoom starts only on an idle recognizer with no fingers down.
    if (state() != GestureState::Possible || numberOfTouches() > 0) return;
    zooming_ = true;
    scale_ = 1;
    baseScale_ = 1;
}

void PinchGestureRecognizer::zoomChanged(double delta, double) {
    if (!zooming_ || !std::isfinite(delta)) return;
    // Steps compound: from 1, two steps of 0.1 give 1.1 and then 1.21. A delta below -1 would go
    // negative, so the scale is held at 0.
    scale_ *= 1.0 + delta;
    if (scale_ < 0) scale_ = 0;
    // The first step reports Began, which makes the dispatcher fail the others; later steps report
    // Changed.
    setState(state() == GestureState::Possible ? GestureState::Began : GestureState::Changed);
}

void PinchGestureRecognizer::zoomEnded(double) {
    if (!zooming_) return;
    if (active()) setState(GestureState::Ended);
    zooming_ = false;
    // Returns to Possible from any state, because a zoom holds no touches that could trigger the
    // reset.
    reset();
}

void PinchGestureRecognizer::resetState() {
    scale_ = 1;
    baseScale_ = 1;
    startSpread_ = 0;
}

// ---- GestureDispatcher ----------------------------------------------------------------------------------

GestureDispatcher::~GestureDispatcher() {
    // Clears each recognizer's pointer, so a recognizer destroyed later does not call forget() on
    // a gone dispatcher.
    for (Held& h : touches_)
        for (GestureRecognizer* r : h.recognizers) r->dispatcher_ = nullptr;
    for (GestureRecognizer* r : zoom_) r->dispatcher_ = nullptr;
}

GestureDispatcher::Held* GestureDispatcher::find(std::uint64_t id) {
    for (Held& h : touches_)
        if (h.id == id) return &h;
    return nullptr;
}

void GestureDispatcher::touchBegan(const GestureTouch& touch, const std::vector<GestureRecognizer*>& chain) {
    // A begin for an id already held is taken as a lost end, so the old recognizers are cancelled
    // first.
    if (find(touch.id)) touchCancelled(touch);  // a touch whose end was lost
    Held held{touch.id, {}};
    for (GestureRecognizer* r : chain) {
        if (r && r->wantsTouch(touch)) {
            // The pointer lets setState report recognition and lets the recognizer's destructor
            // call forget().
            r->dispatcher_ = this;
            held.recognizers.push_back(r);
        }
    }
    touches_.push_back(held);
    // Recognizers get the touch in chain order, the deepest first.
    deliver(touch.id, [&](GestureRecognizer* r) { r->touchBegan(touch); });
}

void GestureDispatcher::touchMoved(const GestureTouch& touch) {
    deliver(touch.id, [&](GestureRecognizer* r) { r->touchMoved(touch); });
}

void GestureDispatcher::touchEnded(const GestureTouch& touch) {
    deliver(touch.id, [&](GestureRecognizer* r) { r->touchEnded(touch); });
    finish(touch.id);
}

void GestureDispatcher::touchCancelled(const GestureTouch& touch) {
    deliver(touch.id, [&](GestureRecognizer* r) { r->touchCancelled(touch); });
    finish(touch.id);
}

void GestureDispatcher::deliver(std::uint64_t id, const std::function<void(GestureRecognizer*)>& fn) {
    Held* held = find(id);
    if (!held) return;
    // An action may end or destroy other recognizers: each is looked up again before its turn.
    const std::vector<GestureRecognizer*> chain = held->recognizers;
    for (GestureRecognizer* r : chain) {
        held = find(id);
        if (!held || !contains(held->recognizers, r)) continue;
        fn(r);
    }
}

void GestureDispatcher::finish(std::uint64_t id) {
    auto it = std::find_if(touches_.begin(), touches_.end(), [id](const Held& h) { return h.id == id; });
    if (it == touches_.end()) return;
    const std::vector<GestureRecognizer*> was = it->recognizers;
    touches_.erase(it);
    // Dropping the id lets a later touch with the same id be cancelled again.
    cancelled_.erase(std::remove(cancelled_.begin(), cancelled_.end(), id), cancelled_.end());
    for (GestureRecognizer* r : was)
        if (!known(r)) r->dispatcher_ = nullptr;
}

bool GestureDispatcher::known(GestureRecognizer* r) const {
    if (contains(zoom_, r)) return true;
    return std::any_of(touches_.begin(), touches_.end(),
                       [r](const Held& h) { return contains(h.recognizers, r); });
}

void GestureDispatcher::recognized(GestureRecognizer* winner) {
    // Every other recognizer that shares a touch with the winner and has not recognized fails.
    for (Held& h : touches_) {
        if (!contains(h.recognizers, winner)) continue;
        for (GestureRecognizer* other : h.recognizers)
            if (other != winner) other->fail();
    }
    if (contains(zoom_, winner))
        for (GestureRecognizer* other : zoom_)
            if (other != winner) other->fail();
    if (!winner->cancelsTouchesInView() || !onCancel_) return;
    std::vector<std::uint64_t> ids;
    for (const Held& h : touches_)
        if (contains(h.recognizers, winner) && !contains(cancelled_, h.id)) ids.push_back(h.id);
    for (std::uint64_t id : ids) {
        cancelled_.push_back(id);
        onCancel_(id);
    }
}

void GestureDispatcher::zoomBegan(const GestureTouch& at, const std::vector<GestureRecognizer*>& chain) {
    // A new zoom first ends any zoom still running.
    zoomEnded(at.timestamp);
    for (GestureRecognizer* r : chain) {
        // Unlike touches, a zoom checks only for Possible and the hook; accepts() is not asked.
        if (r && r->state() == GestureState::Possible && (!r->shouldReceive_ || r->shouldReceive_(*r, at))) {
            r->dispatcher_ = this;
            zoom_.push_back(r);
        }
    }
    // Works from a copy, with each recognizer checked again, because zoomBegan may lead to
    // forget() changing zoom_.
    const std::vector<GestureRecognizer*> chainNow = zoom_;
    for (GestureRecognizer* r : chainNow)
        if (contains(zoom_, r)) r->zoomBegan(at.position, at.timestamp);
}

void GestureDispatcher::zoomChanged(double delta, double timestamp) {
    const std::vector<GestureRecognizer*> chain = zoom_;
    for (GestureRecognizer* r : chain)
        if (contains(zoom_, r)) r->zoomChanged(delta, timestamp);
}

void GestureDispatcher::zoomEnded(double timestamp) {
    // zoom_ is emptied before any zoomEnded call, so known() looks only at touches, and a zoom
    // begun from inside an action starts empty.
    const std::vector<GestureRecognizer*> chain = std::move(zoom_);
    zoom_.clear();
    for (GestureRecognizer* r : chain) {
        r->zoomEnded(timestamp);
        if (!known(r)) r->dispatcher_ = nullptr;
    }
}

void GestureDispatcher::forget(GestureRecognizer* recognizer) {
    // Removes the recognizer from every touch and from the zoom, so nothing calls it after it is
    // destroyed.
    for (Held& h : touches_)
        h.recognizers.erase(std::remove(h.recognizers.begin(), h.recognizers.end(), recognizer),
                            h.recognizers.end());
    zoom_.erase(std::remove(zoom_.begin(), zoom_.end(), recognizer), zoom_.end());
    recognizer->dispatcher_ = nullptr;
}

}  // namespace lv::ui
