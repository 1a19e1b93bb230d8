// The engine reading its settings from a real settings store.

#include "LVClasses/midi/LVControllerMidiSettings.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "LVClasses/core/LVController.h"
#include "LVClasses/midi/LVMidiController.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

class StoreSettings : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lvmidi-settings-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place, so once the check passes pattern holds
        // the new directory's name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        // The controller is built over a store in a fresh directory, and loadDefaults runs before
        // any test reads it, so every test starts from the first-start values.
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->loadDefaults();
    }
    void TearDown() override {
        // The controller holds a reference to *defaults, so it is destroyed first; both go before
        // their directory is removed.
        controller.reset();
        defaults.reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    ManualRunLoop loop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
};

TEST_F(StoreSettings, PressureAndTouchChannelsComeFromTheStore) {
    LVControllerMidiSettings settings(*controller);
    // On first start voices 0 to 7 each read channel 1, while voice 9 and voice -1 fall outside
    // that range and read 0.
    for (int voice = 0; voice < 8; ++voice) EXPECT_EQ(settings.touchChannel(voice), 1) << "first start";
    EXPECT_EQ(settings.touchChannel(9), 0) << "no entry for the MIDI-only pool's extra voices";
    EXPECT_EQ(settings.touchChannel(-1), 0);
    // setMidiChannel(5, 2) puts voice 2 on channel 5, as the next check shows. The settings object
    // built before this call sees the change, so it reads the store at each call.
    controller->setMidiChannel(5, 2);
    controller->setMIDIPressure(1);
    EXPECT_EQ(settings.touchChannel(2), 5);
    EXPECT_EQ(settings.midiPressure(), 1);

    // The engine plays voice 2 on channel 5 and sends key pressure, as the store now says.
    setenv("JACK_DEFAULT_SERVER", ("lvtest-none-" + std::to_string(getpid())).c_str(), 1);
    test::LogCatcher log{"midi"};
    test::Host host;
    MidiSystem::Options options;
    options.api = MidiApi::Jack;
    options.networkPort = 0;
    options.networkAddress = htonl(INADDR_LOOPBACK);
    LVMidiController engine(settings, host, loop, options);
    engine.setAudiobusMIDI(true);
    engine.setActive(true);
    // Pad channel 0 leaves the channel to the touch mapping, so voice 2 goes out on channel 5 as
    // 0x94. Pressure mode 1 makes the aftertouch key pressure, 0xA4, carrying the note number.
    const LVMidiNote note = engine.sendMidiNoteOn(LVMidiPad{60, 0, 0}, 90, 2);
    engine.sendMidiAftertouch(note, 30, 2);
    EXPECT_EQ(host.sender->packets, (std::vector<std::vector<std::uint8_t>>{{0x94, 60, 90}, {0xA4, 60, 30}}));
}

}  // namespace
}  // namespace lv
