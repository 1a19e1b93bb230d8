#include "platform/ui/Animation.h"

#include <QEasingCurve>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace lv::ui {

namespace {

// How close to its target a spring has come at the end of its duration; the last frame then sets
// the target exactly, a jump nobody sees.
constexpr double kSettled = 0.001;
// A spring needs some damping to come to rest within its duration at all.
constexpr double kMinDamping = 0.05;

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

const QEasingCurve& easing(AnimationTiming::Curve curve) {
    // The usual cubic curves: ease in (0.42, 0, 1, 1), ease out (0, 0, 0.58, 1), both (0.42, 0, 0.58, 1).
    static const auto make = [](QPointF c1, QPointF c2) {
        QEasingCurve e(QEasingCurve::BezierSpline);
        e.addCubicBezierSegment(c1, c2, QPointF(1, 1));
        return e;
    };
    static const QEasingCurve in = make({0.42, 0}, {1, 1});
    static const QEasingCurve out = make({0, 0}, {0.58, 1});
    static const QEasingCurve both = make({0.42, 0}, {0.58, 1});
    static const QEasingCurve linear(QEasingCurve::Linear);
    switch (curve) {
        case AnimationTiming::Curve::EaseIn:
            return in;
        case AnimationTiming::Curve::EaseOut:
            return out;
        case AnimationTiming::Curve::EaseInOut:
            return both;
        default:
            return linear;
    }
}

}  // namespace

AnimationTiming AnimationTiming::spring(double duration, double delay, double damping, double velocity) {
    AnimationTiming t;
    t.duration = duration;
    t.delay = delay;
    t.curve = Curve::Spring;
    t.damping = damping;
    t.velocity = velocity;
    return t;
}

AnimationTiming AnimationTiming::eased(Curve curve, double duration, double delay) {
    AnimationTiming t;
    t.duration = duration;
    t.delay = delay;
    t.curve = curve;
    return t;
}

double AnimationTiming::end() const {
    return std::max(0.0, finiteOr(delay, 0.0)) + std::max(0.0, finiteOr(duration, 0.0));
}

double AnimationTiming::progress(double elapsed) const {
    const double wait = std::max(0.0, finiteOr(delay, 0.0));
    const double length = std::max(0.0, finiteOr(duration, 0.0));
    if (elapsed >= wait + length) return 1.0;
    if (!(elapsed > wait)) return 0.0;
    const double u = (elapsed - wait) / length;
    if (curve == Curve::Spring) return springCurve(u, damping, finiteOr(velocity, 0.0) * length);
    return easing(curve).valueForProgress(u);
}

double springCurve(double u, double damping, double v) {
    if (u <= 0.0) return 0.0;
    if (u >= 1.0) return 1.0;
    // x is the distance still to go (1 at the start), a damped oscillator x'' + 2 z w x' + w^2 x = 0
    // with x(0) = 1 and x'(0) = -v. Its stiffness w is the least (in steps of 5 %) for which the
    // swing's bound has come down to kSettled at u = 1.
    const double z = std::max(kMinDamping, finiteOr(damping, 1.0));
    const double dx0 = -v;
    double w = -std::log(kSettled) / (z < 1.0 ? z : z - std::sqrt(z * z - 1.0));
    // The motion as x(u) = e^(-a u) (c cos(b u) + d sin(b u)) below z = 1, else c e^(r1 u) + d e^(r2 u)
    // (z > 1) or (c + d u) e^(-w u) (z = 1).
    struct Motion {
        double c, d, a, b;
    };
    const auto motion = [&](double stiffness) {
        if (z < 1.0) {
            const double wd = stiffness * std::sqrt(1.0 - z * z);
            return Motion{1.0, (dx0 + z * stiffness) / wd, z * stiffness, wd};
        }
        if (z == 1.0) return Motion{1.0, dx0 + stiffness, stiffness, 0.0};
        const double root = std::sqrt(z * z - 1.0);
        const double r1 = -stiffness * (z - root), r2 = -stiffness * (z + root);
        const double d = (dx0 - r1) / (r2 - r1);
        return Motion{1.0 - d, d, r1, r2};
    };
    const auto bound = [&](const Motion& m) {
        if (z < 1.0) return std::hypot(m.c, m.d) * std::exp(-m.a);
        if (z == 1.0) return std::abs(m.c + m.d) * std::exp(-m.a);
        return std::abs(m.c) * std::exp(m.a) + std::abs(m.d) * std::exp(m.b);
    };
    Motion m = motion(w);
    for (int i = 0; i < 100 && bound(m) > kSettled; ++i) m = motion(w *= 1.05);
    double x = 0.0;
    if (z < 1.0) {
        x = std::exp(-m.a * u) * (m.c * std::cos(m.b * u) + m.d * std::sin(m.b * u));
    } else if (z == 1.0) {
        x = (m.c + m.d * u) * std::exp(-m.a * u);
    } else {
        x = m.c * std::exp(m.a * u) + m.d * std::exp(m.b * u);
    }
    return 1.0 - x;
}

Animation::Animation(RunLoop& loop) : loop_(loop) {}

Animation::~Animation() {
    if (timer_ != 0) loop_.cancel(timer_);
}

void Animation::start(const AnimationTiming& timing, Step step, Done done) {
    cancel();
    timing_ = timing;
    step_ = std::move(step);
    done_ = std::move(done);
    started_ = loop_.now();
    if (timing_.end() <= 0.0) {
        if (step_) step_(1.0);
        end(true);
        return;
    }
    if (step_) step_(timing_.progress(0.0));
    timer_ = loop_.repeat(RunLoop::Seconds(kFrameInterval), [this] { frame(); });
}

void Animation::frame() {
    const double elapsed = (loop_.now() - started_).count();
    if (elapsed >= timing_.end()) {
        finish();
        return;
    }
    if (step_) step_(timing_.progress(elapsed));
}

void Animation::finish() {
    if (timer_ == 0) return;
    if (step_) step_(1.0);
    end(true);
}

void Animation::cancel() {
    if (timer_ == 0) return;
    end(false);
}

void Animation::end(bool finished) {
    if (timer_ != 0) loop_.cancel(timer_);
    timer_ = 0;
    // Cleared before the call: done may start this animation again.
    Done done = std::move(done_);
    done_ = nullptr;
    step_ = nullptr;
    if (done) done(finished);
}

double lerp(double a, double b, double p) {
    return a + (b - a) * p;
}

QRectF lerp(const QRectF& a, const QRectF& b, double p) {
    return {lerp(a.x(), b.x(), p), lerp(a.y(), b.y(), p), lerp(a.width(), b.width(), p),
            lerp(a.height(), b.height(), p)};
}

}  // namespace lv::ui
