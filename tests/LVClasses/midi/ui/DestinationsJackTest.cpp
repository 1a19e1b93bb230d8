// The destination list against a real JACK server (dummy driver): a test client's MIDI input appears
// and vanishes while the page is shown, its switch sets the engine's use flag, a switch whose row no
// longer shows its destination changes nothing, and the network row stores its setting and lists the
// session's destination.

#include <jack/jack.h>
#include <netinet/in.h>

#include <QTest>
#include <chrono>
#include <thread>

#include "LVClasses/midi/LVMidiController.h"
#include "LVClasses/midi/ui/LVMidiDestinations.h"
#include "LVClasses/midi/ui/LVMidiScreensHost.h"
#include "platform/ui/Controls.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/LVClasses/midi/ui/MidiUiFixture.h"
#include "tests/support/JackFixture.h"

namespace lv::test {
namespace {

// The screens' host: the state machine's part that the network row relies on (the session follows
// the stored setting), and the popover's dismissal.
struct ScreensHost : LVMidiScreensHost {
    LVController* controller = nullptr;
    LVMidiController* engine = nullptr;
    int stateRuns = 0;
    int dismissals = 0;
    // Stands in for the state machine: counts each run and makes the MIDI system's network flag
    // follow the controller's stored EnableNetworkMIDI; it does nothing until SetUp wires the
    // engine, or while the engine has no MIDI system.
    void updateAudioAndMidiState() override {
        ++stateRuns;
        if (engine && engine->midi()) engine->midi()->setNetworkEnabled(controller->EnableNetworkMIDI());
    }
    LVMidiController* midiEngine() override { return engine; }
    void padlayoutDismiss() override { ++dismissals; }
};

class DestinationsOnJack : public JackTest {
protected:
    void SetUp() override {
        JackTest::SetUp();
        // If the JACK server did not come up, the rest of the setup is skipped.
        if (HasFatalFailure()) return;
        store = std::make_unique<Store>();
        // JackNoStartServer makes the probe join the fixture's server instead of starting its own.
        client = jack_client_open("lvdest-probe", JackNoStartServer, nullptr);
        ASSERT_NE(client, nullptr) << "the test client cannot join the JACK server";
        ASSERT_EQ(jack_activate(client), 0);
        MidiSystem::Options options;
        options.api = MidiApi::Jack;
        options.networkPort = 0;
        options.networkAddress = htonl(INADDR_LOOPBACK);
        // The store is made first because the engine runs on its loop.
        engine = std::make_unique<LVMidiController>(settings, midiHost, store->loop, options);
        engine->setActive(true);
        host.controller = store->controller.get();
        host.engine = engine.get();
    }
    void TearDown() override {
        // The page goes first because it is the engine's delegate; the store goes last because the
        // engine uses its loop.
        page.reset();
        engine.reset();
        if (client) jack_client_close(client);
        store.reset();
        JackTest::TearDown();
    }
    // Registers the probe's MIDI input, which the engine lists as a destination after a rescan.
    void plug() { port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0); }
    void unplug() {
        jack_port_unregister(client, port);
        port = nullptr;
    }
    // Uses the name JACK actually gave the client, which may differ from the one asked for.
    std::string probeName() const { return std::string(jack_get_client_name(client)) + ":in"; }
    // The row that shows name, or -1.
    int rowOf(const std::string& name) {
        // Rows without a cell are skipped.
        for (int r = 0; r < page->rowCount(1); ++r) {
            ui::TableCell* cell = page->table()->cellAt({1, r});
            if (cell && cell->textLabel()->text().toStdString() == name) return r;
        }
        return -1;
    }
    ui::Switch* switchAt(ui::IndexPath path) {
        ui::TableCell* cell = page->table()->cellAt(path);
        // Null when there is no cell or its accessory is not a Switch.
        return cell ? dynamic_cast<ui::Switch*>(cell->accessoryWidget()) : nullptr;
    }
    MidiConnection* destination(const std::string& name) {
        for (const auto& d : engine->midi()->destinations())
            if (d->name() == name) return d.get();
        return nullptr;
    }
    // Runs the engine's 1.0 s rescans until want() holds (JACK registers ports on its own thread).
    bool rescanUntil(const std::function<bool()>& want) {
        // At most 50 rounds, each firing the loop's timers one second on and then giving JACK's
        // thread 20 ms, so about one second of real time in all.
        for (int i = 0; i < 50 && !want(); ++i) {
            store->loop.advance(RunLoop::Seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return want();
    }
    // Deletes widgets queued with deleteLater.
    static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    LogCatcher log{"midi"};
    std::unique_ptr<Store> store;
    Settings settings;
    Host midiHost;
    ScreensHost host;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::unique_ptr<LVMidiController> engine;
    std::unique_ptr<LVMidiDestinations> page;
};

TEST_F(DestinationsOnJack, ListFollowsDestinationsWhileShownAndSwitchesSetTheUseFlag) {
    page = std::make_unique<LVMidiDestinations>(ui::TableView::Style::Grouped, *store->controller, host);
    page->resize(320, 400);
    page->show();
    page->reload();
    // Showing and reloading the page registers it as the engine's destinations delegate.
    EXPECT_EQ(engine->destinationsDelegate().get() != nullptr, true) << "the page is the engine's delegate";
    EXPECT_EQ(rowOf(probeName()), -1);
    EXPECT_EQ(page->table()->cellAt({0, 0})->textLabel()->text(), QStringLiteral("Network session"));

    plug();
    ASSERT_TRUE(rescanUntil([&] { return rowOf(probeName()) >= 0; })) << "the new destination shows at once";
    const int row = rowOf(probeName());
    ui::Switch* toggle = switchAt({1, row});
    ASSERT_NE(toggle, nullptr);
    // A newly found destination starts switched on.
    EXPECT_TRUE(toggle->isOn());
    EXPECT_FALSE(page->table()->cellAt({1, row})->image().isNull());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(destination(probeName())->use());

    // The destination vanishes: its row goes; the switch it had changes nothing any more.
    ui::Switch* stale = switchAt({1, row});
    unplug();
    ASSERT_TRUE(rescanUntil([&] { return rowOf(probeName()) < 0; }));
    // Snapshot of every use flag, to compare after the stale click and an out-of-range toggle.
    const std::size_t count = engine->midi()->destinations().size();
    std::vector<bool> flags;
    for (const auto& d : engine->midi()->destinations()) flags.push_back(d->use());
    QTest::mouseClick(stale, Qt::LeftButton);
    // An index one past the last destination must change nothing either.
    page->toggleDestination(static_cast<int>(count), false);
    std::vector<bool> after;
    for (const auto& d : engine->midi()->destinations()) after.push_back(d->use());
    EXPECT_EQ(after, flags);
    // After this the old switches are deleted, so stale is not touched again.
    flush();

    // Plugged in again: a new connection, switched on.
    plug();
    ASSERT_TRUE(rescanUntil([&] { return rowOf(probeName()) >= 0; }));
    EXPECT_TRUE(switchAt({1, rowOf(probeName())})->isOn());

    page.reset();
    // Destroying the page unregisters it from the engine.
    EXPECT_EQ(engine->destinationsDelegate(), nullptr) << "a closed page is no longer told";
}

TEST_F(DestinationsOnJack, NetworkRowStoresTheSettingAndListsTheSession) {
    page = std::make_unique<LVMidiDestinations>(ui::TableView::Style::Grouped, *store->controller, host);
    page->resize(320, 400);
    page->show();
    page->reload();
    // The click stores the setting and runs the state machine once, which turns on the network
    // session.
    QTest::mouseClick(switchAt({0, 0}), Qt::LeftButton);
    EXPECT_TRUE(store->defaults->boolForKey("EnableNetworkMIDI"));
    EXPECT_EQ(host.stateRuns, 1);
    const int row = rowOf(MidiSystem::kNetworkDestinationName);
    ASSERT_GE(row, 0) << "listed after the page's own rescan";
    // Relies on section 1's rows following the order of destinations().
    EXPECT_TRUE(engine->midi()->destinations()[static_cast<std::size_t>(row)]->isNetworkSession());

    // Deletes widgets queued for deletion before the switch is looked up again.
    flush();
    QTest::mouseClick(switchAt({0, 0}), Qt::LeftButton);
    EXPECT_FALSE(store->defaults->boolForKey("EnableNetworkMIDI"));
    // Switching the network off removes the session's row.
    EXPECT_EQ(rowOf(MidiSystem::kNetworkDestinationName), -1);
}

}  // namespace
}  // namespace lv::test
