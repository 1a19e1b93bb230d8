#pragma once
// Timed animations of the screens: a duration, a delay and a timing curve (linear, the three eases,
// or a spring), run frame by frame on a run loop's clock (RunLoop::now). The screens use the main
// run loop; tests pass a ManualRunLoop, so every frame of an animation can be looked at without
// sleeping, and a program driven by a ManualRunLoop animates on its time.
//
// The animation hands its step function the progress p: 0 before and at the start, 1 from the end
// on (exactly), and for a spring values above 1 (overshoot) or below 0 on the way. The caller
// interpolates its own values with p (lerp below), so one animation can move a frame, a scale and
// an alpha together.
//
// Threads: main thread only.

#include <QRectF>
#include <functional>

#include "platform/runloop/RunLoop.h"

namespace lv::ui {

// Where an animation's frames come from and what time it is.
struct AnimationClock {
    RunLoop* loop = nullptr;                // frames are scheduled here
    std::function<RunLoop::Seconds()> now;  // monotonic time

    // The main run loop and the steady clock.
    static AnimationClock program();
};

struct AnimationTiming {
    enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Spring };

    double duration = 0.0;  // seconds
    double delay = 0.0;     // seconds before it starts moving
    Curve curve = Curve::EaseInOut;
    // Spring only: the damping ratio (1 settles without overshoot, smaller values swing past the
    // target) and the initial velocity in units of the whole distance per second.
    double damping = 1.0;
    double velocity = 0.0;

    static AnimationTiming spring(double duration, double delay, double damping, double velocity);
    static AnimationTiming eased(Curve curve, double duration, double delay = 0.0);

    // The progress elapsed seconds after the animation was started.
    double progress(double elapsed) const;
    // When it ends, in seconds after the start (delay + duration).
    double end() const;
};

// The progress of a spring at u (0 to 1 of its duration), for the damping ratio and an initial
// velocity in units of the whole distance per duration. It has died down to within 0.001 of the
// target at u = 1.
double springCurve(double u, double damping, double velocityPerDuration);

class Animation {
public:
    using Step = std::function<void(double progress)>;
    // finished: true when the animation reached its end (also through finish()), false when it was
    // cancelled or replaced.
    using Done = std::function<void(bool finished)>;

    static constexpr double kFrameInterval = 1.0 / 60.0;

    // Frames are scheduled on loop and timed by its now().
    explicit Animation(RunLoop& loop = RunLoop::main());
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    // Stops a running animation without calling anything: its owner is going.
    ~Animation();

    // Starts: step(progress) now and on every frame, then done(true) after the last step (p = 1).
    // A running animation is cancelled first. A zero duration and delay end inside this call.
    void start(const AnimationTiming& timing, Step step, Done done = nullptr);
    // Jumps to the end: step(1), done(true). Nothing when it is not running.
    void finish();
    // Stops where it is: done(false). Nothing when it is not running.
    void cancel();
    bool running() const { return timer_ != 0; }

private:
    void frame();
    void end(bool finished);

    RunLoop& loop_;
    AnimationTiming timing_;
    Step step_;
    Done done_;
    RunLoop::Seconds started_{0};
    RunLoop::TimerId timer_ = 0;
};

// a + (b - a) * p, for the values the screens animate.
double lerp(double a, double b, double p);
QRectF lerp(const QRectF& a, const QRectF& b, double p);

}  // namespace lv::ui
