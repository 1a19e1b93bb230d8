#pragma once
// The channel picker of one pad: "auto" (the channel of the touch) or a fixed channel 1 to 16,
// written into the pad at once. The padlayout editor's pad popover keeps one, sets the pad and the
// title before each push.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/Navigation.h"
#include "platform/ui/Picker.h"

class QLabel;

namespace lv {

class LVPad;

class LVMidiChannelSelectViewController : public ui::Page, public ui::PickerDataSource {
public:
    explicit LVMidiChannelSelectViewController(QWidget* parent = nullptr);
    ~LVMidiChannelSelectViewController() override;

    ui::Picker* pickerView() const { return picker_; }
    const std::shared_ptr<LVPad>& currentPad() const { return currentPad_; }
    void setCurrentPad(std::shared_ptr<LVPad> pad) { currentPad_ = std::move(pad); }

    int componentCount() const override { return 1; }
    int rowCount(int) const override { return 17; }
    using ui::Page::title;
    QString title(int row, int component) const override;
    void didSelect(int row, int component) override;

protected:
    void willAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::Picker* picker_;
    std::shared_ptr<LVPad> currentPad_;
};

}  // namespace lv
