#pragma once
// The page that lists the MIDI destinations, each with a switch that says whether MIDI output goes
// there, under a first row that switches the network session on and off. It is the MIDI engine's
// destination delegate while it exists, so destinations that appear or vanish show at once; it also
// rescans whenever the application becomes active again.
//
// Use flags live in the engine's connections (memory only); a switch acts on the destination its
// row showed when it was built, so a switch whose destination has vanished, or whose row now shows
// another destination, changes nothing.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/Table.h"

namespace lv {

class LVController;
class LVMidiController;
class LVMidiScreensHost;
class MidiConnection;
class MidiSystem;

class LVMidiDestinations : public ui::TablePage {
public:
    LVMidiDestinations(ui::TableView::Style style, LVController& controller, LVMidiScreensHost& host,
                       QWidget* parent = nullptr);
    ~LVMidiDestinations() override;

    // The engine whose destinations are shown (the host's at construction); this page becomes its
    // destination delegate. Null: only the network row.
    void setLVMidiController(LVMidiController* engine);
    LVMidiController* midiController() const { return engine_; }

    // Rescans the system's MIDI devices now, then reloads.
    void refresh();
    // The engine's notice that a destination appeared or vanished: the engine's list is already
    // current (it tells its delegate after updating), so the table is reloaded without a rescan of
    // its own, which would re-enter the rescan that is telling us.
    void destinationsChanged();

    void toggleEnableNetwork(bool on);
    // Sets the use flag of destination row, when the row is still within the list.
    void toggleDestination(int row, bool on);

    int sectionCount() const override { return 2; }
    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;

private:
    class Delegate;
    MidiSystem* midi() const;

    LVController& controller_;
    LVMidiScreensHost& host_;
    LVMidiController* engine_ = nullptr;
    std::shared_ptr<Delegate> delegate_;
};

}  // namespace lv
