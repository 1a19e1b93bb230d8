/*
 * Counts each launch and each return to the foreground in the settings store and, once the
 * threshold is reached, posts the question to the run loop; the answer resets the count, ends the
 * asking, or starts opening the review page. The opener may reply from any thread, so its reply
 * goes through a shared gate to the loop. Back on the main thread, a weak copy of alive_ drops any
 * reply that arrives after the prompt is gone.
 */
#include "LVClasses/play/app/RatingPrompt.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

namespace {
constexpr const char* kUses = "RatingUses";
constexpr const char* kDone = "RatingDone";
}  // namespace

RatingPrompt::RatingPrompt(UserDefaults& defaults, RunLoop& loop, Ask ask, std::int64_t usesUntilPrompt,
                           OpenReview openReview)
    : defaults_(defaults),
      loop_(loop),
      ask_(std::move(ask)),
      usesUntilPrompt_(usesUntilPrompt),
      openReview_(std::move(openReview)) {
    // The gate is shared with every opener callback, which posts through this pointer until the
    // destructor clears it.
    gate_->loop = &loop_;
}

RatingPrompt::~RatingPrompt() {
    // Holding the gate's mutex means an opener replying on another thread has either posted
    // already or will find null and drop its reply.
    std::lock_guard lock(gate_->mutex);
    gate_->loop = nullptr;
}

void RatingPrompt::rateApp(std::function<void(bool opened)> told) {
    auto settle = [this, told = std::move(told)](bool opened) {
        if (opened) {
            defaults_.setBool(kDone, true);
            defaults_.synchronize();
        }
        if (told) told(opened);
    };
    if (!openReview_) {
        settle(true);
        return;
    }
    // settle captures this, so it runs only while alive_ still locks.
    openReview_([gate = gate_, alive = std::weak_ptr<Alive>(alive_), settle](bool opened) {
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        gate->loop->post([alive, settle, opened] {
            if (alive.lock()) settle(opened);
        });
    });
}

void RatingPrompt::appLaunched(bool canPromptForRating) {
    countUse(canPromptForRating);
}

void RatingPrompt::appEnteredForeground(bool canPromptForRating) {
    countUse(canPromptForRating);
}

std::int64_t RatingPrompt::uses() const {
    return defaults_.integerForKey(kUses);
}

bool RatingPrompt::done() const {
    return defaults_.boolForKey(kDone);
}

void RatingPrompt::countUse(bool canPrompt) {
    if (done()) return;
    const std::int64_t uses = this->uses() + 1;
    defaults_.setInteger(kUses, uses);
    defaults_.synchronize();
    // With usesUntilPrompt 15, the fifteenth counted use asks; asking_ keeps a second question
    // from being posted while one waits, though the count still grows.
    if (!canPrompt || uses < usesUntilPrompt_ || !ask_ || asking_) return;
    asking_ = true;
    std::weak_ptr<Alive> alive = alive_;
    loop_.post([this, alive] {
        if (!alive.lock()) return;
        ask_([this, alive](Answer answer) {
            if (alive.lock()) answered(answer);
        });
    });
}

void RatingPrompt::answered(Answer answer) {
    if (!asking_) return;  // a second answer to one question
    asking_ = false;
    switch (answer) {
        case Answer::Later:
            defaults_.setInteger(kUses, 0);
            break;
        case Answer::Rate:
            // Done is set only once the page opens; asking_ is already false, so a failed open
            // lets the next use ask again.
            rateApp();
            return;
        case Answer::Never:
            defaults_.setBool(kDone, true);
            break;
    }
    defaults_.synchronize();
}

}  // namespace lv
