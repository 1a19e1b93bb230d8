#include "LVClasses/sharing/cosmoria/LVCosmoria.h"

#include <QWidget>

#include <cmath>
#include <cstdio>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/picture/LVPadlayoutExporter.h"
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

void LVCosmoria::startRate(const std::shared_ptr<LVPadlayout>& layout, float vote) {
    if (!layout) return;
    const std::string id = layout->objectID().value_or("");
    const float previous = layout->userRating();
    std::weak_ptr<LVPadlayout> weak = layout;
    startWorker([this, id, previous, vote, weak] {
        ratePadlayout(id, previous, vote, [this, weak, vote] {
            auto rated = weak.lock();
            if (!rated) return;
            rated->setUserRating(vote);
            controller_.storePadlayout(*rated);
            controller_.playController().SaveCurrentPadlayouts();
        });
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
    const Bytes png = pngForPadlayout(*layout, controller_.contentRect().size.height);
    const Bytes archive = layout->archive();

    // The picture first: the record refers to the file by the name the server gave it. Its outcome
    // never reaches the player; a record without its picture is still shared.
    std::optional<backend::File> picture;
    if (!png.empty()) {
        auto uploaded = client_.uploadSync(id + ".png", png, "image/png", &cancellation_);
        if (uploaded.ok()) picture = uploaded.value();
    } else {
        log("Share: the layout picture could not be made");
    }

    auto found = sharedPadlayoutForPadlayout(*layout);
    if (!found.ok()) {
        // Without knowing whether a record exists, a new one could duplicate it: stop here.
        log("Share: lookup failed: " + found.error().describe());
        if (!isPrivate) onMain([this] { shareErrorMessage(localized("FailUpload")); });
        return;
    }
    auto record = std::make_shared<backend::Record>(std::move(found.value()));
    record->set("Name", layout->name().value_or(""));
    record->set("ID", id);
    if (auto creator = layout->creator()) record->set("Creator", *creator);
    if (auto description = layout->description()) record->set("description", *description);
    record->set("object", backend::Value(archive));
    record->set("Private", isPrivate);
    if (picture) record->set("imageFile", backend::Value(*picture));
    if (record->isNew()) {
        // A record without "Rating" would sort before every rated one in a descending listing.
        record->set("Rating", 0.0);
        record->set("RatingCount", 0);
    }

    // The save starts here; its completion comes on the main thread.
    onMain([this, record, isPrivate, delegate] {
        client_.save(record, [this, alive = std::weak_ptr<bool>(alive_), record, isPrivate,
                              delegate](backend::Result<backend::Done> saved) {
            if (auto a = alive.lock(); !a || !*a) return;
            if (!saved.ok()) {
                if (!isPrivate) shareErrorMessage(localized("FailUpload"));
                return;
            }
            if (!isPrivate) shareSuccessMessage(localized("UploadFinished"));
            if (auto d = delegate.lock()) d->shareDialog(shareLink(record->objectId()));
        });
    });
}

LVCosmoria::Rating LVCosmoria::foldVote(std::optional<double> R, std::optional<std::int32_t> N, float p,
                                        float x) {
    float r = R ? static_cast<float>(*R) : 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    // The count counts only beside a mean; a negative one (written by anybody) counts as none.
    const std::int32_t n = R && N && *N > 0 ? *N : 0;
    const auto nf = static_cast<float>(n);
    Rating folded{0, n, false};
    if (p == 0.0f || n == 0) {
        folded.count = n == INT32_MAX ? n : n + 1;
        folded.counted = true;
        folded.mean = (r * nf + x) / static_cast<float>(folded.count);
    } else {
        folded.mean = (r * nf - p + x) / nf;
    }
    // A mean that overflowed (a record anybody may have written) cannot be stored: it restarts at x.
    if (!std::isfinite(folded.mean)) folded.mean = x;
    return folded;
}

void LVCosmoria::ratePadlayout(const std::string& objectID, float previous, float vote,
                               std::function<void()> onSaved) {
    auto found = client_.firstSync(byID(objectID), &cancellation_);
    if (!found.ok()) return;  // no record, or no answer: nothing to rate
    auto record = std::make_shared<backend::Record>(std::move(found.value()));
    const Rating folded = foldVote(record->number("Rating"), record->int32("RatingCount"), previous, vote);
    if (folded.counted) record->set("RatingCount", static_cast<double>(folded.count));
    record->set("Rating", folded.mean);

    onMain([this, record, onSaved = std::move(onSaved)] {
        client_.save(record, [this, alive = std::weak_ptr<bool>(alive_),
                              onSaved](backend::Result<backend::Done> saved) {
            if (auto a = alive.lock(); !a || !*a) return;
            if (!saved.ok()) {
                shareErrorMessage(localized("Rating not possible at the moment"));
                return;
            }
            if (onSaved) onSaved();
        });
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
                                                             std::string& why) {
    const Bytes* object = record.bytes("object");
    if (!object) {
        why = "the record carries no layout";
        return nullptr;
    }
    try {
        auto layout = LVPadlayout::unarchive(*object);
        layout->setUserRating(0);
        return layout;
    } catch (const std::exception& e) {
        why = std::string("the record's layout cannot be read: ") + e.what();
        return nullptr;
    }
}

}  // namespace lv
