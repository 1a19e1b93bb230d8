// Lunavel on real sound servers: in tune at whatever rate a JACK server runs, also after the server
// restarts at another rate, and heard as soon as a server starts after it.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/play/app/SoundNotice.h"
#include "platform/jack/JackClients.h"
#include "tests/LVClasses/play/e2e/PortPitch.h"
#include "tests/support/JackServer.h"
#include "tests/support/LunavelProcess.h"
#include "tests/support/PipeWireServer.h"

namespace lv::test {
namespace {

using Backend = AudioController::Backend;

std::unique_ptr<JackServer> startServer(JackServer::Options options = {}) {
    try {
        auto server = std::make_unique<JackServer>(options);
        server->makeDefault();
        return server;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
}

// The audio ports of the named client on the default JACK server.
int audioPortsOf(const std::string& client) {
    jack_client_t* me = jack_client_open(uniqueClientName("looker").c_str(), JackNoStartServer, nullptr);
    if (!me) return 0;
    int n = 0;
    if (const char** ports = jack_get_ports(me, ("^" + client + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, 0)) {
        while (ports[n]) ++n;
        jack_free(ports);
    }
    jack_client_close(me);
    return n;
}

class OnJackd : public ::testing::TestWithParam<int> {};

TEST_P(OnJackd, C4IsInTuneAtTheOutputPorts) {
    // A long period leaves a loaded machine room to run both clients in time: a cycle given up on
    // (an xrun) would let the next one write the ports while the recorder still reads them.
    auto server = startServer({.sampleRate = GetParam(), .period = 1024});
    ASSERT_TRUE(server);
    expectC4InTuneAtThePorts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, OnJackd, ::testing::Values(44100, 48000));

// The JACK server restarted at another rate under the running program, as a player changing the rate
// restarts it: the program rejoins it, every patch is reopened at the new rate, the receivers the
// program resolved reach objects again, and a held C4 is in tune.
TEST(OnJackd, ARestartAtAnotherRateReopensThePatchesAndC4StaysInTune) {
    auto server = startServer({.sampleRate = 48000, .period = 1024});
    ASSERT_TRUE(server);
    LaunchedApp app;
    ASSERT_NO_FATAL_FAILURE(launchOnJack(app));
    ApplicationDelegate& delegate = app.delegate();
    AudioController& audio = *delegate.audioController();
    ASSERT_EQ(PdBase::sampleRate(), 48000.0f);
    const int oldMain = delegate.mainPatchDollarZero();
    const std::vector<int> oldVoices = delegate.voicePatchDollarZeros();
    ASSERT_EQ(oldVoices.size(), 8u);

    // As a player restarts it: stopped, and started at the new rate once the program has let go of
    // the old server (this process may open no client before then, libjack's rule).
    server->stop();
    ASSERT_TRUE(
        pumpUntil(app.loop, [&] { return audio.backend() == Backend::None && !JackClients::serverGone(); }));
    server->restartAt(44100);
    ASSERT_TRUE(pumpUntil(
        app.loop,
        [&] {
            app.loop.advance(RunLoop::Seconds(0.1));
            return audio.backend() == Backend::Jack && PdBase::sampleRate() == 44100.0f;
        },
        std::chrono::seconds(20)))
        << "the program never followed the server to 44100 Hz";
    EXPECT_EQ(audio.sampleRate(), 44100);

    auto bound = [](int dollarZero, const char* word) {
        return PdBase::hasReceiver(PdBase::receiver(std::to_string(dollarZero) + "-" + word));
    };
    const int main = delegate.mainPatchDollarZero();
    EXPECT_NE(main, oldMain);
    for (const char* word : {"reverbon", "reverboff", "reverbwet"}) {
        EXPECT_TRUE(bound(main, word)) << word;
        EXPECT_FALSE(bound(oldMain, word)) << word << " of the closed main patch";
    }
    // The pool's voices send to the reopened voice patches, none to a closed one.
    const auto& voices = app.play().availableVoices();
    ASSERT_EQ(voices.size(), 8u);
    for (const auto& voice : voices) {
        const int dz = voice->dollarZero();
        EXPECT_TRUE(bound(dz, "pluck") && bound(dz, "banger")) << dz;
        EXPECT_EQ(std::count(oldVoices.begin(), oldVoices.end(), dz), 0) << dz;
    }
    expectC4InTuneAtThePorts(app, 44100);
}

// The program itself, started while no sound server runs (nor any sound card answers), then the
// JACK server: the program's output ports are on it within 2 s of it starting.
TEST(StartedBeforeItsServer, TheProgramsOutputPortsAreOnTheServerWithin2sOfItStarting) {
    auto server = startServer();
    ASSERT_TRUE(server);
    server->stop();  // its name is known; now it is gone
    LunavelProcess lunavel({{"JACK_DEFAULT_SERVER", server->name()},
                            // No sound card either, whatever the machine has.
                            {"ALSA_CONFIG_PATH", "/dev/null"},
                            {"PULSE_SERVER", "unix:/nonexistent"}});
    lunavel.start();
    ASSERT_TRUE(waitUntil([&] { return lunavel.said("Lunavel is running"); }, std::chrono::seconds(60)))
        << lunavel.log();
    ASSERT_TRUE(lunavel.said("rendering offline")) << lunavel.log();

    server->restart();
    EXPECT_TRUE(waitUntil([&] { return audioPortsOf("Lunavel") == 2; }, std::chrono::seconds(2)))
        << "no output ports 2 s after the server started; the program said:\n"
        << lunavel.log();
    EXPECT_TRUE(lunavel.running());
}

// On a PipeWire desktop where a JACK server of its own runs (jackd, here at 44.1 kHz where PipeWire's
// graph runs at 48), the program keeps to jackd: it does not start again on PipeWire's JACK.
TEST(BesidePipeWire, ARunningJackdIsTheServerTheProgramJoins) {
    std::unique_ptr<PipeWireServer> pipewire;
    try {
        pipewire = std::make_unique<PipeWireServer>(PipeWireServer::Options{.rate = 48000});
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    auto server = startServer({.sampleRate = 44100});
    ASSERT_TRUE(server);
    LunavelProcess lunavel(
        {{"JACK_DEFAULT_SERVER", server->name()}, {"XDG_RUNTIME_DIR", pipewire->runtimeDir()}});
    lunavel.start();
    EXPECT_TRUE(waitUntil([&] { return audioPortsOf("Lunavel") == 2 && lunavel.said("Lunavel is running"); },
                          std::chrono::seconds(60)))
        << lunavel.log();
    EXPECT_TRUE(lunavel.said("(audio: JACK at 44100 Hz)")) << lunavel.log();
    EXPECT_FALSE(lunavel.said("PipeWire")) << lunavel.log();
}

// The notice on the play screen: there while nothing can be heard, closed by the player, gone when a
// server comes, back when it goes.
TEST(StartedBeforeItsServer, ANoticeSaysSoWhileThereIsNoSoundOutput) {
    auto server = startServer();
    ASSERT_TRUE(server);
    server->stop();
    LaunchedApp app;
    app.configure = [](ApplicationDelegate::Options& options) {
        options.audio.backends = {Backend::Jack, Backend::Offline};
        options.audio.jackClientName = uniqueClientName("Lunavel");
    };
    app.launch();
    AudioController& audio = *app.delegate().audioController();
    ASSERT_EQ(audio.backend(), Backend::Offline);
    play::SoundNotice* notice = app.program().soundNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->label()->text().toStdString(),
              "No sound output: Lunavel plays as soon as a JACK server starts");
    EXPECT_EQ(notice->parentWidget(), app.root().view());
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(notice->geometry()));
    notice->closeButton()->click();
    EXPECT_FALSE(notice->isVisible());

    server->restart();
    // The look runs once a second on the main run loop.
    ASSERT_TRUE(pumpUntil(app.loop, [&] {
        app.loop.advance(RunLoop::Seconds(0.1));
        return audio.backend() == Backend::Jack;
    })) << "the program never joined the server";
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(audioPortsOf(audio.jack()->clientName()), 2);

    server->crash();
    ASSERT_TRUE(pumpUntil(app.loop, [&] { return !audio.soundOutput(); }));
    EXPECT_TRUE(notice->isVisible()) << "closed once, the notice stays away for good";
}

}  // namespace
}  // namespace lv::test
