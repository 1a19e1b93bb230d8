/*
 * Builds the three-row sound page and wires each control to the controller. The two switches call
 * toggleMono and toggleReverb, the slider calls ReverbWet, and each forwards the new value to the
 * matching setter at once. Each control's starting value is read from the controller when its cell
 * is made.
 */
#include "LVClasses/play/menubar/SoundSettings.h"

#include "LVClasses/core/LVController.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Look.h"

namespace lv {

AudioMenu::AudioMenu(ui::TableView::Style style, LVController& controller, QWidget* parent)
    : ui::TablePage(style, parent), controller_(controller) {}

ui::TableCell* AudioMenu::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell(ui::TableCell::Style::Default);
    cell->setObjectName(QStringLiteral("MyCell"));
    // Shared by both switch rows; the member-function pointer picks which toggle the switch's
    // change callback calls on this page.
    auto switchRow = [&](const char* key, bool on, void (AudioMenu::*action)(bool)) {
        cell->setText(QString::fromStdString(localized(key)));
        auto* s = new ui::Switch;
        s->setOn(on);
        s->setOnValueChanged([this, action](bool value) { (this->*action)(value); });
        cell->setAccessoryWidget(s);
    };
    if (path.section == 0 && path.row == 0) {
        switchRow("Mono", controller_.Monomode(), &AudioMenu::toggleMono);
    } else if (path.section == 0 && path.row == 1) {
        switchRow("ReverbKey", controller_.reverbState(), &AudioMenu::toggleReverb);
    } else if (path.section == 0 && path.row == 2) {
        cell->setText(QString::fromStdString(localized("DryWetKey")));
        auto* slider = new ui::Slider;
        // The wet level runs from 0 to 1, and the slider starts at the controller's reverbWet.
        slider->setRange(0.0f, 1.0f);
        slider->setValue(controller_.reverbWet());
        slider->setOnValueChanged([this](float value) { ReverbWet(value); });
        cell->setAccessoryWidget(slider);
    } else {
        // Any other index gets a bare cell with no text, font or selectable change; rowCount gives
        // section 0 three rows and other sections none.
        return cell;
    }
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    // Rows themselves are not selectable; only their controls respond.
    cell->setSelectable(false);
    return cell;
}

void AudioMenu::didSelect(ui::IndexPath path) {
    // Tapping a row only clears its highlight.
    table()->deselect(path, true);
}

void AudioMenu::toggleMono(bool on) {
    controller_.setMonomode(on);
}

void AudioMenu::toggleReverb(bool on) {
    controller_.setReverbState(on);
}

void AudioMenu::ReverbWet(float value) {
    controller_.setReverbWet(value);
}

}  // namespace lv
