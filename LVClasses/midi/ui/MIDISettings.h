#pragma once
// The MIDI page of the settings popover: MIDI output on or off, then (while MIDI goes out, or the
// inter-app MIDI path is in use) the destination list, the channel per touch, pitch bend, the
// pressure mode, the legato controller and whether the instrument keeps sounding. Every change is
// written through the settings store at once; the two switches that change what sounds rerun the
// audio and MIDI state machine. It keeps no state: every row is built from the store.
//
// Threads: main thread only.

#include "platform/ui/Table.h"

namespace lv {

class LVController;
class LVMidiScreensHost;

class MIDISettings : public ui::TablePage {
public:
    static constexpr int kFooterHeight = 50;

    MIDISettings(ui::TableView::Style style, LVController& controller, LVMidiScreensHost& host,
                 QWidget* parent = nullptr);

    // The control actions.
    void toggleMIDI(bool on);
    void toggleLunavelSound(bool on);
    void toggleMIDIPitchbend(bool on);
    void toggleMIDIPressure(int segment);
    void toggleMIDILegato(bool on);
    // The Done button of the pages pushed from here: silences every voice, then closes the popover.
    void PopoverDismiss();

    int sectionCount() const override;
    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    int footerHeight(int section) const override;
    QWidget* footerFor(int section) override;
    void didSelect(ui::IndexPath path) override;

private:
    LVController& controller_;
    LVMidiScreensHost& host_;
};

}  // namespace lv
