/*
 * Drives a Transition with a QVariantAnimation eased by OutCubic, feeding its value to step_ and
 * calling finish when it ends. finish and cancel both stop the animation through stopAnimation.
 * They differ only in whether step(1) and done run.
 */
#include "platform/ui/Transition.h"

#include "platform/ui/Look.h"

namespace lv::ui {

Transition::~Transition() {
    cancel();
}

void Transition::start(QObject* owner, bool animated, Step step, Done done) {
    // Completes any running transition before this one replaces its callbacks.
    finish();
    const auto duration = transitionDuration();
    if (!animated || duration.count() <= 0) {
        if (step) step(1.0);
        if (done) done();
        return;
    }
    step_ = std::move(step);
    done_ = std::move(done);
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation is the connection context, so these lambdas go away with it.
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [this](const QVariant& v) {
        if (step_) step_(v.toDouble());
    });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [this] { finish(); });
    animation_ = animation;
    if (step_) step_(0.0);
    animation->start();
}

bool Transition::stopAnimation() {
    if (animation_.isNull()) return false;
    QVariantAnimation* animation = animation_;
    animation_.clear();
    // Disconnected before stop, so stopping cannot emit finished into finish a second time.
    animation->disconnect();
    animation->stop();
    // deleteLater, because this may run inside the animation's own finished signal.
    animation->deleteLater();
    return true;
}

void Transition::finish() {
    if (!stopAnimation()) return;
    // The callbacks are taken into locals first, so a done that starts another transition keeps
    // its new callbacks. The moved-from members are then cleared explicitly.
    Step step = std::move(step_);
    Done done = std::move(done_);
    step_ = nullptr;
    done_ = nullptr;
    if (step) step(1.0);
    if (done) done();
}

void Transition::cancel() {
    if (!stopAnimation()) return;
    step_ = nullptr;
    done_ = nullptr;
}

}  // namespace lv::ui
