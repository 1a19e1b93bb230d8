#pragma once
// Lunavel launched through its start-up sequence on a real JACK server (jackd, or PipeWire's JACK
// when the test runs under pw-jack), a finger held on its C4 pad, and the pitch measured where
// another program hears it: at the output ports. Shared by the jackd and the PipeWire tests.
// The default JACK server must run. Main thread only.

#include <gtest/gtest.h>
#include <jack/jack.h>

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
#include "LVClasses/core/LVVoice.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/jack/JackCycleOrder.h"
#include "platform/pd/PdBase.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/JackServer.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {

// Another program with a stereo input that records the mean of its two channels when asked.
class PortRecorder {
public:
    PortRecorder() {
        client_ = jack_client_open(uniqueClientName("recorder").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        for (int c = 0; c < 2; ++c)
            in_[c] =
                jack_port_register(client_, c ? "in_R" : "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &PortRecorder::process, this);
        jack_activate(client_);
    }
    ~PortRecorder() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && in_[0] && in_[1]; }
    bool listenTo(const std::string& client, const std::string& ports) {
        const std::string me = jack_get_client_name(client_);
        return jack_connect(client_, (client + ":" + ports + " L").c_str(), (me + ":in_L").c_str()) == 0 &&
               jack_connect(client_, (client + ":" + ports + " R").c_str(), (me + ":in_R").c_str()) == 0;
    }
    int rate() const { return static_cast<int>(jack_get_sample_rate(client_)); }
    // Records the next frames frames (the buffer is made here, on the main thread).
    void record(std::size_t frames) {
        recording_.store(false);
        samples_.assign(frames, 0.0f);
        count_.store(0);
        recording_.store(true);
    }
    bool done() const { return count_.load() == samples_.size(); }
    const std::vector<float>& samples() const { return samples_; }
    // Stops recording before the buffer is full.
    void stop() { recording_.store(false); }
    // What was recorded up to now (call once stopped).
    std::vector<float> recorded() const {
        return {samples_.begin(), samples_.begin() + std::ptrdiff_t(count_.load())};
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
        auto* self = static_cast<PortRecorder*>(arg);
        if (!self->recording_.load()) return 0;
        const auto* l = static_cast<const float*>(jack_port_get_buffer(self->in_[0], frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(self->in_[1], frames));
        std::size_t n = self->count_.load();
        for (jack_nframes_t i = 0; i < frames && n < self->samples_.size(); ++i, ++n)
            self->samples_[n] = 0.5f * (l[i] + r[i]);
        self->count_.store(n);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> samples_;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> recording_{false};
};

inline double cents(double f, double reference) {
    return 1200 * std::log2(f / reference);
}

// The pitch of x near expected, as the median of the estimates over windows of an eighth of a second:
// a cycle lost on a loaded machine (a period dropped or given twice) spoils a window or two, not the
// measure, while a note out of tune is out of tune in every window.
inline double medianFundamental(const std::vector<float>& x, double expected, int rate) {
    const auto window = std::size_t(rate / 8), hop = window / 2;
    std::vector<double> found;
    for (std::size_t at = 0; at + window <= x.size(); at += hop) {
        const std::vector<float> part(x.begin() + std::ptrdiff_t(at),
                                      x.begin() + std::ptrdiff_t(at + window));
        found.push_back(patchtest::fundamental(part, expected, rate));
    }
    if (found.empty()) return 0;
    std::nth_element(found.begin(), found.begin() + std::ptrdiff_t(found.size() / 2), found.end());
    return found[found.size() / 2];
}

// Launches the program on the default JACK server.
inline void launchOnJack(LaunchedApp& app) {
    app.configure = [](ApplicationDelegate::Options& options) {
        options.audio.backends = {AudioController::Backend::Jack};
        options.audio.jackClientName = uniqueClientName("Lunavel");
    };
    app.launch();
    ASSERT_EQ(app.delegate().audioController()->backend(), AudioController::Backend::Jack);
}

// Holds a finger on the running program's C4 pad and expects the note at the output ports within
// 10 cents, with the engine at the server's rate.
inline void expectC4InTuneAtThePorts(LaunchedApp& app, int serverRate) {
    AudioController& audio = *app.delegate().audioController();
    PortRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    ASSERT_EQ(recorder.rate(), serverRate) << "the server runs at another rate than the test set";
    const std::string client = audio.jack()->clientName();
    ASSERT_TRUE(pumpUntil(app.loop, [&] { return recorder.listenTo(client, "Lunavel Output"); }));
    // Whatever the server told after activation has reached the main thread.
    pumpUntil(
        app.loop, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(audio.sampleRate(), serverRate) << "the program believes the server runs at another rate";
    EXPECT_EQ(PdBase::sampleRate(), float(serverRate)) << "the engine runs at another rate than the server";

    constexpr double kC4 = 261.6256;
    auto layout = app.play().getCurrentPadlayout();
    ASSERT_TRUE(layout && layout->pads());
    const LVPad* c4 = nullptr;
    for (const auto& pad : *layout->pads()) {
        if (std::fabs(cents(pad->frequency(), kC4)) < 1) c4 = pad.get();
    }
    ASSERT_NE(c4, nullptr) << "the layout in play has no C4 pad";
    auto* view = app.delegate().window()->findChild<play::PlayAreaView*>();
    ASSERT_NE(view, nullptr);
    const QPoint at = view->mapFromScene(QPointF(c4->center().x, c4->center().y));
    QPointingDevice* finger = QTest::createTouchDevice();
    QTest::touchEvent(view->viewport(), finger).press(0, at);
    ASSERT_EQ(app.play().touchCount(), 1u) << "the touch did not reach the surface";
    // Past the attack, a second of the held note as the other program hears it.
    pumpUntil(
        app.loop, [] { return false; }, std::chrono::milliseconds(100));
    recorder.record(std::size_t(serverRate));
    ASSERT_TRUE(pumpUntil(app.loop, [&] { return recorder.done(); })) << "nothing reached the ports";
    QTest::touchEvent(view->viewport(), finger).release(0, at);
    app.loop.runPending();

    double energy = 0;
    for (float v : recorder.samples()) energy += double(v) * v;
    ASSERT_GT(std::sqrt(energy / double(recorder.samples().size())), 0.01)
        << "the held C4 is silent at the ports";
    // Searched within 4 % of C4: a note off by more is found far outside 10 cents.
    const double heard = medianFundamental(recorder.samples(), kC4, serverRate);
    EXPECT_NEAR(cents(heard, kC4), 0, 10)
        << "C4 sounds at " << heard << " Hz on a " << serverRate << " Hz server";
}

// Launches the program on the default JACK server and expects its C4 in tune there.
inline void expectC4InTuneAtThePorts(int serverRate) {
    LaunchedApp app;
    ASSERT_NO_FATAL_FAILURE(launchOnJack(app));
    expectC4InTuneAtThePorts(app, serverRate);
}

}  // namespace lv::test
