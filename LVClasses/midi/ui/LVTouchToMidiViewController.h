#pragma once
// The channel-per-touch picker: the first wheel chooses a touch number (a voice of the pool), the
// second shows and sets its MIDI channel 1 to 16, stored at once in the settings store's
// touchToChannelMapping. Every appearance starts on touch 1.
//
// Threads: main thread only.

#include "platform/ui/Navigation.h"
#include "platform/ui/Picker.h"

namespace lv {

class LVController;

class LVTouchToMidiViewController : public ui::Page, public ui::PickerDataSource {
public:
    explicit LVTouchToMidiViewController(LVController& controller, QWidget* parent = nullptr);
    ~LVTouchToMidiViewController() override;

    ui::Picker* pickerView() const { return picker_; }
    int selectedTouch() const { return selectedTouch_; }
    // The channel wheel's row for a voice number: its stored channel minus 1. A voice without a
    // usable entry shows channel 1, the engine's channel for it.
    int rowForTouch(int touch) const;

    int componentCount() const override { return 2; }
    int rowCount(int component) const override;
    using ui::Page::title;
    QString title(int row, int component) const override;
    void didSelect(int row, int component) override;

protected:
    void willAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePicker();
    LVController& controller_;
    ui::Picker* picker_;
    int selectedTouch_ = 0;
};

}  // namespace lv
