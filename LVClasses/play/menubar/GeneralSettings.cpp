/*
 * Builds the general settings table of three sections: two sliders, three switches, and a shaker
 * section with a switch and a row for choosing shaker pads. cellFor makes a fresh cell on each
 * call from the controller's current values, and each control's change runs a member of this page
 * that writes through the LVController or its play controller. shakerUsable decides both whether
 * the shaker switch is enabled and which footer text appears. The shaker-pad row closes the
 * popover only once setSettingsView has given the page a bar.
 */
#include "LVClasses/play/menubar/GeneralSettings.h"

#include <string>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/menubar/Settings.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Look.h"

namespace lv {

GeneralMenu::GeneralMenu(ui::TableView::Style style, LVController& controller, QWidget* parent)
    : ui::TablePage(style, parent), controller_(controller) {}

// These counts must match the branches of cellFor; any other path gets a bare default cell.
int GeneralMenu::rowCount(int section) const {
    switch (section) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 2:
            return 2;
        default:
            return 0;
    }
}

ui::TableCell* GeneralMenu::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell(ui::TableCell::Style::Default);
    cell->setObjectName(QStringLiteral("MyCell"));
    // The control's callback calls the stored member pointer on this page, so moving the first
    // slider to 1.2 calls ChangeSensitivity(1.2), which sets the size scale factor.
    auto sliderRow = [&](const char* key, float minimum, float maximum, float value,
                         void (GeneralMenu::*action)(float)) {
        cell->setText(QString::fromStdString(localized(key)));
        auto* slider = new ui::Slider;
        slider->setRange(minimum, maximum);
        slider->setValue(value);
        slider->setOnValueChanged([this, action](float v) { (this->*action)(v); });
        cell->setAccessoryWidget(slider);
    };
    auto switchRow = [&](const char* key, bool on, void (GeneralMenu::*action)(bool)) {
        cell->setText(QString::fromStdString(localized(key)));
        auto* s = new ui::Switch;
        s->setOn(on);
        s->setOnValueChanged([this, action](bool value) { (this->*action)(value); });
        cell->setAccessoryWidget(s);
    };
    const LVPlayController& play = controller_.playController();
    bool selectable = false;
    if (path.section == 0 && path.row == 0) {
        sliderRow("Sensitivity", 0.6f, 1.5f, controller_.SizeScaleFactor(), &GeneralMenu::ChangeSensitivity);
        logInfo("settings", "Size Scale Factor " + std::to_string(controller_.SizeScaleFactor()));
    } else if (path.section == 0 && path.row == 1) {
        sliderRow("Bending", 0.1f, 1.5f, controller_.BendingFactor(), &GeneralMenu::ChangeBending);
    } else if (path.section == 1 && path.row == 0) {
        switchRow("NotenameKey", controller_.HideNotenames(), &GeneralMenu::toggleNotenames);
    } else if (path.section == 1 && path.row == 1) {
        switchRow("ToolbarKey", controller_.hideToolbarState(), &GeneralMenu::toggleToolbar);
    } else if (path.section == 1 && path.row == 2) {
        switchRow("SleepKey", controller_.DisableSleep(), &GeneralMenu::toggleSleep);
    } else if (path.section == 2 && path.row == 0) {
        switchRow("ShakerModeKey", play.shakerMode(), &GeneralMenu::toggleShakerMode);
        // Without a motion sensor the mode would strike nothing: the switch is greyed and the footer
        // says why (a mode already on can still be switched off).
        if (!shakerUsable()) cell->accessoryWidget()->setEnabled(false);
    } else if (path.section == 2 && path.row == 1) {
        cell->setText(QString::fromStdString(localized("ShakerPadsKey")));
        cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
        selectable = true;
    } else {
        // An unknown path returns before the font and the selectable flag are set.
        return cell;
    }
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    // Only the shaker-pad row is made selectable, and it is the only row didSelect acts on.
    cell->setSelectable(selectable);
    return cell;
}

bool GeneralMenu::shakerUsable() const {
    const LVPlayController& play = controller_.playController();
    // Without a sensor and with the mode off, this gives false: the switch is greyed and the
    // footer shows the no-sensor text. Without a sensor but with the mode on, it gives true, so
    // the mode can still be switched off.
    return play.deviceMotionAvailable() || play.shakerMode();
}

QWidget* GeneralMenu::footerFor(int section) {
    // Only section 2 has a footer, matching footerHeight.
    if (section != 2) return nullptr;
    return ui::footerLabel(
        QString::fromStdString(localized(shakerUsable() ? "ShakerFooterKey" : "ShakerNoSensorKey")),
        QStringLiteral("ShakerFooter"));
}

void GeneralMenu::didSelect(ui::IndexPath path) {
    // The row is deselected first, so it never stays highlighted, whatever it does.
    table()->deselect(path, true);
    if (path.section == 2 && path.row == 1) chooseShakerPads();
}

void GeneralMenu::ChangeSensitivity(float value) {
    controller_.setSizeScaleFactor(value);
}

void GeneralMenu::ChangeBending(float value) {
    controller_.setBendingFactor(value);
}

void GeneralMenu::toggleNotenames(bool on) {
    controller_.setHideNotenames(on);
}

void GeneralMenu::toggleToolbar(bool on) {
    controller_.setHideToolbarState(on);
}

void GeneralMenu::toggleSleep(bool on) {
    controller_.setDisableSleep(on);
}

void GeneralMenu::toggleShakerMode(bool on) {
    // The switch shows the mode as it was when the row was built; only a change toggles.
    LVPlayController& play = controller_.playController();
    // If the row was built with the mode on and the switch is turned off, on is false while
    // shakerMode() is true, so it toggles once. If the mode already matches, nothing happens.
    if (play.shakerMode() != on) play.toggleShakerMode();
}

void GeneralMenu::chooseShakerPads() {
    controller_.playController().setShakerPadsModeOn();
    // If no bar was set, shaker-pad selection starts but the popover stays open.
    if (settingsView_) settingsView_->PadlayoutDismiss();
}

}  // namespace lv
