#pragma once
// The slot chooser: the popover page that chooses which padlayout one of the four play slots holds.
// The menu bar makes it once, tells it the slot on each long press (resetToFavorite) and shows it in
// a new popover. It lists the built-in or the custom layouts (the list chosen last stays chosen while
// the page lives), marks the slot's layout by its identifier, loads a tapped layout into the slot,
// deletes custom layout files (a swipe, a right click or the Delete key) and offers "+" for the
// padlayout menu.
//
// A tapped row shows a spinner first; the change of slot (copying the layout, building its surface,
// storing the slots) runs on the main thread once the spinner has been painted.
//
// Threads: main thread only.

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/editor/menus/MenuBarPages.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

namespace lv {

class PadlayoutSettings : public LVSlotChooserPage, private ui::TableDataSource {
public:
    static constexpr QSize kPreferredSize{250, 450};
    // How long a load waits for its spinner to be painted; a spinner that is not shown (the
    // popover closed) is not waited for longer.
    static constexpr RunLoop::Seconds kSpinnerWait{0.25};

    explicit PadlayoutSettings(LVController& controller, RunLoop& loop = RunLoop::main(),
                               QWidget* parent = nullptr);
    ~PadlayoutSettings() override;

    void setSettingsView(LVPadlayoutMenuBar* bar) override { settingsView_ = bar; }
    void resetToFavorite(int slot) override;

    int padlayoutNumber() const { return padlayoutNumber_; }
    int ListType() const { return listType_; }
    const PadlayoutList& tableData() const { return tableData_; }
    // The row that shows the slot's check mark or was tapped last; none when no row does.
    std::optional<int> selectedRow() const { return selectedRow_; }
    ui::TableView* PadlayoutSettingsTableView() const { return table_; }
    ui::SegmentedControl* listControl() const { return listControl_; }

    // The list switch: segment 0 the built-in layouts, any other the custom layouts.
    void segmentSwitch(int segment);
    // Selects a row as a tap would and loads its layout into the slot.
    void selectRowAtIndexPath(ui::IndexPath path);
    // The "+" button: closes the bar's popover and opens the padlayout menu.
    void downloadPadlayouts();

protected:
    void willAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;
    bool canEditRow(ui::IndexPath path) const override;
    void commitDelete(ui::IndexPath path) override;

    void fillList();
    // Shows the spinner in the row, then loads the layout into the slot once it has been painted.
    void startLoad(ui::IndexPath path);
    void loadLayout(const std::shared_ptr<LVPadlayout>& layout, int slot);
    void loadEmptyLayout(int slot);
    void ChangePadlayout(int slot, const std::shared_ptr<LVPadlayout>& layout);
    void hideActivity(ui::ActivityIndicator* spinner);

    LVController& controller_;
    RunLoop& loop_;
    LVPadlayoutMenuBar* settingsView_ = nullptr;
    ui::TableView* table_;
    ui::SegmentedControl* listControl_;
    int padlayoutNumber_ = 1;
    int listType_ = 0;
    PadlayoutList tableData_;
    std::optional<int> selectedRow_;
    // The load that waits for its spinner, and its layout.
    QPointer<QObject> pendingLoad_;
    std::shared_ptr<LVPadlayout> pendingLayout_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for scheduled loads
};

}  // namespace lv
