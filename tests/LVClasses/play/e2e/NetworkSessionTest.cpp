// Lunavel launched whole with MIDI out and the network session switched on: the session is found on
// the local network (a real avahi-daemon on a private bus) under the program's name and the session's
// control port, and is no more once the session is switched off.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/AvahiServer.h"

namespace lv::test {
namespace {

TEST(NetworkSession, AnnouncedOnTheLocalNetworkWhileOn) {
    std::unique_ptr<AvahiServer> avahi;
    try {
        avahi = std::make_unique<AvahiServer>();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    LaunchedApp app;
    app.configure = [](ApplicationDelegate::Options& options) {
        options.midi.api = MidiApi::Jack;  // no server: only the network session matters here
        options.midi.networkPort = 0;
        options.midi.networkAddress = htonl(INADDR_LOOPBACK);
    };
    app.launch();
    auto announced = [&] { return avahi->browse(MidiSystem::kNetworkServiceType); };
    auto until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };

    app.controller().setMIDIOut(true);
    app.controller().setEnableNetworkMIDI(true);
    app.delegate().updateAudioAndMidiState();
    MidiSystem* midi = app.delegate().lvMidiController()->midi();
    ASSERT_NE(midi, nullptr);
    ASSERT_TRUE(midi->networkEnabled());
    const AvahiServer::Service session{"Lunavel", midi->networkSession()->controlPort()};
    EXPECT_TRUE(until([&] {
        const auto found = announced();
        return !found.empty() && found.front() == session;
    })) << "the session was not announced";

    app.controller().setEnableNetworkMIDI(false);
    app.delegate().updateAudioAndMidiState();
    EXPECT_TRUE(until([&] { return announced().empty(); })) << "still announced once switched off";
}

}  // namespace
}  // namespace lv::test
