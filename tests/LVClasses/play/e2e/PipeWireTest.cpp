// Lunavel on a PipeWire graph that runs at 48000 Hz and may run at no other rate, as desktops run:
// through PipeWire's JACK (this test runs under pw-jack), the engine follows the graph's rate.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "LVClasses/play/app/Program.h"
#include "platform/jack/JackEnvironment.h"
#include "tests/LVClasses/play/e2e/PortPitch.h"
#include "tests/support/LunavelProcess.h"
#include "tests/support/PipeWireServer.h"

namespace lv::test {
namespace {

class OnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(JackEnvironment::runsPipeWireJack())
            << "this test runs under pw-jack (pipewire-jack, installed by scripts/setup); libjack here is "
            << JackEnvironment::loadedLibrary();
        try {
            server_ = std::make_unique<PipeWireServer>(PipeWireServer::Options{.rate = 48000});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        server_->makeDefault();
    }
    std::unique_ptr<PipeWireServer> server_;
};

TEST_F(OnPipeWire, C4IsInTuneAtTheOutputPortsOnA48kHzGraph) {
    // As main() decides it: the period PipeWire's JACK is asked for.
    play::Program::chooseSoundServer(nullptr);
    expectC4InTuneAtThePorts(48000);
}

// Ports of the named client that the default JACK server shows.
int portsOf(const std::string& client) {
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

// The library path without PipeWire's JACK folder: the program as a desktop entry or a link starts it.
std::string withoutPipeWireJack(const char* path) {
    std::stringstream in(path ? path : "");
    std::string folder, kept;
    while (std::getline(in, folder, ':')) {
        if (folder.empty() || folder.find("/pipewire-") != std::string::npos) continue;
        kept += (kept.empty() ? "" : ":") + folder;
    }
    return kept;
}

TEST_F(OnPipeWire, StartedWithoutPwJackTheProgramReachesPipeWiresJackByItself) {
    LunavelProcess lunavel({{"LD_LIBRARY_PATH", withoutPipeWireJack(std::getenv("LD_LIBRARY_PATH"))},
                            {"XDG_RUNTIME_DIR", server_->runtimeDir()},
                            {"PIPEWIRE_LATENCY", std::nullopt}});
    lunavel.start();
    EXPECT_TRUE(waitUntil([&] { return portsOf("Lunavel") == 2 && lunavel.said("Lunavel is running"); },
                          std::chrono::seconds(30)))
        << "no output ports in PipeWire's graph; the program said:\n"
        << lunavel.log();
    EXPECT_TRUE(lunavel.said("JACK through PipeWire")) << lunavel.log();
    EXPECT_TRUE(lunavel.said("(audio: JACK at 48000 Hz)")) << lunavel.log();
}

// A bare PipeWire (woken by its socket on a PulseAudio desktop, with no session manager to give it
// the sound card) plays to nothing: the program does not stay on its JACK.
TEST(OnABarePipeWire, TheProgramDoesNotStayOnItsJack) {
    std::unique_ptr<PipeWireServer> server;
    try {
        server = std::make_unique<PipeWireServer>(PipeWireServer::Options{.soundCard = false});
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    LunavelProcess lunavel({{"LD_LIBRARY_PATH", withoutPipeWireJack(std::getenv("LD_LIBRARY_PATH"))},
                            {"XDG_RUNTIME_DIR", server->runtimeDir()},
                            {"PIPEWIRE_LATENCY", std::nullopt},
                            // No other sound device either, whatever the machine has.
                            {"ALSA_CONFIG_PATH", "/dev/null"},
                            {"PULSE_SERVER", "unix:/nonexistent"}});
    lunavel.start();
    ASSERT_TRUE(waitUntil([&] { return lunavel.said("Lunavel is running"); }, std::chrono::seconds(60)))
        << lunavel.log();
    EXPECT_TRUE(lunavel.said("PipeWire's JACK plays to no sound device: starting again without it"))
        << lunavel.log();
    EXPECT_TRUE(lunavel.said("(audio: offline at")) << lunavel.log();
}

}  // namespace
}  // namespace lv::test
