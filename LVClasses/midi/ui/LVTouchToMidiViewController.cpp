#include "LVClasses/midi/ui/LVTouchToMidiViewController.h"

#include <QPalette>
#include <algorithm>

#include "LVClasses/core/LVController.h"
#include "LVClasses/midi/LVControllerMidiSettings.h"
#include "LVClasses/midi/LVMidiController.h"
#include "platform/localisation/Localisation.h"

namespace lv {

LVTouchToMidiViewController::LVTouchToMidiViewController(LVController& controller, QWidget* parent)
    : ui::Page(parent), controller_(controller), picker_(new ui::Picker(this)) {
    placePicker();
    picker_->setDataSource(this);
    picker_->setShowsSelectionIndicator(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
}

LVTouchToMidiViewController::~LVTouchToMidiViewController() {
    picker_->setDataSource(nullptr);
}

void LVTouchToMidiViewController::resizeEvent(QResizeEvent* event) {
    ui::Page::resizeEvent(event);
    placePicker();
}

void LVTouchToMidiViewController::placePicker() {
    // 50 points down, and no taller than a picker wheel is drawn (its natural height): the whole
    // wheel, its middle band with rows above and below, stays inside the page.
    const int h = std::clamp(height() - 50, 0, picker_->sizeHint().height());
    picker_->setGeometry(0, 50, 300, h);
}

int LVTouchToMidiViewController::rowForTouch(int touch) const {
    // The engine's reading of the same entry, so that the wheel shows the channel the touch plays on.
    return LVMidiController::channelIndex(LVControllerMidiSettings(controller_).touchChannel(touch));
}

int LVTouchToMidiViewController::rowCount(int component) const {
    if (component == 0) return static_cast<int>(std::max<std::int64_t>(0, controller_.numberOfVoices()));
    return LVMidiController::kChannels;
}

QString LVTouchToMidiViewController::title(int row, int component) const {
    if (component == 0) return QStringLiteral("Touch %1").arg(row + 1);
    return QStringLiteral("%1 %2").arg(QString::fromStdString(localized("Channel"))).arg(row + 1);
}

void LVTouchToMidiViewController::didSelect(int row, int component) {
    if (component == 1) {
        controller_.setMidiChannel(row + 1, selectedTouch_);
    } else {
        picker_->selectRow(rowForTouch(row), 1, true);
        selectedTouch_ = row;
    }
}

void LVTouchToMidiViewController::willAppear() {
    picker_->reloadAll();
    picker_->selectRow(0, 0, true);
    picker_->selectRow(rowForTouch(0), 1, true);
    selectedTouch_ = 0;
}

}  // namespace lv
