#pragma once
// The editor's pages that the menu bar opens, and what the bar does for them. The bar (in the play
// screen, above this folder) implements LVPadlayoutMenuBar and makes the pages through factories
// that the application shell registers.
//
// Threads: main thread only, every method.

#include <memory>

#include "platform/ui/Navigation.h"
#include "platform/ui/Popover.h"

namespace lv {

class LVPadlayout;

class LVPadlayoutMenuBar {
public:
    virtual ~LVPadlayoutMenuBar() = default;
    // Closes the bar's open popover, if any.
    virtual void PadlayoutDismiss() = 0;
    // Opens the padlayout menu in a new popover.
    virtual void editMenu() = 0;
    // Shows the slots' layout names again.
    virtual void fillPadlayouts() = 0;
};

// The slot chooser: kept by the bar, shown in a new popover for each long press.
class LVSlotChooserPage : public ui::Page {
public:
    using ui::Page::Page;
    virtual void setSettingsView(LVPadlayoutMenuBar* bar) = 0;
    // Prepares the chooser for slot 1 .. 4.
    virtual void resetToFavorite(int slot) = 0;
};

// The padlayout menu: a new one for each opening, owned by its navigation stack.
class LVPadlayoutMenuPage : public ui::Page {
public:
    using ui::Page::Page;
    virtual void setNavController(ui::NavigationStack* stack) = 0;
    virtual void setMyPopoverController(ui::Popover* popover) = 0;
    // The layout in play when it is not editable (the menu offers to copy it).
    virtual void setPadlayout(std::shared_ptr<LVPadlayout> layout) = 0;
};

}  // namespace lv
