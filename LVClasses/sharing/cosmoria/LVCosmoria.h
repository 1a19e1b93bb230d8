#pragma once
// The online library's calls on the "Padlayout" records: share or update a layout, rate it, look its
// record up by the layout's identifier, and the two result overlays. One record per shared layout,
// found by its "ID" (the layout's objectID); the share link names the record's server identifier.
//
// The program makes one LVCosmoria at start-up (shared()); the padlayout menu starts share and rate
// with startShare() and startRate(), the share activity publishes through startShare(), the library
// browser and the layout links read records through padlayoutFromRecord().
//
// Threads: main thread, except where a method says otherwise. Every call runs its blocking part on a
// worker thread of its own that works on a copy of the layout made on the main thread; every result
// comes back to the main thread, and a delegate that has gone away by then is not called.

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/backend/BackendClient.h"
#include "platform/runloop/RunLoop.h"

class QWidget;

namespace lv {

class LVController;

// Receives the layout share link after a successful share (the padlayout menu opens its share sheet).
class LVShareDelegate {
public:
    virtual ~LVShareDelegate() = default;
    // Main thread.
    virtual void shareDialog(const std::string& link) = 0;
};

class LVCosmoria {
public:
    static constexpr const char* kClass = "Padlayout";
    // The record's write key: the server gives it to a new record, and changes the record only for
    // a save that sends it back (see LVShareKeys.h).
    static constexpr const char* kWriteKey = "WriteKey";
    // The server's error code for a record that is not there.
    static constexpr int kObjectNotFound = 101;
    // The server's error code for a vote receipt it never gave for the layout.
    static constexpr int kUnknownVoteReceipt = 4001;
    // How long a result overlay stays.
    static constexpr double kOverlaySeconds = 3.0;

    // rootView gives the root screen's view for the overlays (none shown while it gives null).
    LVCosmoria(LVController& controller, backend::BackendClient& client, std::function<QWidget*()> rootView,
               RunLoop& loop = RunLoop::main());
    // Cancels the calls its workers are making and waits for them: a server that hangs does not hold
    // up the quit.
    ~LVCosmoria();
    LVCosmoria(const LVCosmoria&) = delete;
    LVCosmoria& operator=(const LVCosmoria&) = delete;

    // The program's one instance, made by the app shell; null before it and in tests that make none.
    static LVCosmoria* shared();
    static void setShared(LVCosmoria* cosmoria);

    // The backend client the calls go through (the library browser reads the records through it too).
    backend::BackendClient& client() const { return client_; }

    // ---- starting the calls (main thread) --------------------------------------------------------

    // Shares layout: a copy is taken now, and SharePadlayout runs on a worker. A public share shows
    // "UploadFinished"; a failure shows "FailUpload", private or public. On success delegate (when
    // still alive) receives the share link.
    void startShare(const LVPadlayout& layout, bool isPrivate, std::weak_ptr<LVShareDelegate> delegate = {});
    // Rates layout with vote (0 to 5 in steps of 0.5): ratePadlayout runs on a worker; on success the
    // layout's userRating becomes vote, its custom file is written and the slots are saved. When the
    // vote was not saved (no answer, no record, a refused save) the layout keeps its userRating and
    // onFailed runs (main thread), so that whoever showed the vote can show the old one again.
    void startRate(const std::shared_ptr<LVPadlayout>& layout, float vote,
                   std::function<void()> onFailed = {});

    // ---- the calls themselves (worker threads: they block on the backend) -------------------------

    // The record whose "ID" is the layout's objectID (the first found), or a new, unsaved record when
    // there is none. An error when the lookup itself failed: a failure is never "no record".
    backend::Result<backend::Record> sharedPadlayoutForPadlayout(const LVPadlayout& layout);
    // Lookup, picture upload, fields, save; see startShare. layout is the worker's own copy. Only
    // the layout's sharer changes its record: a new record's write key is kept on this machine
    // (LVShareKeys.h) and sent with every later share. A record this machine holds no key for (a
    // downloaded layout's, or one shared before keys) stays as it is: its link goes to delegate (a
    // private share, which fetches the link for the share sheet, changes nothing and says nothing),
    // and a share that would publish it shows "ShareNotYours". A record is created only for one of
    // the player's own layouts (editable, or LVController::isOwnPadlayout): a download whose record
    // the server no longer has is not uploaded, and the share, private or public, shows
    // "ShareNotYours" without a link.
    void SharePadlayout(std::shared_ptr<LVPadlayout> layout, bool isPrivate,
                        std::weak_ptr<LVShareDelegate> delegate);
    // Casts vote on the record of objectID through the server's "vote" function, which folds it in
    // atomically. A first vote counts one more and the server's receipt for it is kept on this
    // machine (LVShareKeys.h); a later vote sends that receipt and replaces the first in the mean.
    // A receipt the server does not know is forgotten and the vote cast as a first one. onSaved runs
    // on the main thread after the vote is in, onFailed otherwise; a failure shows "Rating not
    // possible at the moment", no record shows nothing.
    void ratePadlayout(const std::string& objectID, float vote, std::function<void()> onSaved,
                       std::function<void()> onFailed = {});

    // ---- overlays (main thread) --------------------------------------------------------------------

    void shareErrorMessage(const std::string& message);
    void shareSuccessMessage(const std::string& message);

    // ---- records (any thread) ----------------------------------------------------------------------

    // "<share host>/cosmoria/<record id>".
    std::string shareLink(const std::string& recordId) const;
    // The layout a record carries in "object", read by the bounded archive decoder, under the
    // identifier id: the record's "ID" as the link or the library list named it, whatever objectID
    // the archive claims (anybody may write an archive). None, with the reason in why, when the field
    // is missing or is not a padlayout archive, or id cannot be a layout identifier. The layout
    // starts without a vote of this installation (the archive carries its sharer's).
    static std::shared_ptr<LVPadlayout> padlayoutFromRecord(const backend::Record& record,
                                                            const std::string& id, std::string& why);

private:
    void startWorker(std::function<void()> work);
    void onMain(std::function<void()> task);
    void showOverlay(const std::string& message, const char* image);
    void log(const std::string& line);

    LVController& controller_;
    backend::BackendClient& client_;
    std::function<QWidget*()> rootView_;
    RunLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::mutex workersMutex_;
    std::vector<std::thread> workers_;
    std::vector<std::shared_ptr<std::atomic<bool>>> finished_;
    backend::Cancellation cancellation_;  // the workers' calls
};

}  // namespace lv
