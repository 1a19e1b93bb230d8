// Lunavel launched on a real JACK server (dummy driver) with a note ringing, and what a player does
// meanwhile: nothing the main thread does mutes a tick of the output or cuts it to hard zeros, and a
// touch never waits for the audio thread's lock.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/pd/PdBase.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/e2e/PortPitch.h"
#include "tests/support/JackServer.h"

namespace lv::test {
namespace {

using namespace std::chrono_literals;

// Where sound drops to a run of exact zeros at least a tick long straight from a level (a tick left
// silent, or a patch closed under it), rather than fading there: the frame the run starts at, or -1.
long hardZeroStep(const std::vector<float>& x) {
    constexpr std::size_t kTick = 64;
    for (std::size_t i = kTick; i + kTick <= x.size(); ++i) {
        if (x[i] != 0.0f || x[i - 1] == 0.0f) continue;
        if (!std::all_of(x.begin() + long(i), x.begin() + long(i + kTick), [](float v) { return v == 0.0f; }))
            continue;
        float before = 0, last = 0;
        for (std::size_t j = i - kTick; j < i; ++j) before = std::max(before, std::fabs(x[j]));
        for (std::size_t j = i - 8; j < i; ++j) last = std::max(last, std::fabs(x[j]));
        // A fade of one tick ends with its last eight frames below an eighth of what came before.
        if (before > 1e-3f && last > 0.15f * before) return long(i);
    }
    return -1;
}

class LiveTicks : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            // A long period leaves a loaded machine room to run every client of a cycle in time.
            server_ = std::make_unique<JackServer>(JackServer::Options{.sampleRate = 48000, .period = 1024});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        server_->makeDefault();
        app.configure = [](ApplicationDelegate::Options& options) {
            options.audio.backends = {AudioController::Backend::Jack};
            options.midi.api = MidiApi::Jack;
            options.midi.networkPort = 0;
        };
        app.launch();
        ASSERT_EQ(app.delegate().audioController()->backend(), AudioController::Backend::Jack);
        capture = std::make_unique<PortRecorder>();
        ASSERT_TRUE(capture->listenTo("Lunavel", "Lunavel Output"));
        pump(200ms);  // the connection's notice reaches the inter-app layer
    }
    void TearDown() override {
        capture.reset();
        app.quit();
        server_.reset();
    }
    // Runs the main loop for a while, as the event loop would.
    void pump(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            app.loop.runPending();
            std::this_thread::sleep_for(2ms);
        }
    }
    // Puts finger n on the first pad of the slot in play (or lifts it), through the window.
    void finger(int n, bool down) {
        auto pads = app.play().getCurrentPadlayout()->pads();
        const LVPad& pad = *pads->at(std::size_t(n));
        auto* view = app.delegate().window()->findChild<play::PlayAreaView*>();
        const QPoint at = view->mapFromScene(QPointF(pad.center().x, pad.center().y));
        if (down)
            QTest::touchEvent(view->viewport(), device_).press(n, at);
        else
            QTest::touchEvent(view->viewport(), device_).release(n, at);
        app.loop.runPending();
    }

    std::unique_ptr<JackServer> server_;
    LaunchedApp app;
    std::unique_ptr<PortRecorder> capture;  // on the server, once it runs
    QPointingDevice* device_ = QTest::createTouchDevice();
};

TEST_F(LiveTicks, ModeReverbRecordingAndStrikesWhileANoteRingsMuteNothing) {
    finger(0, true);
    ASSERT_EQ(app.play().touchCount(), 1u) << "the touch did not reach the surface";
    pump(300ms);
    const std::uint64_t muted = PdBase::skippedTicks();
    const std::uint64_t paused = PdBase::pausedTicks();
    app.log.clear();
    capture->record(48000 * 8);
    pump(200ms);

    // MIDI only (our output is connected, so audio stays on), and back to sound.
    app.controller().setLunavelSoundWhenMIDIOn(false);
    app.controller().setMIDIOut(true);
    app.delegate().updateAudioAndMidiState();
    pump(300ms);
    app.controller().setMIDIOut(false);
    app.delegate().updateAudioAndMidiState();
    pump(200ms);
    finger(1, true);  // a fresh voice's first strike
    pump(300ms);
    app.controller().setReverbState(false);
    pump(100ms);
    app.controller().setReverbState(true);
    pump(100ms);
    app.controller().setMonomode(true);
    pump(100ms);
    app.controller().setMonomode(false);
    pump(100ms);
    app.bar().screens().recorder->startTake();
    pump(300ms);
    capture->stop();

    EXPECT_EQ(PdBase::skippedTicks() - muted, 0u) << "ticks were muted";
    EXPECT_EQ(PdBase::pausedTicks() - paused, 0u) << "something paused the sound to load";
    const std::vector<float> heard = capture->recorded();
    ASSERT_GT(heard.size(), 48000u);
    EXPECT_EQ(hardZeroStep(heard), -1) << "the output stepped to hard zeros";
    for (const LogCatcher::Entry& line : app.log.entries()) {
        EXPECT_EQ(line.message.find("muted"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.rfind("opened patch", 0), std::string::npos)
            << "a patch was loaded while sound played";
    }
}

// A touch never takes the engine lock: while another thread holds it (as a load would), a strike
// on a fresh voice still returns at once.
TEST_F(LiveTicks, AStrikeReturnsWhileTheEngineLockIsHeld) {
    std::atomic<bool> locked{false}, struck{false};
    std::atomic<bool> heldUntilStruck{false};
    std::thread holder([&] {
        PdBase::ScopedLock lock;
        locked = true;
        const auto giveUp = std::chrono::steady_clock::now() + 3s;
        while (!struck.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        heldUntilStruck = struck.load();
    });
    while (!locked.load()) std::this_thread::yield();
    finger(0, true);
    struck = true;
    holder.join();
    EXPECT_TRUE(heldUntilStruck.load()) << "the strike waited for the engine lock";
    finger(0, false);
}

}  // namespace
}  // namespace lv::test
