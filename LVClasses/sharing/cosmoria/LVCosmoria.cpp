#include "LVClasses/sharing/cosmoria/LVCosmoria.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVShareKeys.h"
#include "LVClasses/picture/LVPadlayoutExporter.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

LVCosmoria* gShared = nullptr;

backend::Query byID(const std::string& id) {
    return backend::Query(LVCosmoria::kClass).equalTo("ID", backend::Value(id));
}

}  // namespace

LVCosmoria::LVCosmoria(LVController& controller, backend::BackendClient& client,
                       std::function<QWidget*()> rootView, RunLoop& loop)
    : controller_(controller), client_(client), rootView_(std::move(rootView)), loop_(loop) {}

LVCosmoria::~LVCosmoria() {
    *alive_ = false;
    cancellation_.cancel();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    if (gShared == this) gShared = nullptr;
}

LVCosmoria* LVCosmoria::shared() {
    return gShared;
}

void LVCosmoria::setShared(LVCosmoria* cosmoria) {
    gShared = cosmoria;
}

void LVCosmoria::log(const std::string& line) {
    // Workers log too; the log belongs to the main thread.
    onMain([line] { logInfo("cosmoria", line); });
}

void LVCosmoria::startWorker(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(workersMutex_);
    // Workers that have finished are joined as new ones start, so they never pile up.
    for (std::size_t i = 0; i < workers_.size();) {
        if (finished_[i]->load()) {
            workers_[i].join();
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
            finished_.erase(finished_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    finished_.push_back(done);
    workers_.emplace_back([work = std::move(work), done] {
        work();
        done->store(true);
    });
}

void LVCosmoria::onMain(std::function<void()> task) {
    loop_.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        if (auto a = alive.lock(); a && *a) task();
    });
}

// ---- starting the calls -------------------------------------------------------------------------

void LVCosmoria::startShare(const LVPadlayout& layout, bool isPrivate,
                            std::weak_ptr<LVShareDelegate> delegate) {
    auto copy = layout.deepCopy();
    startWorker([this, copy, isPrivate, delegate] { SharePadlayout(copy, isPrivate, delegate); });
}

void LVCosmoria::startRate(const std::shared_ptr<LVPadlayout>& layout, float vote,
                           std::function<void()> onFailed) {
    if (!layout) return;
    const std::string id = layout->objectID().value_or("");
    std::weak_ptr<LVPadlayout> weak = layout;
    startWorker([this, id, vote, weak, onFailed = std::move(onFailed)] {
        ratePadlayout(
            id, vote,
            [this, weak, vote] {
                auto rated = weak.lock();
                if (!rated) return;
                rated->setUserRating(vote);
                controller_.storePadlayout(*rated);
                controller_.playController().SaveCurrentPadlayouts();
            },
            onFailed);
    });
}

// ---- the calls ----------------------------------------------------------------------------------

backend::Result<backend::Record> LVCosmoria::sharedPadlayoutForPadlayout(const LVPadlayout& layout) {
    auto found = client_.firstSync(byID(layout.objectID().value_or("")), &cancellation_);
    if (found.ok()) return found;
    if (found.error().kind == backend::Error::Kind::NotFound) return backend::Record(kClass);
    return found.error();
}

void LVCosmoria::SharePadlayout(std::shared_ptr<LVPadlayout> layout, bool isPrivate,
                                std::weak_ptr<LVShareDelegate> delegate) {
    if (!layout) return;
    const std::string id = layout->objectID().value_or("");
    auto failed = [this] { onMain([this] { shareErrorMessage(localized("FailUpload")); }); };

    auto found = sharedPadlayoutForPadlayout(*layout);
    if (!found.ok()) {
        // Without knowing whether a record exists, a new one could duplicate it: stop here.
        log("Share: lookup failed: " + found.error().describe());
        failed();
        return;
    }
    auto record = std::make_shared<backend::Record>(std::move(found.value()));
    if (record->isNew() && !layout->editable() && !LVController::isOwnPadlayout(id)) {
        // A download whose record the server no longer has: a new record under its author's ID
        // would make this installation its sharer and lock the author out of it. There is no link
        // to hand out either, so the player is told and nothing is created.
        log("Share: the layout is a download of a record the server does not have; nothing is shared");
        onMain([this] { shareErrorMessage(localized("ShareNotYours")); });
        return;
    }
    const std::optional<std::string> key = record->isNew() ? std::nullopt : shareKeys::read(id);
    if (!record->isNew() && !key) {
        // Somebody else shared this layout (this one is a download of it), or it was shared before
        // records had write keys: only its sharer changes it. Its link is handed out as it is, so
        // that the share sheet's copy and mail work; the private share that fetches the link for the
        // sheet leaves the record as it is without a word, and a share that asks to publish it is
        // told it cannot.
        const bool refused = !isPrivate;
        log("Share: the layout's record belongs to its sharer and stays as it is");
        onMain([this, link = shareLink(record->objectId()), refused, delegate] {
            if (refused) shareErrorMessage(localized("ShareNotYours"));
            if (auto d = delegate.lock()) d->shareDialog(link);
        });
        return;
    }

    // The picture first, once the record is known to be this installation's to write: the record
    // refers to the file by the name the server gave it. A record without its picture is still shared.
    const Bytes png = pngForPadlayout(*layout, controller_.contentRect().size.height);
    const Bytes archive = layout->archive();
    std::optional<backend::File> picture;
    if (!png.empty()) {
        auto uploaded = client_.uploadSync(id + ".png", png, "image/png", &cancellation_);
        if (uploaded.ok()) picture = uploaded.value();
    } else {
        log("Share: the layout picture could not be made");
    }

    record->set("Name", layout->name().value_or(""));
    record->set("ID", id);
    if (auto creator = layout->creator()) record->set("Creator", *creator);
    if (auto description = layout->description()) record->set("description", *description);
    record->set("object", backend::Value(archive));
    record->set("Private", isPrivate);
    if (picture) record->set("imageFile", backend::Value(*picture));
    if (key) record->set(kWriteKey, *key);

    const bool created = record->isNew();
    auto saved = client_.saveSync(*record, &cancellation_);
    if (!saved.ok()) {
        failed();
        return;
    }
    if (created) {
        // The key the server gave the new record makes this installation its sharer.
        std::string why = "the server gave no write key";
        const auto given = record->string(kWriteKey);
        if (!given || !shareKeys::store(id, *given, &why))
            log("Share: the layout's write key is not kept: " + why);
    }
    onMain([this, link = shareLink(record->objectId()), isPrivate, delegate] {
        if (!isPrivate) shareSuccessMessage(localized("UploadFinished"));
        if (auto d = delegate.lock()) d->shareDialog(link);
    });
}

void LVCosmoria::ratePadlayout(const std::string& objectID, float vote, std::function<void()> onSaved,
                               std::function<void()> onFailed) {
    // Votes are halves from 0 to 5.
    const float half = std::isfinite(vote) ? std::clamp(std::round(vote * 2) / 2, 0.0f, 5.0f) : 0.0f;
    const auto cast = [&](const std::optional<std::string>& receipt) {
        nlohmann::json params = {{"ID", objectID}, {"vote", half}};
        if (receipt) params["receipt"] = *receipt;
        return client_.callSync("vote", params, &cancellation_);
    };
    // With the receipt of this installation's earlier vote the server replaces that vote; without
    // one (a first vote, or a vote kept from before receipts) the vote counts one more.
    const std::optional<std::string> receipt = voteReceipts::read(objectID);
    auto voted = cast(receipt);
    if (!voted.ok() && receipt && voted.error().kind == backend::Error::Kind::Server &&
        voted.error().serverCode == kUnknownVoteReceipt) {
        // The server keeps no vote under this receipt (the layout was shared anew, say): the vote is
        // a first one again.
        log("Rate: the server does not know this layout's vote receipt; voting anew");
        voteReceipts::remove(objectID);
        voted = cast(std::nullopt);
    }
    if (!voted.ok()) {
        const backend::Error& error = voted.error();
        if (error.kind == backend::Error::Kind::Cancelled) return;  // the program is quitting
        // No record: nothing to rate and nothing to say, but the vote did not count.
        const bool none = error.kind == backend::Error::Kind::Server && error.serverCode == kObjectNotFound;
        onMain([this, none, onFailed = std::move(onFailed)] {
            if (!none) shareErrorMessage(localized("Rating not possible at the moment"));
            if (onFailed) onFailed();
        });
        return;
    }
    const nlohmann::json& answer = voted.value();
    const auto given = answer.is_object() ? answer.find("receipt") : answer.end();
    std::string why = "the server gave no receipt";
    if (given == answer.end() || !given->is_string() ||
        !voteReceipts::store(objectID, given->get<std::string>(), &why))
        log("Rate: the vote's receipt is not kept, a later vote counts anew: " + why);
    onMain([onSaved = std::move(onSaved)] {
        if (onSaved) onSaved();
    });
}

// ---- overlays -----------------------------------------------------------------------------------

void LVCosmoria::showOverlay(const std::string& message, const char* image) {
    QWidget* root = rootView_ ? rootView_() : nullptr;
    if (!root) return;
    auto* hud = new ui::Hud(root, loop_);
    hud->setLabelFont(ui::screenFont("Gill Sans", 18));
    hud->setMinSize(QSize(100, 100));
    hud->setMode(ui::Hud::Mode::CustomView);
    hud->setImage(ui::image(image));
    hud->setLabelText(QString::fromStdString(message));
    hud->setRemoveFromParentOnHide(true);
    hud->showAnimated(true);
    hud->hideAnimated(true, RunLoop::Seconds(kOverlaySeconds));
}

void LVCosmoria::shareErrorMessage(const std::string& message) {
    showOverlay(message, "hud-x");
}

void LVCosmoria::shareSuccessMessage(const std::string& message) {
    showOverlay(message, "hud-check");
}

// ---- records ------------------------------------------------------------------------------------

std::string LVCosmoria::shareLink(const std::string& recordId) const {
    return client_.config().effectiveShareHost() + "/cosmoria/" + recordId;
}

std::shared_ptr<LVPadlayout> LVCosmoria::padlayoutFromRecord(const backend::Record& record,
                                                             const std::string& id, std::string& why) {
    if (!LVController::customFilePath(id)) {
        why = "the record has no layout identifier";
        return nullptr;
    }
    const Bytes* object = record.bytes("object");
    if (!object) {
        why = "the record carries no layout";
        return nullptr;
    }
    try {
        auto layout = LVPadlayout::unarchive(*object);
        layout->setObjectID(id);
        layout->setUserRating(0);
        return layout;
    } catch (const std::exception& e) {
        why = std::string("the record's layout cannot be read: ") + e.what();
        return nullptr;
    }
}

}  // namespace lv
