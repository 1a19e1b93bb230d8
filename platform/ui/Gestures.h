#pragma once
// Gesture recognizers over single touches: tap, pan and pinch. Qt's own pan and pinch gestures need
// two touch points and know nothing of a mouse; these take one touch at a time from whatever input the
// screen has (a touch screen, a mouse acting as one touch, a touchpad's pinch), so one finger drags
// and a mouse can do what a finger does.
//
// A screen attaches recognizers to the things it shows and hands each touch to a
// GestureDispatcher together with the recognizers of the thing the touch landed on and of everything
// under it, the deepest first. The dispatcher gives a recognizer only the touches its should-receive
// hook lets through, and keeps recognizers apart: the first that recognizes makes every other one that
// shares a touch with it fail. A recognizer that has ended, failed or been cancelled takes no new
// touches until every touch it held has lifted; then it is possible again.
//
// Continuous recognizers (pan, pinch) report Began, then Changed for every change, then Ended or
// Cancelled; a tap reports Ended once, when it is recognized. Each report calls the action.
//
// Positions are in the coordinates of the screen that feeds the dispatcher; timestamps in seconds of
// any steady clock (the events' own timestamps), so tests give their own. Main thread only.

#include <QPointF>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class QGraphicsItem;

namespace lv::ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// One touch as the recognizers see it.
struct GestureTouch {
    std::uint64_t id = 0;
    QPointF position;
    double timestamp = 0;  // seconds
    // The item the touch landed on when it began (for the should-receive hook); null for none.
    QGraphicsItem* item = nullptr;
};

// The touch id a mouse uses: a mouse is one touch, pressed to released.
inline constexpr std::uint64_t kMouseTouchId = std::numeric_limits<std::uint64_t>::max();

class GestureDispatcher;

class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    using ShouldReceiveTouch = std::function<bool(const GestureRecognizer&, const GestureTouch&)>;

    GestureRecognizer() = default;
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void setAction(Action action) { action_ = std::move(action); }
    // Asked once per touch, when it begins; a touch refused is never seen by this recognizer.
    void setShouldReceiveTouch(ShouldReceiveTouch hook) { shouldReceive_ = std::move(hook); }
    // Whether the touches' own target is told that they were cancelled once this recognizes (on by
    // default, as for a pinch; a pan and a tap that must not disturb the target turn it off).
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }

    GestureState state() const { return state_; }
    // The mean position of the touches it holds (the last one's, once they have lifted).
    QPointF location() const { return location_; }
    int numberOfTouches() const { return static_cast<int>(touches_.size()); }
    // A value the screen attaches (the thing the recognizer serves).
    void* userData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    // Input from the dispatcher (or a test feeding touches itself).
    void touchBegan(const GestureTouch& touch);
    void touchMoved(const GestureTouch& touch);
    void touchEnded(const GestureTouch& touch);
    void touchCancelled(const GestureTouch& touch);
    bool wantsTouch(const GestureTouch& touch) const;
    bool holds(std::uint64_t id) const;
    // Makes a possible recognizer fail (another one recognized first).
    void fail();
    // Back to Possible with no touches.
    void reset();

    // A touchpad's pinch: begin, steps of relative zoom (0.1 = 10 % larger), end. Only a pinch
    // recognizer uses them.
    virtual void zoomBegan(QPointF /*at*/, double /*timestamp*/) {}
    virtual void zoomChanged(double /*delta*/, double /*timestamp*/) {}
    virtual void zoomEnded(double /*timestamp*/) {}

protected:
    // Touches held, with their last positions.
    const std::vector<GestureTouch>& touches() const { return touches_; }
    // Moves to state and calls the action for every state but Possible and Failed.
    void setState(GestureState state);
    bool active() const { return state_ == GestureState::Began || state_ == GestureState::Changed; }
    // Whether a touch beyond those held is taken (the default takes every touch).
    virtual bool accepts(const GestureTouch& /*touch*/) const { return true; }
    virtual void began(const GestureTouch& touch) = 0;
    virtual void moved(const GestureTouch& touch) = 0;
    virtual void ended(const GestureTouch& touch) = 0;
    virtual void cancelled(const GestureTouch& /*touch*/) {
        if (active())
            setState(GestureState::Cancelled);
        else if (state_ == GestureState::Possible)
            fail();
    }
    virtual void resetState() {}
    QPointF centroid() const;

private:
    friend class GestureDispatcher;
    // Takes a held touch's new position; false when the touch is not held.
    bool track(const GestureTouch& touch);
    void release(std::uint64_t id);

    GestureState state_ = GestureState::Possible;
    std::vector<GestureTouch> touches_;
    QPointF location_;
    Action action_;
    ShouldReceiveTouch shouldReceive_;
    bool cancelsTouches_ = true;
    void* userData_ = nullptr;
    GestureDispatcher* dispatcher_ = nullptr;
};

// One tap of one finger: the touch lifts without having moved more than kAllowableMovement points and
// without a second finger down on the recognizer.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10;

protected:
    void began(const GestureTouch& touch) override;
    void moved(const GestureTouch& touch) override;
    void ended(const GestureTouch& touch) override;

private:
    QPointF start_;
};

// A drag of one or more fingers. It begins once the touches have moved by more than the start
// threshold (so a tap does not drag); the translation counts from where the touches went down, so
// whatever follows the finger keeps its place under it. The velocity is that of the last 100 ms.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kDefaultThreshold = 10;
    static constexpr double kVelocityWindow = 0.1;  // seconds

    void setMinimumNumberOfTouches(int n) { minimum_ = n; }
    void setMaximumNumberOfTouches(int n) { maximum_ = n; }
    void setThreshold(double points) { threshold_ = points; }
    double threshold() const { return threshold_; }

    QPointF translation() const { return translation_; }
    // Points per second over the last kVelocityWindow seconds; zero when the touches held still.
    QPointF velocity() const { return velocity_; }

protected:
    bool accepts(const GestureTouch& touch) const override;
    void began(const GestureTouch& touch) override;
    void moved(const GestureTouch& touch) override;
    void ended(const GestureTouch& touch) override;
    void resetState() override;

private:
    struct Sample {
        double time;
        QPointF translation;
    };
    void follow(double timestamp);
    void sample(double timestamp);
    int minimum_ = 1;
    int maximum_ = std::numeric_limits<int>::max();
    double threshold_ = kDefaultThreshold;
    QPointF lastCentroid_;
    QPointF translation_;
    QPointF velocity_;
    std::vector<Sample> samples_;
};

// Two fingers moving apart or together, or a touchpad's pinch. The scale is the fingers' distance
// over their distance when the second went down; it begins once that distance has changed by more
// than kThreshold points.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kThreshold = 4;

    double scale() const { return scale_; }

    void zoomBegan(QPointF at, double timestamp) override;
    void zoomChanged(double delta, double timestamp) override;
    void zoomEnded(double timestamp) override;

protected:
    bool accepts(const GestureTouch& touch) const override;
    void began(const GestureTouch& touch) override;
    void moved(const GestureTouch& touch) override;
    void ended(const GestureTouch& touch) override;
    void resetState() override;

private:
    double spread() const;
    double startSpread_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
    bool zooming_ = false;
};

// Hands touches to the recognizers they landed on and keeps those recognizers apart.
class GestureDispatcher {
public:
    GestureDispatcher() = default;
    ~GestureDispatcher();
    GestureDispatcher(const GestureDispatcher&) = delete;
    GestureDispatcher& operator=(const GestureDispatcher&) = delete;

    // Told the touch id when a recognizer that cancels its touches' targets recognizes.
    void setOnCancelTouch(std::function<void(std::uint64_t)> callback) { onCancel_ = std::move(callback); }

    // A touch begins over chain (the recognizers of what it landed on, then of what lies under it).
    void touchBegan(const GestureTouch& touch, const std::vector<GestureRecognizer*>& chain);
    void touchMoved(const GestureTouch& touch);
    void touchEnded(const GestureTouch& touch);
    void touchCancelled(const GestureTouch& touch);
    // A touchpad pinch at a point over chain (at carries the point, the time and what lies there);
    // its steps and end go to the same recognizers.
    void zoomBegan(const GestureTouch& at, const std::vector<GestureRecognizer*>& chain);
    void zoomChanged(double delta, double timestamp);
    void zoomEnded(double timestamp);

    // Forgets a recognizer (it is being destroyed).
    void forget(GestureRecognizer* recognizer);
    // The touches down that the dispatcher knows.
    std::size_t touchCount() const { return touches_.size(); }

private:
    struct Held {
        std::uint64_t id;
        std::vector<GestureRecognizer*> recognizers;
    };
    friend class GestureRecognizer;
    Held* find(std::uint64_t id);
    void deliver(std::uint64_t id, const std::function<void(GestureRecognizer*)>& fn);
    void finish(std::uint64_t id);
    bool known(GestureRecognizer* r) const;
    // A recognizer has just recognized: the others that share a touch with it fail.
    void recognized(GestureRecognizer* winner);
    std::vector<Held> touches_;
    std::vector<GestureRecognizer*> zoom_;
    std::vector<std::uint64_t> cancelled_;  // touches whose target was told they are cancelled
    std::function<void(std::uint64_t)> onCancel_;
};

}  // namespace lv::ui
