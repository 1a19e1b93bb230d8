/*
 * Builds the MIDI settings table straight from the settings store on every reload: one section
 * while neither MIDI path is on, four once either is. Switches and the segmented control call the
 * toggle methods, which write the store. Only the MIDI output and instrument-sound switches then
 * run the host's state machine and reload, since they change which rows exist. Selecting the
 * destinations or channels row pushes a freshly built page, and the destinations page's Done
 * button comes back here to silence the voices and close the popover.
 */
#include "LVClasses/midi/ui/MIDISettings.h"

#include <QEvent>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/midi/LVMidiController.h"
#include "LVClasses/midi/ui/LVMidiDestinations.h"
#include "LVClasses/midi/ui/LVMidiScreensHost.h"
#include "LVClasses/midi/ui/LVTouchToMidiViewController.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

ui::Switch* makeSwitch(bool on, std::function<void(bool)> action) {
    auto* s = new ui::Switch;
    s->setOn(on);
    s->setOnValueChanged(std::move(action));
    return s;
}

}  // namespace

MIDISettings::MIDISettings(ui::TableView::Style style, LVController& controller, LVMidiScreensHost& host,
                           QWidget* parent)
    : ui::TablePage(style, parent), controller_(controller), host_(host) {}

int MIDISettings::sectionCount() const {
    // Four sections while the inter-app path or plain MIDI output is on: output, destinations, the
    // four-row options section and the instrument sound. Otherwise only the output row is shown.
    return controller_.AudiobusMIDIOut() || controller_.MIDIOut() ? 4 : 1;
}

int MIDISettings::rowCount(int section) const {
    // Only section 2 has several rows (channels, pitch bend, pressure, legato); every other
    // section has one.
    return section == 2 ? 4 : 1;
}

ui::TableCell* MIDISettings::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell(ui::TableCell::Style::Default);
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->setObjectName(QStringLiteral("MyCell"));
    const bool audiobus = controller_.AudiobusMIDIOut();
    // switchRow fills a row that cannot be selected, whose switch calls the given member action
    // with the new value; the action captures this page, so the switch must not outlive it.
    auto switchRow = [&](const char* key, bool on, void (MIDISettings::*action)(bool)) {
        cell->setText(loc(key));
        cell->setSelectable(false);
        cell->setAccessoryWidget(makeSwitch(on, [this, action](bool value) { (this->*action)(value); }));
    };

    if (path.section == 0 && path.row == 0) {
        // With the inter-app MIDI path on, the first row is only a label: it has no switch and
        // takes no input.
        if (audiobus) {
            cell->setText(loc("Audiobus MIDI"));
            cell->setSelectable(false);
            cell->setInteractive(false);
        } else {
            switchRow("MIDIOutKey", controller_.MIDIOut(), &MIDISettings::toggleMIDI);
        }
    } else if (path.section == 1 && path.row == 0) {
        cell->setText(loc("MIDIDestinations"));
        // The destinations row is inert while the inter-app path is in use, and didSelect checks
        // the same flag, so a tap opens nothing either way.
        if (audiobus) {
            cell->setSelectable(false);
            cell->setInteractive(false);
        } else {
            cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
        }
    } else if (path.section == 2 && path.row == 0) {
        cell->setText(loc("MIDIChannelsKey"));
        cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
    } else if (path.section == 2 && path.row == 1) {
        switchRow("MIDIPitchbendKey", controller_.MIDIPitchbend(), &MIDISettings::toggleMIDIPitchbend);
    } else if (path.section == 2 && path.row == 2) {
        cell->setText(loc("MIDIPolyKey"));
        cell->setSelectable(false);
        auto* segments = new ui::SegmentedControl;
        segments->addSegment(loc("OffKey"));
        segments->addSegment(QStringLiteral("Poly"));
        segments->addSegment(QStringLiteral("Channel"));
        segments->setFont(ui::screenFont("Gill Sans", 12));
        segments->setFixedSize(180, 30);
        // The stored pressure mode as an int is the segment index: 0 off, 1 poly, 2 channel, in
        // the order the segments are added.
        segments->setSelectedIndex(static_cast<int>(controller_.MIDIPressure()));
        segments->setOnValueChanged([this](int index) { toggleMIDIPressure(index); });
        cell->setAccessoryWidget(segments);
    } else if (path.section == 2 && path.row == 3) {
        switchRow("MIDILegatoKey", controller_.MIDILegato(), &MIDISettings::toggleMIDILegato);
    } else if (path.section == 3 && path.row == 0) {
        switchRow("LunavelSound", controller_.LunavelSoundWhenMIDIOn(), &MIDISettings::toggleLunavelSound);
    }
    return cell;
}

int MIDISettings::footerHeight(int section) const {
    // Only the last section, the instrument sound, has a footer; it carries the warning label.
    return section == 3 ? kFooterHeight : 0;
}

QWidget* MIDISettings::footerFor(int section) {
    if (section != 3) return nullptr;
    return ui::footerLabel(loc("LunavelSoundWarning"), QStringLiteral("LunavelSoundWarning"));
}

void MIDISettings::didSelect(ui::IndexPath path) {
    // Pages are built anew on each selection and pushed only when this page sits in a navigation;
    // the row is deselected in every case.
    if (path.section == 1 && path.row == 0 && !controller_.AudiobusMIDIOut()) {
        auto* destinations = new LVMidiDestinations(ui::TableView::Style::Grouped, controller_, host_);
        // The Done button captures this page, so it closes through this page's PopoverDismiss.
        destinations->setRightButton(loc("DoneKey"), [this] { PopoverDismiss(); });
        destinations->setTitle(loc("MIDIDestinations"));
        if (navigation()) navigation()->push(destinations, true);
    } else if (path.section == 2 && path.row == 0) {
        auto* channels = new LVTouchToMidiViewController(controller_);
        channels->setTitle(loc("MIDIChannelsKey"));
        if (navigation()) navigation()->push(channels, true);
    }
    table()->deselect(path, true);
}

// The store is written first so the state machine sees the new value; the reload follows because
// the section count depends on it.
void MIDISettings::toggleMIDI(bool on) {
    controller_.setMIDIOut(on);
    host_.updateAudioAndMidiState();
    reload();
}

void MIDISettings::toggleLunavelSound(bool on) {
    controller_.setLunavelSoundWhenMIDIOn(on);
    host_.updateAudioAndMidiState();
    reload();
}

// Pitch bend, pressure and legato only write the store: they change neither sound routing nor the
// rows shown.
void MIDISettings::toggleMIDIPitchbend(bool on) {
    controller_.setMIDIPitchbend(on);
}

void MIDISettings::toggleMIDIPressure(int segment) {
    controller_.setMIDIPressure(segment);
}

void MIDISettings::toggleMIDILegato(bool on) {
    controller_.setMIDILegato(on);
}

void MIDISettings::PopoverDismiss() {
    // Silencing comes before the dismissal, so no note is left sounding once the popover is gone.
    controller_.playController().silence();
    host_.padlayoutDismiss();
}

}  // namespace lv
