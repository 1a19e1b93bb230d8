#include <gtest/gtest.h>

#include <jack/jack.h>
#include "tests/support/LogCatcher.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/audio/AudioController.h"
#include "platform/audio/JackBackend.h"
#include "platform/jack/JackCycleOrder.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/JackFixture.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::AudioController;
using lv::test::AllocationTrap;
using lv::test::pumpUntil;
using Backend = AudioController::Backend;
using Status = AudioController::Status;

namespace {

// An engine stand-in: a constant per channel (0.25 left, -0.25 right), counting its ticks. It arms
// the allocation trap on the audio thread at its first call, so that everything the backend does
// on that thread from then on is checked.
struct ConstantEngine {
    std::atomic<long> ticks{0};
    lv::RenderFunction fn = [this](int n, const float*, float* out) {
        if (!AllocationTrap::armedHere()) AllocationTrap::armThisThread();
        for (int i = 0; i < n * 64; ++i) {
            out[2 * i] = 0.25f;
            out[2 * i + 1] = -0.25f;
        }
        ticks += n;
    };
};

class AudioControllerOffline : public ::testing::Test {
protected:
    void SetUp() override { lv::RunLoop::setMain(&loop); }
    void TearDown() override { lv::RunLoop::setMain(nullptr); }
    lv::ManualRunLoop loop;
    ConstantEngine engine;
    lv::test::LogCatcher log{"audio"};
};

TEST_F(AudioControllerOffline, RendersWhileActiveAndSilenceWhileOff) {
    AudioController audio(engine.fn, {.backends = {Backend::Offline}, .pacedOffline = false});
    EXPECT_EQ(audio.configurePlayback(44100, 2, false, true), Status::Ok);
    EXPECT_EQ(audio.configureTicksPerBuffer(8), Status::Ok);
    EXPECT_EQ(audio.backend(), Backend::Offline);
    EXPECT_EQ(audio.sampleRate(), 44100);
    EXPECT_EQ(audio.ticksPerBuffer(), 8);
    EXPECT_EQ(log.count("rendering offline"), 1);

    std::vector<float> l(300, 9.0f), r(300, 9.0f);
    float* out[] = {l.data(), r.data()};
    ASSERT_TRUE(audio.renderOffline(out, 300));  // off: silence, the engine is not run
    EXPECT_EQ(engine.ticks, 0);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(r[299], 0.0f);

    audio.setActive(true);
    EXPECT_TRUE(audio.isActive());
    AllocationTrap::reset();
    ASSERT_TRUE(audio.renderOffline(out, 300));
    AllocationTrap::disarmThisThread();
    EXPECT_EQ(AllocationTrap::count(), 0);
    EXPECT_EQ(engine.ticks, 5);  // 300 frames take 5 ticks of 64
    EXPECT_EQ(l[299], 0.25f);
    EXPECT_EQ(r[0], -0.25f);

    // Switching on again while playing (the state machine does it on every run) goes on where it was:
    // the 20 frames left of the fifth tick come first, no tick is started afresh.
    audio.setActive(true);
    ASSERT_TRUE(audio.renderOffline(out, 20));
    EXPECT_EQ(engine.ticks, 5);

    audio.setActive(false);
    EXPECT_FALSE(audio.isActive());
}

// Without a sound device the engine still runs, paced in real time by a thread of the backend's own.
TEST_F(AudioControllerOffline, PacedRendersOnItsOwnThreadWithoutAllocating) {
    AudioController audio(engine.fn, {.backends = {Backend::Offline}});
    audio.configurePlayback(44100, 2, false, true);
    audio.configureTicksPerBuffer(1);
    AllocationTrap::reset();
    audio.setActive(true);
    EXPECT_FALSE(audio.renderOffline(nullptr, 0)) << "the paced backend is not pulled by hand";
    ASSERT_TRUE(pumpUntil(loop, [&] { return engine.ticks >= 20; }));
    audio.setActive(false);  // joins the thread
    EXPECT_EQ(AllocationTrap::count(), 0);
}

TEST_F(AudioControllerOffline, NoBackendIsLoggedOnceAndTheProgramGoesOn) {
    // No JACK server of ours is running and the name points nowhere: JACK fails, nothing else is allowed.
    setenv("JACK_DEFAULT_SERVER", "lvtest-nobody-here", 1);
    jack_set_error_function([](const char*) {});
    AudioController audio(engine.fn, {.backends = {Backend::Jack}});
    EXPECT_EQ(audio.configurePlayback(44100, 2, false, true), Status::Error);
    audio.setActive(true);
    audio.setActive(true);
    EXPECT_FALSE(audio.isActive());
    EXPECT_EQ(audio.backend(), Backend::None);
    EXPECT_EQ(log.count("no backend could start"), 1);
    EXPECT_EQ(log.count("no JACK server is running"), 1);
    jack_set_error_function(nullptr);
    unsetenv("JACK_DEFAULT_SERVER");
}

// Records what arrives at its input port, on JACK's thread, into preallocated memory.
class CaptureClient {
public:
    explicit CaptureClient(std::size_t capacity) : samples_(capacity) {
        client_ = jack_client_open(lv::test::uniqueClientName("capture").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &CaptureClient::process, this);
        jack_activate(client_);
    }
    ~CaptureClient() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && port_; }
    std::string portName() const { return jack_port_name(port_); }
    jack_client_t* client() const { return client_; }
    std::size_t count() const { return written_.load(); }
    float at(std::size_t i) const { return samples_[i]; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
        auto* self = static_cast<CaptureClient*>(arg);
        auto* in = static_cast<const float*>(jack_port_get_buffer(self->port_, frames));
        std::size_t w = self->written_.load();
        for (jack_nframes_t i = 0; i < frames && w < self->samples_.size(); ++i) self->samples_[w++] = in[i];
        self->written_.store(w);
        return 0;
    }
    std::vector<float> samples_;
    std::atomic<std::size_t> written_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

class AudioControllerJack : public lv::test::JackTest {
protected:
    void SetUp() override {
        lv::test::JackTest::SetUp();
        lv::RunLoop::setMain(&loop);
    }
    void TearDown() override {
        lv::RunLoop::setMain(nullptr);
        lv::test::JackTest::TearDown();
    }
    lv::ManualRunLoop loop;
    ConstantEngine engine;
    lv::test::LogCatcher log{"audio"};
};

TEST_F(AudioControllerJack, TheServerDecidesTheRateAndTheEngineReachesTheListener) {
    AudioController audio(engine.fn, {.backends = {Backend::Jack, Backend::Offline},
                                      .jackClientName = lv::test::uniqueClientName("Lunavel")});
    // The server runs at 48000 Hz and keeps its own period of 256 frames.
    EXPECT_EQ(audio.configurePlayback(44100, 2, false, true), Status::PropertyChanged);
    EXPECT_EQ(audio.sampleRate(), 48000);
    EXPECT_EQ(audio.configureTicksPerBuffer(8), Status::PropertyChanged);
    ASSERT_EQ(audio.backend(), Backend::Jack);
    struct Opens final : lv::JackClientListener {
        int count = 0;
        void jackClientOpened(lv::JackBackend&) override { ++count; }
        void jackClientClosing(lv::JackBackend&, bool) override {}
        void jackPortConnection(jack_port_id_t, jack_port_id_t, bool) override {}
    } opens;
    audio.addJackListener(&opens);
    EXPECT_EQ(audio.configurePlayback(44100, 2, false, true), Status::PropertyChanged);
    EXPECT_EQ(opens.count, 0) << "the same request again reopened the client";
    audio.removeJackListener(&opens);
    const std::string name = audio.jack()->clientName();
    EXPECT_EQ(name, lv::test::uniqueClientName("Lunavel"));

    CaptureClient capture(48000);
    ASSERT_TRUE(capture.ok());
    // Off: the ports exist and carry silence.
    ASSERT_EQ(
        jack_connect(capture.client(), (name + ":Lunavel Output L").c_str(), capture.portName().c_str()), 0);
    ASSERT_TRUE(pumpUntil(loop, [&] { return capture.count() >= 1024; }));
    EXPECT_EQ(capture.at(1000), 0.0f);
    EXPECT_EQ(engine.ticks, 0);

    AllocationTrap::reset();
    audio.setActive(true);
    const std::size_t from = capture.count();
    ASSERT_TRUE(pumpUntil(loop, [&] { return capture.count() >= from + 4096; }));
    EXPECT_EQ(capture.at(capture.count() - 1), 0.25f);
    EXPECT_GT(engine.ticks, 0);
    EXPECT_EQ(AllocationTrap::count(), 0) << "the JACK audio thread allocated";
}

TEST_F(AudioControllerJack, ANewOutputPortNameReopensTheClientUnderItAndPlayingGoesOn) {
    AudioController audio(
        engine.fn, {.backends = {Backend::Jack}, .jackClientName = lv::test::uniqueClientName("Lunavel")});
    audio.configurePlayback(48000, 2, false, true);
    ASSERT_EQ(audio.backend(), Backend::Jack);
    audio.setActive(true);
    const std::string client = audio.jack()->clientName();
    CaptureClient capture(1 << 16);
    ASSERT_TRUE(capture.ok());
    auto exists = [&](const std::string& port) { return jack_port_by_name(capture.client(), port.c_str()); };
    ASSERT_TRUE(exists(client + ":Lunavel Output L"));

    struct Opens final : lv::JackClientListener {
        int opened = 0, closing = 0;
        void jackClientOpened(lv::JackBackend&) override { ++opened; }
        void jackClientClosing(lv::JackBackend&, bool) override { ++closing; }
        void jackPortConnection(jack_port_id_t, jack_port_id_t, bool) override {}
    } opens;
    audio.addJackListener(&opens);
    audio.setOutputPortName("Synth Out");
    EXPECT_EQ(opens.closing, 1);
    EXPECT_EQ(opens.opened, 1);
    ASSERT_EQ(audio.backend(), Backend::Jack);
    EXPECT_EQ(audio.jack()->clientName(), client);
    EXPECT_TRUE(audio.isActive());
    EXPECT_FALSE(exists(client + ":Lunavel Output L"));
    EXPECT_FALSE(exists(client + ":Lunavel Output R"));
    ASSERT_TRUE(exists(client + ":Synth Out L"));
    EXPECT_TRUE(exists(client + ":Synth Out R"));

    // The engine plays on, through the new ports.
    ASSERT_EQ(jack_connect(capture.client(), (client + ":Synth Out R").c_str(), capture.portName().c_str()),
              0);
    const std::size_t from = capture.count();
    ASSERT_TRUE(pumpUntil(loop, [&] { return capture.count() >= from + 4096; }));
    EXPECT_EQ(capture.at(capture.count() - 1), -0.25f);

    audio.setOutputPortName("Synth Out");  // the name it has: nothing is opened again
    EXPECT_EQ(opens.opened, 1);
    audio.removeJackListener(&opens);
}

TEST_F(AudioControllerJack, ServerThatGoesAwayIsLoggedOnceAndAudioGoesOnWithoutIt) {
    AudioController audio(engine.fn, {.backends = {Backend::Jack, Backend::Offline},
                                      .jackClientName = lv::test::uniqueClientName("Lunavel")});
    audio.configurePlayback(44100, 2, false, true);
    audio.setActive(true);
    ASSERT_EQ(audio.backend(), Backend::Jack);

    server().stop();
    ASSERT_TRUE(pumpUntil(loop, [&] { return audio.backend() == Backend::None; }));
    EXPECT_FALSE(audio.isActive());
    EXPECT_EQ(log.count("JACK went away"), 1);

    // Switching audio on again tries the backends anew: no server now, so the next one in line.
    jack_set_error_function([](const char*) {});
    audio.setActive(true);
    jack_set_error_function(nullptr);
    EXPECT_EQ(audio.backend(), Backend::Offline);
    EXPECT_TRUE(audio.isActive());
    EXPECT_EQ(log.count("JACK went away"), 1);

    // A server of the same name comes back: the rescans join it in place of the fallback, still on.
    server().restart();
    ASSERT_TRUE(pumpUntil(loop, [&] {
        loop.advance(lv::RunLoop::Seconds(1));
        return audio.backend() == Backend::Jack;
    }));
    EXPECT_TRUE(audio.isActive());
    EXPECT_EQ(log.count("rejoined the JACK server"), 1);
}

}  // namespace
