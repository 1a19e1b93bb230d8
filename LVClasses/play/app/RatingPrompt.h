#pragma once
// The launch counter behind the rating prompt: every launch and every return to the foreground counts
// one use; once usesUntilPrompt uses are counted and prompting is allowed, the player is asked once
// whether to rate Lunavel. "Later" starts the count again; "Rate" and "Never" end the asking for
// good, and "Rate" opens the store's review page, as the info screen's rate button does (rateApp). The count
// and the outcome are kept in the settings store ("RatingUses", "RatingDone").
//
// Threads: main thread only.

#include <cstdint>
#include <functional>

namespace lv {

class UserDefaults;

class RatingPrompt {
public:
    enum class Answer { Rate, Later, Never };
    // Shows the question (a dialog in the app) and returns the player's answer.
    using Ask = std::function<Answer()>;

    // openReview opens the store's review page (none: nothing opens).
    RatingPrompt(UserDefaults& defaults, Ask ask, std::int64_t usesUntilPrompt = 15,
                 std::function<void()> openReview = nullptr);

    // The player chose to rate: the review page opens and the prompt never asks again.
    void rateApp();

    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);

    std::int64_t uses() const;
    bool done() const;

private:
    void countUse(bool canPrompt);

    UserDefaults& defaults_;
    Ask ask_;
    std::int64_t usesUntilPrompt_;
    std::function<void()> openReview_;
};

}  // namespace lv
