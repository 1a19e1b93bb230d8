#include "LVClasses/sharing/cosmoria/LVLayoutLinks.h"

#include <QWidget>

#include "LVClasses/core/LVController.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "platform/links/SchemeLink.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

// Shared by the delayed start, the query's completion and the overlay timer; the QPointer turns
// null if the overlay is deleted.
struct LVLayoutLinks::Download {
    std::string id;
    QPointer<ui::Hud> hud;
};

LVLayoutLinks::LVLayoutLinks(LVController& controller, backend::BackendClient& client,
                             std::function<QWidget*()> rootView, Log log, RunLoop& loop)
    : controller_(controller),
      client_(client),
      rootView_(std::move(rootView)),
      log_(std::move(log)),
      loop_(loop) {
    // Without a logger given, lines go to the "links" log.
    if (!log_) log_ = [](const std::string& line) { logInfo("links", line); };
}

// Clearing the flag makes pending tasks and answers do nothing; the request itself is not
// cancelled.
LVLayoutLinks::~LVLayoutLinks() {
    *alive_ = false;
}

// Answers true for every link, the ignored ones too.
bool LVLayoutLinks::handleOpenURL(const std::string& link) {
    auto id = schemeLinkHost(link, "lunavel");
    if (!id) {
        // Only the link's length is logged, not its text.
        log_("Link ignored: not a lunavel:// layout link (" + std::to_string(link.size()) + " bytes)");
        return true;
    }
    auto download = std::make_shared<Download>();
    download->id = std::move(*id);
    // With no root view there is no overlay; the download still runs, and show() then says
    // nothing.
    if (QWidget* root = rootView_ ? rootView_() : nullptr) {
        auto* hud = new ui::Hud(root, loop_);
        hud->setLabelText(QString::fromStdString(localized("DownloadPadlayout")));
        hud->setLabelFont(ui::screenFont("Gill Sans", 18));
        hud->setMinSize(QSize(135, 135));
        hud->setRemoveFromParentOnHide(true);
        hud->showAnimated(true);
        download->hud = hud;
    }
    std::weak_ptr<bool> alive = alive_;
    loop_.postAfter(RunLoop::Seconds(kWaitSeconds), [this, alive, download] {
        if (auto a = alive.lock(); a && *a) startQuery(download);
    });
    return true;
}

void LVLayoutLinks::startQuery(const std::shared_ptr<Download>& download) {
    controller_.loadCustomPadlayouts();
    std::weak_ptr<bool> alive = alive_;
    // The identifier goes into the query only as a JSON value.
    client_.first(backend::Query(LVCosmoria::kClass).equalTo("ID", backend::Value(download->id)),
                  [this, alive, download](backend::Result<backend::Record> result) {
                      if (auto a = alive.lock(); a && *a) answered(download, std::move(result));
                  });
    // The overlay is hidden kWaitSeconds after the query starts, answered or not; clearing the
    // pointer stops later messages.
    loop_.postAfter(RunLoop::Seconds(kWaitSeconds), [download] {
        if (download->hud) download->hud->hideAnimated(true);
        download->hud = nullptr;
    });
}

void LVLayoutLinks::answered(const std::shared_ptr<Download>& download,
                             backend::Result<backend::Record> result) {
    if (!result.ok()) {
        // Both "no record" and a failed request show the same overlay; only the log line differs.
        const bool none = result.error().kind == backend::Error::Kind::NotFound;
        log_(none ? "Error: no layout has the link's ID" : "Error: " + result.error().describe());
        show(download, "ErrorDownloadPadlayout", "hud-x");
        return;
    }
    std::string why;
    auto fetched = LVCosmoria::padlayoutFromRecord(result.value(), download->id, why);
    if (!fetched) {
        log_("Error: " + why);
        show(download, "ErrorDownloadPadlayout", "hud-x");
        return;
    }
    std::shared_ptr<LVPadlayout> stored;
    if (auto custom = controller_.customPadlayouts()) {
        for (const auto& layout : *custom)
            if (layout && layout->isEqualToLayout(*fetched)) stored = layout;  // the last match wins
    }
    if (stored) {
        controller_.changeToPadlayout(stored);
        show(download, "AlreadyTherePadlayout", "hud-check");
    } else if (controller_.downloadPadlayoutWithLayout(fetched)) {
        show(download, "FinishedDownloadPadlayout", "hud-check");
    } else {
        log_("Error: the link names one of the player's own layouts");
        show(download, "ErrorDownloadPadlayout", "hud-x");
    }
}

void LVLayoutLinks::show(const std::shared_ptr<Download>& download, const std::string& key,
                         const char* image) {
    // Only while the overlay is still up: a late answer changes the layout without a message.
    ui::Hud* hud = download->hud;
    // The overlay may already be hidden by the timer, or never have been made.
    if (!hud || !hud->isShowing()) return;
    hud->setMode(ui::Hud::Mode::CustomView);
    hud->setImage(ui::image(image));
    hud->setLabelText(QString::fromStdString(localized(key)));
    hud->raise();  // above the surface of the layout just put into the slot
}

}  // namespace lv
