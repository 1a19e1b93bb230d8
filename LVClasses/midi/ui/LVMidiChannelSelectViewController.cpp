#include "LVClasses/midi/ui/LVMidiChannelSelectViewController.h"

#include <algorithm>

#include "LVClasses/core/LVPad.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Look.h"

namespace lv {

LVMidiChannelSelectViewController::LVMidiChannelSelectViewController(QWidget* parent)
    : ui::Page(parent), picker_(new ui::Picker(this)) {
    picker_->setGeometry(0, 0, 300, height());
    picker_->setDataSource(this);
    picker_->setShowsSelectionIndicator(true);
}

LVMidiChannelSelectViewController::~LVMidiChannelSelectViewController() {
    picker_->setDataSource(nullptr);
}

void LVMidiChannelSelectViewController::resizeEvent(QResizeEvent* event) {
    ui::Page::resizeEvent(event);
    picker_->setGeometry(0, 0, 300, height());
}

QString LVMidiChannelSelectViewController::title(int row, int) const {
    return row == 0 ? QStringLiteral("auto") : QStringLiteral("  %1").arg(row);
}

void LVMidiChannelSelectViewController::didSelect(int row, int) {
    if (currentPad_) currentPad_->setMidiChannel(row);
}

void LVMidiChannelSelectViewController::willAppear() {
    // The shadow is painted with the text: a graphics effect is drawn out of place in the scaled play area.
    auto* label = new ui::ShadowLabel(ui::Page::title(), Qt::darkGray, QPointF(0, -0.5));
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setGeometry(0, 0, width(), 44);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(ui::screenFont("Gill Sans", 20));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    setTitleView(label);

    picker_->reloadAll();
    // A channel outside 0..16 (a damaged layout) shows "auto"; nothing is written until a choice.
    const int channel = currentPad_ ? currentPad_->midiChannel() : 0;
    picker_->selectRow(channel >= 0 && channel <= 16 ? channel : 0, 0, true);
}

}  // namespace lv
