// Lunavel launched whole on a real JACK server (dummy driver) with MIDI out on, and another program
// whose two MIDI inputs are among its destinations: a note held with a finger while the layout in
// play is transposed or replaced, while a host connects the inter-app MIDI port, while a destination
// is switched off in the list, while the network session closes under it (its pitch wheel centred
// there too), or as the program quits, ends exactly once, with the number it started with, at every
// place its note-on reached; and its voice goes back to the pool, so the next touch strikes.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/midi/ui/LVMidiDestinations.h"
#include "LVClasses/midi/ui/MIDISettings.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Popover.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/platform/midi/RtpPeer.h"
#include "tests/support/JackFixture.h"
#include "tests/support/MidiRecorder.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Another program with two MIDI inputs, "a" and "b", that records every message it receives.
class MidiDump : public MidiRecorder {
public:
    MidiDump() : MidiRecorder(uniqueClientName("lvdump"), {"a", "b"}) {}

    // How many messages of kind (status high nibble) for note came in on input i.
    int count(int i, int kind, int note) {
        const auto& all = messages();  // drained once: a second drain could move the list
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Message& m) {
            return m.input == i && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == kind && m.bytes[1] == note;
        }));
    }
    int count(int i, int kind) {
        const auto& all = messages();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Message& m) {
            return m.input == i && !m.bytes.empty() && (m.bytes[0] & 0xF0) == kind;
        }));
    }
    // What came in, for a failure's message (with the cycles JACK gave up on, whose MIDI is lost).
    std::string describe() {
        std::string out = "xruns: " + std::to_string(xruns()) + "\n";
        for (const Message& m : messages()) {
            out += std::string(m.input ? "b:" : "a:");
            for (std::uint8_t byte : m.bytes) out += " " + std::to_string(byte);
            out += "\n";
        }
        return out;
    }
};

constexpr int kNoteOn = 0x90, kNoteOff = 0x80;

class HeldNote : public JackTest {
protected:
    // A long period leaves a loaded machine room to run every client in time: a cycle given up on
    // (an xrun) loses the MIDI written in it, as JACK does for any data.
    JackServer::Options serverOptions() const override { return {48000, 1024}; }

    void SetUp() override {
        JackTest::SetUp();
        if (HasFatalFailure()) return;
        dump = std::make_unique<MidiDump>();
        ASSERT_TRUE(dump->ok()) << "the MIDI dump cannot join the JACK server";
        app = std::make_unique<LaunchedApp>();
        app->configure = [](ApplicationDelegate::Options& options) {
            options.audio.backends = {AudioController::Backend::Jack};
            options.midi.api = MidiApi::Jack;
            options.midi.networkPort = 0;
            options.midi.networkAddress = htonl(INADDR_LOOPBACK);
        };
        app->launch();
        ASSERT_EQ(app->delegate().audioController()->backend(), AudioController::Backend::Jack);
        // MIDI out to the destinations, with the sound kept.
        app->controller().setMIDIOut(true);
        app->controller().setLunavelSoundWhenMIDIOn(true);
        app->delegate().updateAudioAndMidiState();
        ASSERT_TRUE(pumpUntil(app->loop, [&] {
            app->loop.advance(RunLoop::Seconds(1));  // the MIDI layer's rescans find the dump's inputs
            return dump->connected(0) && dump->connected(1);
        })) << "the dump's inputs never became destinations";
        pool = app->play().availableVoices().size();
        ASSERT_GT(pool, 0u);
        view = app->delegate().window()->findChild<play::PlayAreaView*>();
        ASSERT_NE(view, nullptr);
        finger = QTest::createTouchDevice();
    }
    void TearDown() override {
        app.reset();
        dump.reset();
        JackTest::TearDown();
    }

    // Puts the finger on the first pad of the slot in play; its note.
    int press() {
        auto pads = app->play().getCurrentPadlayout()->pads();
        const LVPad& pad = *pads->front();
        at = view->mapFromScene(QPointF(pad.center().x, pad.center().y));
        QTest::touchEvent(view->viewport(), finger).press(0, at);
        app->loop.runPending();
        return static_cast<int>(pad.midi());
    }
    void lift() {
        QTest::touchEvent(view->viewport(), finger).release(0, at);
        app->loop.runPending();
    }
    // Runs the program until done holds (false after 10 s), then a little longer, so that a message
    // that should not come has had its chance to.
    bool until(const std::function<bool()>& done) {
        const bool ok = pumpUntil(app->loop, done);
        pumpUntil(
            app->loop, [] { return false; }, std::chrono::milliseconds(300));
        return ok;
    }
    // The voice is back in the pool and the next touch strikes: its note-on reaches input i.
    void nextTouchStrikes(int i) {
        EXPECT_EQ(app->play().touchCount(), 0u);
        EXPECT_EQ(app->play().availableVoices().size(), pool) << "a voice was lost";
        const int before = dump->count(i, kNoteOn);
        const int note = press();
        EXPECT_TRUE(until([&] { return dump->count(i, kNoteOn) > before; }))
            << "the next touch made no note\n"
            << dump->describe();
        lift();
        EXPECT_TRUE(until([&] { return dump->count(i, kNoteOff, note) > 0; })) << dump->describe();
    }
    // A note-on of note at both inputs, each once.
    void heardAtBoth(int note) {
        ASSERT_TRUE(until([&] { return dump->count(0, kNoteOn, note) && dump->count(1, kNoteOn, note); }))
            << dump->describe();
        ASSERT_EQ(dump->count(0, kNoteOn), 1) << dump->describe();
        ASSERT_EQ(dump->count(1, kNoteOn), 1) << dump->describe();
    }
    // Exactly one note-off at each input, of note, and no other.
    void endedOnceAtBoth(int note) {
        EXPECT_TRUE(until([&] { return dump->count(0, kNoteOff) && dump->count(1, kNoteOff); }))
            << "the note never ended\n"
            << dump->describe();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(dump->count(i, kNoteOff, note), 1) << dump->describe();
            EXPECT_EQ(dump->count(i, kNoteOff), 1) << dump->describe();
        }
    }

    std::unique_ptr<MidiDump> dump;
    std::unique_ptr<LaunchedApp> app;
    std::size_t pool = 0;
    play::PlayAreaView* view = nullptr;
    QPointingDevice* finger = nullptr;
    QPoint at;
};

TEST_F(HeldNote, ATranspositionWhileItSoundsEndsTheNoteThatStarted) {
    const int note = press();
    heardAtBoth(note);
    app->bar().upButton()->click();
    app->loop.runPending();
    ASSERT_EQ(static_cast<int>(app->play().getCurrentPadlayout()->pads()->front()->midi()), note + 1);
    lift();
    endedOnceAtBoth(note);
    nextTouchStrikes(0);
}

// Quitting with a finger down: the note's end reaches every destination before the program's MIDI
// ports leave the graph.
TEST_F(HeldNote, QuittingWhileItSoundsEndsItEverywhere) {
    const int note = press();
    heardAtBoth(note);
    app->quit();
    endedOnceAtBoth(note);
}

// The layout in play replaced under the finger, as each way of replacing it does: the finger's note
// ends then, and its voice is free again.
struct Replacement {
    const char* name;
    std::function<void(LaunchedApp&)> replace;
};

void PrintTo(const Replacement& r, std::ostream* os) {
    *os << r.name;
}

class HeldNoteReplaced : public HeldNote, public ::testing::WithParamInterface<Replacement> {};

TEST_P(HeldNoteReplaced, EndsTheNoteAndFreesTheVoice) {
    const int note = press();
    heardAtBoth(note);
    GetParam().replace(*app);
    endedOnceAtBoth(note);
    lift();
    nextTouchStrikes(0);
}

const Replacement kReplacements[] = {
    // A downloaded or chosen layout goes into the slot in play.
    {"IntoTheSlotInPlay",
     [](LaunchedApp& app) {
         // Nothing but the slot holds the layout in play when it is replaced.
         auto layout = app.play().getCurrentPadlayout()->deepCopy();
         app.controller().changeToPadlayout(layout);
     }},
    // An inter-app host or session manager restores its saved slots.
    {"RestoredByAHost",
     [](LaunchedApp& app) { app.play().loadInterAppState(app.play().interAppStateForCurrentState()); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, HeldNoteReplaced, ::testing::ValuesIn(kReplacements),
                         [](const auto& r) { return std::string(r.param.name); });

// A host connecting the inter-app MIDI port while the note sounds takes the notes that start from
// then on; the held note still ends where it went: once at a (a destination only) and once at b (a
// destination, and now fed by the port as well).
TEST_F(HeldNote, AHostConnectingTheMidiPortDoesNotDivertItsNoteOff) {
    const int note = press();
    heardAtBoth(note);
    ASSERT_TRUE(dump->connectFrom("Lunavel:MIDISend", 1));
    ASSERT_TRUE(pumpUntil(app->loop, [&] { return app->controller().AudiobusMIDIOut(); }))
        << "the state machine never took the inter-app path";
    lift();
    endedOnceAtBoth(note);
    // The next note goes through the port alone.
    nextTouchStrikes(1);
    EXPECT_EQ(dump->count(0, kNoteOn), 1) << dump->describe();
}

// Opening the MIDI settings over a held note silences the surface: the note ends at every
// destination then, not when the finger lifts (a release the popover may never pass on), and the
// page stays open. A destination then switched off in the destinations list hears no second
// note-off at the lift, and the next note goes only to the destination still on.
TEST_F(HeldNote, OpeningTheMidiSettingsEndsItAndASwitchedOffDestinationHearsNoMore) {
    const int note = press();
    heardAtBoth(note);
    app->bar().SettingsMenu(app->bar().SettingsButton());
    app->bar().SettingsMenuView()->didSelect({1, 1});  // MIDI
    endedOnceAtBoth(note);
    ASSERT_TRUE(app->bar().myController()->isPresented()) << "ending the note closed the settings";
    app->loop.advance(RunLoop::Seconds(1));
    auto top = [&] {
        ui::Popover* popover = app->bar().myController();
        auto* stack = popover ? dynamic_cast<ui::NavigationStack*>(popover->content()) : nullptr;
        return stack ? stack->top() : nullptr;
    };
    auto* midiPage = dynamic_cast<MIDISettings*>(top());
    ASSERT_NE(midiPage, nullptr);
    ui::TableCell* destinationsRow = midiPage->table()->cellAt({1, 0});
    ASSERT_NE(destinationsRow, nullptr);
    QTest::mouseClick(destinationsRow, Qt::LeftButton, Qt::NoModifier, destinationsRow->rect().center());
    app->loop.advance(RunLoop::Seconds(1));
    auto* list = dynamic_cast<LVMidiDestinations*>(top());
    ASSERT_NE(list, nullptr);
    ui::Switch* toggle = nullptr;
    for (int row = 0; row < list->rowCount(1) && !toggle; ++row) {
        ui::TableCell* cell = list->table()->cellAt({1, row});
        if (cell && cell->textLabel()->text().toStdString() == dump->input(0))
            toggle = dynamic_cast<ui::Switch*>(cell->accessoryWidget());
    }
    ASSERT_NE(toggle, nullptr) << "no row for " << dump->input(0);
    ASSERT_TRUE(toggle->isOn());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_FALSE(toggle->isOn());

    lift();
    endedOnceAtBoth(note);
    nextTouchStrikes(1);
    EXPECT_EQ(dump->count(0, kNoteOn), 1) << "the next note reached the destination switched off\n"
                                          << dump->describe();
}

// The network session switched off while a note sounds, by either switch that does it: its peer hears
// the legato controller, the note end and the pitch wheel's centre (a touch's note sends a bend)
// before the session says goodbye, and nothing more after; the destinations, still open, hear the
// note end once when the finger lifts.
struct Closing {
    const char* name;
    std::function<void(LaunchedApp&)> close;
};

void PrintTo(const Closing& c, std::ostream* os) {
    *os << c.name;
}

class HeldNoteInTheSession : public HeldNote, public ::testing::WithParamInterface<Closing> {
protected:
    // The peer's MIDI messages until none comes for a while.
    std::vector<Bytes> heard() {
        std::vector<Bytes> out;
        for (Bytes rtp = data.receive(500); !rtp.empty(); rtp = data.receive(500)) {
            if (rtp.size() > 13 && rtp[1] == 0x61) out.emplace_back(rtp.begin() + 13, rtp.end());
        }
        return out;
    }
    Socket control, data;
};

TEST_P(HeldNoteInTheSession, ThePeerHearsTheNoteEndBeforeTheSessionCloses) {
    app->controller().setEnableNetworkMIDI(true);
    app->delegate().updateAudioAndMidiState();
    RtpMidiSession* session = app->delegate().lvMidiController()->midi()->networkSession();
    ASSERT_NE(session, nullptr) << "the network session did not start";
    ASSERT_TRUE(joinSession(control, data, session->controlPort(), 0xBEEF));

    const int note = press();
    heardAtBoth(note);
    const std::vector<Bytes> started = heard();
    ASSERT_FALSE(started.empty());
    ASSERT_EQ(started.front().size(), 3u);
    const std::uint8_t channel = started.front()[0] & 0x0F;
    ASSERT_EQ(started.front(), (Bytes{static_cast<std::uint8_t>(kNoteOn | channel),
                                      static_cast<std::uint8_t>(note), started.front()[2]}));
    ASSERT_EQ(started.back(), (Bytes{static_cast<std::uint8_t>(0xB0 | channel), 68, 100}));

    GetParam().close(*app);
    EXPECT_EQ(heard(), (std::vector<Bytes>{{static_cast<std::uint8_t>(0xB0 | channel), 68, 0},
                                           {static_cast<std::uint8_t>(kNoteOff | channel),
                                            static_cast<std::uint8_t>(note), 0},
                                           {static_cast<std::uint8_t>(0xE0 | channel), 0x00, 0x40}}));
    const Bytes bye = control.receive();
    ASSERT_GE(bye.size(), 4u);
    EXPECT_EQ(bye[2], 'B') << "the session did not say goodbye";

    lift();
    endedOnceAtBoth(note);
    EXPECT_TRUE(heard().empty()) << "the peer heard more after the goodbye";
    EXPECT_EQ(app->play().touchCount(), 0u);
    EXPECT_EQ(app->play().availableVoices().size(), pool) << "a voice was lost";
}

const Closing kClosings[] = {
    // The network row of the destinations page.
    {"NetworkSwitchedOff",
     [](LaunchedApp& app) {
         app.controller().setEnableNetworkMIDI(false);
         app.delegate().updateAudioAndMidiState();
     }},
    // The MIDI switch of the MIDI page.
    {"MidiOutSwitchedOff",
     [](LaunchedApp& app) {
         app.controller().setMIDIOut(false);
         app.delegate().updateAudioAndMidiState();
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, HeldNoteInTheSession, ::testing::ValuesIn(kClosings),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lv::test
