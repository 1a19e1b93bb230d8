#pragma once
// The share sheet's "Lunavel Cosmoria" choice: it publishes its layout to the online library (a
// public share, with no delegate), updating the record that a private share from the padlayout menu
// made a moment before.
//
// Threads: main thread only (the share itself runs on a worker of LVCosmoria).

#include <memory>

#include "LVClasses/core/LVPadlayout.h"
#include "platform/share/sheet/ShareSheet.h"

namespace lv {

class LVCosmoria;

class LVCosmoriaShareActivity : public ShareActivity {
public:
    explicit LVCosmoriaShareActivity(LVCosmoria& cosmoria) : cosmoria_(cosmoria) {}

    std::shared_ptr<LVPadlayout> padlayout() const { return padlayout_; }
    void setPadlayout(std::shared_ptr<LVPadlayout> layout) { padlayout_ = std::move(layout); }

    // "com.velomarq.activity.cosmoriaShare".
    std::string activityType() const override;
    // The localised "Lunavel Cosmoria".
    std::string activityTitle() const override;
    // The image "cosmoria".
    QPixmap activityImage() const override;
    Category activityCategory() const override { return Category::Action; }
    // Always: whatever the items, the activity shares its own layout.
    bool canPerformWithActivityItems(const ShareItems&) const override { return true; }
    // Starts share() on a worker and returns at once.
    void prepareWithActivityItems(const ShareItems& items) override;
    // The public share of padlayout, without a delegate.
    void share();

private:
    LVCosmoria& cosmoria_;
    std::shared_ptr<LVPadlayout> padlayout_;
};

}  // namespace lv
