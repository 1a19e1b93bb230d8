#pragma once
// The sound page of the settings popover (AudioMenu): mono mode, reverb on or off and the reverb
// level, each written through the settings store on every change. Every value is read from the
// store when the page appears; the page keeps no state.
//
// Threads: main thread only.

#include "platform/ui/Table.h"

namespace lv {

class LVController;

class AudioMenu : public ui::TablePage {
public:
    AudioMenu(ui::TableView::Style style, LVController& controller, QWidget* parent = nullptr);

    void toggleMono(bool on);
    void toggleReverb(bool on);
    void ReverbWet(float value);

    int rowCount(int section) const override { return section == 0 ? 3 : 0; }
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

private:
    LVController& controller_;
};

}  // namespace lv
