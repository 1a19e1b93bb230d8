#pragma once
// The padlayout menu's template picker: an empty layout, then the built-in or the custom layouts
// (a switch in the navigation bar), with a check mark on the template chosen so far. A tap reports
// the choice to the menu and goes back to it. The menu makes it on first use and keeps it; each
// appearance reads both layout lists again.
//
// Threads: main thread only.

#include <memory>
#include <optional>

#include "LVClasses/core/LVController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

namespace lv {

class NewPadlayout;

class BasedUponMenu : public ui::TablePage {
public:
    explicit BasedUponMenu(ui::TableView::Style style, QWidget* parent = nullptr);

    int ListType() const { return listType_; }
    const PadlayoutList& tableData() const { return tableData_; }
    std::optional<ui::IndexPath> checkedIndexPath() const { return checkedIndexPath_; }
    ui::SegmentedControl* listControl() const { return listControl_; }

    // The template chosen so far (none: an empty layout); its row carries the check mark.
    void setPadlayout(std::shared_ptr<LVPadlayout> layout) { padlayout_ = std::move(layout); }
    std::shared_ptr<LVPadlayout> padlayout() const { return padlayout_; }
    void setLVController(LVController* controller) { controller_ = controller; }
    void setNewPadlayoutMenuDelegate(NewPadlayout* menu);

    void segmentSwitch(int segment);

    int sectionCount() const override { return 2; }
    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

protected:
    void willAppear() override;

private:
    void fill();

    int listType_ = 0;
    PadlayoutList tableData_;
    std::optional<ui::IndexPath> checkedIndexPath_;
    std::shared_ptr<LVPadlayout> padlayout_;
    LVController* controller_ = nullptr;
    NewPadlayout* delegate_ = nullptr;  // the menu that keeps this picker (and outlives it)
    ui::SegmentedControl* listControl_;
};

}  // namespace lv
