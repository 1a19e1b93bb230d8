#pragma once
// The general page of the settings popover (GeneralMenu): touch sensitivity and bending depth,
// hiding the note names, the self-hiding menu bar and keeping the screen awake, each written through
// the settings store on every change; and the shaker: shaker mode on or off (greyed, with the reason
// in the section's footer, on a machine without a motion sensor), and a row that starts choosing the
// shaker pads on the playing surface (closing the popover so the pads can be touched).
//
// Threads: main thread only.

#include "platform/ui/Table.h"

namespace lv {

class LVController;
class Settings;

class GeneralMenu : public ui::TablePage {
public:
    GeneralMenu(ui::TableView::Style style, LVController& controller, QWidget* parent = nullptr);

    // The bar whose popover the shaker-pad row closes.
    void setSettingsView(Settings* bar) { settingsView_ = bar; }

    void ChangeSensitivity(float value);
    void ChangeBending(float value);
    void toggleNotenames(bool on);
    void toggleToolbar(bool on);
    void toggleSleep(bool on);
    void toggleShakerMode(bool on);
    // Enters shaker-pad selection and closes the popover.
    void chooseShakerPads();

    // The shaker section's footer: how the shaker pads are played and chosen, or, without a motion
    // sensor, that shaker mode cannot work here.
    static constexpr int kShakerFooterHeight = 70;

    int sectionCount() const override { return 3; }
    int rowCount(int section) const override;
    int footerHeight(int section) const override { return section == 2 ? kShakerFooterHeight : 0; }
    QWidget* footerFor(int section) override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

private:
    // Shaker mode can be switched: a motion sensor exists, or the mode is on (and may be switched off).
    bool shakerUsable() const;
    LVController& controller_;
    Settings* settingsView_ = nullptr;
};

}  // namespace lv
