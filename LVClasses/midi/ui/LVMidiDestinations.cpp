/*
 * Shows MIDI output as a table: section 0 holds one switch for network MIDI, and the next section
 * has one row per destination of the engine's wrapper, each with a switch for its use flag. The
 * page hands the engine a small delegate, so destinations added or removed reload the table. It
 * also rescans the wrapper when the application becomes active. Each row's switch first checks
 * that its row still shows the same destination.
 */
#include "LVClasses/midi/ui/LVMidiDestinations.h"

#include <QGuiApplication>

#include "LVClasses/core/LVController.h"
#include "LVClasses/midi/LVMidiController.h"
#include "LVClasses/midi/ui/LVMidiScreensHost.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

// The engine keeps its delegate weakly; this small object stands for the page (a widget owned by
// its navigation stack) and goes with it.
class LVMidiDestinations::Delegate : public LVMidiDestinationsDelegate {
public:
    explicit Delegate(LVMidiDestinations* page) : page_(page) {}
    void refresh() override { page_->destinationsChanged(); }

private:
    // The page owns this object through delegate_, and the engine holds it only weakly.
    LVMidiDestinations* page_;
};

LVMidiDestinations::LVMidiDestinations(ui::TableView::Style style, LVController& controller,
                                       LVMidiScreensHost& host, QWidget* parent)
    : ui::TablePage(style, parent),
      controller_(controller),
      host_(host),
      delegate_(std::make_shared<Delegate>(this)) {
    // Coming back to the foreground rescans, so destinations that changed meanwhile appear.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
    });
    setLVMidiController(host_.midiEngine());
}

LVMidiDestinations::~LVMidiDestinations() {
    // The delegate is withdrawn only while it is still this page's, so a page made later keeps its
    // own.
    if (engine_ && engine_->destinationsDelegate() == delegate_) engine_->setLVMidiDestinationsDelegate({});
}

void LVMidiDestinations::setLVMidiController(LVMidiController* engine) {
    // Switching engines first withdraws from the old one, under the same check as the destructor.
    if (engine_ && engine_->destinationsDelegate() == delegate_) engine_->setLVMidiDestinationsDelegate({});
    engine_ = engine;
    if (engine_) engine_->setLVMidiDestinationsDelegate(delegate_);
}

MidiSystem* LVMidiDestinations::midi() const {
    return engine_ ? engine_->midi() : nullptr;
}

void LVMidiDestinations::refresh() {
    // With no engine, or no wrapper before the first setActive, the table just reloads.
    if (MidiSystem* system = midi()) system->rescan();
    reload();
}

void LVMidiDestinations::destinationsChanged() {
    reload();
}

int LVMidiDestinations::rowCount(int section) const {
    if (section == 0) return 1;
    MidiSystem* system = midi();
    // Without a wrapper the section is empty, so cellFor never indexes destinations.
    return system ? static_cast<int>(system->destinations().size()) : 0;
}

ui::TableCell* LVMidiDestinations::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell(ui::TableCell::Style::Default);
    cell->setObjectName(QStringLiteral("MyCell"));
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->setSelectable(false);
    auto* toggle = new ui::Switch;
    if (path.section == 0) {
        cell->setText(QString::fromStdString(localized("EnableNetworkMIDI")));
        toggle->setOn(controller_.EnableNetworkMIDI());
        toggle->setOnValueChanged([this](bool on) { toggleEnableNetwork(on); });
    } else {
        MidiSystem* system = midi();
        // A row beyond the list (destinations changed before the reload) is shown blank, without a
        // switch.
        if (!system || path.row < 0 || path.row >= static_cast<int>(system->destinations().size()))
            return cell;
        const std::shared_ptr<MidiConnection>& destination = system->destinations()[path.row];
        cell->setText(QString::fromStdString(destination->name()));
        cell->setImage(ui::image(destination->isNetworkSession() ? "midi-net" : "midi-plug"));
        toggle->setOn(destination->use());
        toggle->setProperty("tag", path.row);
        std::weak_ptr<MidiConnection> shown = destination;
        // The row and a weak pointer are kept so that a switch flipped after the list changed,
        // with its destination gone or moved to another row, changes nothing instead of another
        // destination's flag.
        toggle->setOnValueChanged([this, row = path.row, shown](bool on) {
            MidiSystem* now = midi();
            auto still = shown.lock();
            if (!now || !still || row >= static_cast<int>(now->destinations().size()) ||
                now->destinations()[row] != still)
                return;  // the row's destination vanished or moved since it was shown
            toggleDestination(row, on);
        });
    }
    cell->setAccessoryWidget(toggle);
    return cell;
}

void LVMidiDestinations::toggleEnableNetwork(bool on) {
    // The setting is stored first, then the host updates audio and MIDI state.
    controller_.setEnableNetworkMIDI(on);
    host_.updateAudioAndMidiState();
    // The state machine may have made the engine (MIDI switched on meanwhile elsewhere).
    if (!engine_) setLVMidiController(host_.midiEngine());
    // Rescan and reload so that a network session row that came or went shows at once.
    if (MidiSystem* system = midi()) system->rescan();
    reload();
}

void LVMidiDestinations::toggleDestination(int row, bool on) {
    MidiSystem* system = midi();
    if (!system || row < 0 || row >= static_cast<int>(system->destinations().size())) return;
    // Only the flag changes: notes already started keep their route, and the next note-on builds a
    // route with or without this destination.
    system->destinations()[row]->setUse(on);
}

}  // namespace lv
