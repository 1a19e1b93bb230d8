#pragma once
// Layout links: "lunavel://<ID>" opened anywhere on the desktop. The handler reads the identifier from
// the link's raw text, shows a download overlay over the root screen, waits 2 s, reloads the custom
// layouts, asks the online library for the record with that "ID", and waits 2 s more before the
// overlay hides (so it stays at least 4 s). The answer stores the layout under the link's ID (whatever
// its archive claims) and puts it into the current slot, or switches to the stored copy when the
// player has it already; the overlay tells which while it is still up. A link whose ID is one of the
// player's own layouts downloads nothing and shows the error. Each link has its own overlay.
//
// Threads: main thread only. The waits are run-loop timers and the query completes on the main
// thread, so the custom layouts are reloaded and read on the main thread alone.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/backend/BackendClient.h"
#include "platform/runloop/RunLoop.h"

class QWidget;

namespace lv {

class LVController;

namespace ui {
class Hud;
}

class LVLayoutLinks {
public:
    static constexpr double kWaitSeconds = 2.0;

    using Log = std::function<void(const std::string&)>;
    // rootView gives the root screen's view for the overlays (the link still downloads while it gives
    // null).
    LVLayoutLinks(LVController& controller, backend::BackendClient& client,
                  std::function<QWidget*()> rootView, Log log, RunLoop& loop = RunLoop::main());
    ~LVLayoutLinks();
    LVLayoutLinks(const LVLayoutLinks&) = delete;
    LVLayoutLinks& operator=(const LVLayoutLinks&) = delete;

    // Takes a link. Every link is accepted; one that is not a layout link is ignored with one log
    // line. Returns true.
    bool handleOpenURL(const std::string& link);

private:
    struct Download;
    void startQuery(const std::shared_ptr<Download>& download);
    void answered(const std::shared_ptr<Download>& download, backend::Result<backend::Record> result);
    void show(const std::shared_ptr<Download>& download, const std::string& key, const char* image);

    LVController& controller_;
    backend::BackendClient& client_;
    std::function<QWidget*()> rootView_;
    Log log_;
    RunLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
