// Lunavel on a PipeWire graph that runs at 48000 Hz and may run at no other rate, as desktops run:
// through PipeWire's JACK (this test runs under pw-jack), the engine follows the graph's rate.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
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

// The last period the program's log tells ("period N frames", or "a period of N frames").
int loggedPeriod(const std::string& log) {
    int period = 0;
    for (std::size_t at = log.find("period "); at != std::string::npos; at = log.find("period ", at + 1)) {
        std::size_t digits = at + 7;
        if (log.compare(digits, 3, "of ") == 0) digits += 3;
        if (digits < log.size() && std::isdigit(static_cast<unsigned char>(log[digits])))
            period = std::atoi(log.c_str() + digits);
    }
    return period;
}

// Another program in the graph that asked for its own period: it reads the period its cycles run.
class Player {
public:
    explicit Player(const char* latency) {
        const char* before = std::getenv("PIPEWIRE_LATENCY");
        const std::string kept = before ? before : "";
        ::setenv("PIPEWIRE_LATENCY", latency, 1);  // read as the client opens
        client_ = jack_client_open(uniqueClientName("player").c_str(), JackNoStartServer, nullptr);
        before ? ::setenv("PIPEWIRE_LATENCY", kept.c_str(), 1) : ::unsetenv("PIPEWIRE_LATENCY");
        if (!client_) return;
        jack_set_process_callback(client_, &Player::process, this);
        jack_activate(client_);
    }
    ~Player() {
        if (client_) jack_client_close(client_);
    }
    // The period of its cycles once it has run a few with it.
    int period() const { return cycles_ >= 4 ? frames_.load() : 0; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Player*>(arg);
        if (self->frames_.exchange(static_cast<int>(frames)) != static_cast<int>(frames)) self->cycles_ = 0;
        ++self->cycles_;
        return 0;
    }
    jack_client_t* client_ = nullptr;
    std::atomic<int> frames_{0}, cycles_{0};
};

// A program already plays in the graph with a long period; Lunavel joins asking for a shorter one.
// PipeWire's JACK tells a client, right after it joins, the period the graph ran until then, and
// settles on the shorter one after: the log tells the period the program's client runs.
TEST_F(OnPipeWire, TheLogTellsThePeriodTheProgramRuns) {
    const Player other("1024/48000");
    ASSERT_TRUE(waitUntil([&] { return other.period() == 1024; }, std::chrono::seconds(10)))
        << "the graph runs " << other.period();
    LunavelProcess lunavel({{"XDG_RUNTIME_DIR", server_->runtimeDir()}, {"PIPEWIRE_LATENCY", std::nullopt}});
    lunavel.start();
    ASSERT_TRUE(waitUntil([&] { return portsOf("Lunavel") == 2 && lunavel.said("Lunavel is running"); },
                          std::chrono::seconds(30)))
        << lunavel.log();
    ASSERT_TRUE(
        waitUntil([&] { return other.period() != 0 && other.period() < 1024; }, std::chrono::seconds(10)))
        << "the graph still runs " << other.period();
    EXPECT_TRUE(
        waitUntil([&] { return loggedPeriod(lunavel.log()) == other.period(); }, std::chrono::seconds(10)))
        << "the graph runs " << other.period() << " frames; the program said:\n"
        << lunavel.log();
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
