#pragma once
// One running transition of a widget of the kit (fade, slide, scroll). Used inside the kit only.
//
// A transition runs step(t) for t from 0 to 1 over the kit's transition duration (Look.h), then
// done(). Not animated, or with a zero duration, both run before start() returns, which is how tests
// see every end state at once. Starting a new transition first completes the running one, so a tap
// during an animation never leaves a widget half way.

#include <QPointer>
#include <QVariantAnimation>
#include <functional>

namespace lv::ui {

class Transition {
public:
    using Step = std::function<void(double)>;
    using Done = std::function<void()>;

    Transition() = default;
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;
    ~Transition();

    // owner parents the animation object; the transition never outlives it.
    void start(QObject* owner, bool animated, Step step, Done done);
    // Jumps to the end: step(1), then done(). Nothing when no transition runs.
    void finish();
    // Stops without running the end; the widget stays where the last step left it.
    void cancel();
    bool running() const { return !animation_.isNull(); }

private:
    // Stops the running animation and lets it go; false when none runs.
    bool stopAnimation();
    QPointer<QVariantAnimation> animation_;
    Step step_;
    Done done_;
};

}  // namespace lv::ui
