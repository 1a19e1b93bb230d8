#pragma once
// The launch counter behind the rating prompt: every launch and every return to the foreground counts
// one use; once usesUntilPrompt uses are counted and prompting is allowed, the player is asked once
// whether to rate Lunavel. "Later" starts the count again; "Never" ends the asking for good, and so
// does "Rate" once the store's review page has opened, as the info screen's rate button opens it
// (rateApp). A review page that could not be opened leaves the asking as it was. The count and the
// outcome are kept in the settings store ("RatingUses", "RatingDone").
//
// The question is never asked inside the call that counts: it is posted to the run loop, so that
// start-up finishes first, and the answer comes back later, whenever the player gives it. Nothing
// waits for it (no nested event loop), so the program can always be ended.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lv {

class RunLoop;
class UserDefaults;

class RatingPrompt {
public:
    enum class Answer { Rate, Later, Never };
    using Reply = std::function<void(Answer)>;
    // Shows the question; reply is called with the player's answer once it is given (never, when
    // the question goes away unanswered: the count then stays and the next use asks again).
    using Ask = std::function<void(Reply reply)>;

    // Whether the review page opened; called once, from any thread.
    using Opened = std::function<void(bool opened)>;
    // openReview starts opening the store's review page and tells opened whether it did (none:
    // nothing opens, and rating counts as done).
    using OpenReview = std::function<void(Opened opened)>;
    RatingPrompt(UserDefaults& defaults, RunLoop& loop, Ask ask, std::int64_t usesUntilPrompt = 15,
                 OpenReview openReview = nullptr);
    ~RatingPrompt();

    // The player chose to rate: the review page opens, and once it has, the prompt never asks again.
    // told hears on the main thread whether it opened (not when the prompt is gone first).
    void rateApp(std::function<void(bool opened)> told = nullptr);

    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);

    std::int64_t uses() const;
    bool done() const;
    // True from the posting of the question until its answer.
    bool asking() const { return asking_; }

private:
    void countUse(bool canPrompt);
    void answered(Answer answer);

    struct Alive {};
    UserDefaults& defaults_;
    RunLoop& loop_;
    Ask ask_;
    std::int64_t usesUntilPrompt_;
    OpenReview openReview_;
    bool asking_ = false;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    // Where the opener's answer, from its own thread, is posted; closed when the prompt goes.
    struct PostGate {
        std::mutex mutex;
        RunLoop* loop = nullptr;
    };
    std::shared_ptr<PostGate> gate_ = std::make_shared<PostGate>();
};

}  // namespace lv
