#pragma once
// The root page of the settings popover: start a recording, then the General, MIDI and Sound pages,
// each pushed onto the popover's navigation with a Done button that silences the voices and closes
// the whole popover. The menu bar makes it once and keeps it; it reloads its rows on every
// appearance, so the MIDI row shows the current state.
//
// Threads: main thread only.

#include <QSize>

#include "platform/ui/Table.h"

namespace lv {

class LVController;
class LVRecorder;
class Settings;

class SettingsMenu : public ui::TablePage {
public:
    static constexpr QSize kPreferredSize{320, 350};

    explicit SettingsMenu(ui::TableView::Style style, QWidget* parent = nullptr);

    void setSettingsView(Settings* bar) { settingsView_ = bar; }
    Settings* SettingsView() const { return settingsView_; }
    void setNavController(ui::NavigationStack* stack) { navController_ = stack; }
    ui::NavigationStack* navController() const { return navController_; }
    void setLVController(LVController* controller) { controller_ = controller; }
    // Starts a take from the first row; none: the row starts nothing.
    void setRecorder(LVRecorder* recorder) { recorder_ = recorder; }
    LVController* lvController() const { return controller_; }

    // Lays the popover out afresh on each appearance: the preferred size steps one point down and
    // back up in turn, so the content is measured again without ever shrinking away.
    void forcePopoverSize();
    // The Done buttons of the pushed pages: silence, then close the popover.
    void PopoverDismiss();
    // The colour the page and its navigation take on each appearance: (0.1, 0.8, 0.7, 1).
    static QColor tint();

    int sectionCount() const override { return 2; }
    int rowCount(int section) const override { return section == 1 ? 3 : 1; }
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

protected:
    void willAppear() override;

private:
    Settings* settingsView_ = nullptr;
    ui::NavigationStack* navController_ = nullptr;
    LVController* controller_ = nullptr;
    LVRecorder* recorder_ = nullptr;
};

}  // namespace lv
