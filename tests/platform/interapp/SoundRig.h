#pragma once
// The whole sound path on a real JACK server: the engine with main.pd and eight voice.pd instances,
// rendered by the audio controller's JACK backend, the output published as "Lunavel Output", and a
// listening program connected to it that notes the JACK frame of the first sound it hears. Shared by
// the integration test and the strike-to-port benchmark. The default JACK server must be running;
// RunLoop::main() must be set.

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "platform/interapp/InterAppController.h"
#include "platform/jack/JackCycleOrder.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCatcher.h"

namespace lv::test {

// Listens on two audio inputs; after arm(from), keeps the JACK frame of the first sample above a
// level at or after the frame from.
class Listener {
public:
    Listener() {
        client_ = jack_client_open(uniqueClientName("listener").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        for (int c = 0; c < 2; ++c) {
            in_[c] =
                jack_port_register(client_, c ? "in_R" : "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client_, &Listener::process, this);
        jack_activate(client_);
    }
    ~Listener() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && in_[0] && in_[1]; }
    bool listenTo(const std::string& ourClient, const std::string& portBase) {
        const std::string me = jack_get_client_name(client_);
        return jack_connect(client_, (ourClient + ":" + portBase + " L").c_str(), (me + ":in_L").c_str()) ==
                   0 &&
               jack_connect(client_, (ourClient + ":" + portBase + " R").c_str(), (me + ":in_R").c_str()) ==
                   0;
    }
    // The JACK clock now (frames), as a strike is timed.
    jack_nframes_t now() const { return jack_frame_time(client_); }
    void arm(jack_nframes_t from) {
        armed_.store(false);
        from_.store(from);
        heard_.store(false);
        loudestSinceArm_.store(0);
        armed_.store(true);
    }
    // Whole cycles in a row without a sample above the level, up to the last one.
    int silentCycles() const { return silentCycles_.load(); }
    bool heard() const { return heard_.load(); }
    jack_nframes_t heardAt() const { return heardAt_.load(); }
    float loudestSinceArm() const { return loudestSinceArm_.load(); }
    // Loudest sample of the last cycle.
    float lastCyclePeak() const { return lastPeak_.load(); }
    static constexpr float kLevel = 1e-6f;

private:
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
        auto* self = static_cast<Listener*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        const float* l = static_cast<const float*>(jack_port_get_buffer(self->in_[0], frames));
        const float* r = static_cast<const float*>(jack_port_get_buffer(self->in_[1], frames));
        float peak = 0;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const float v = std::max(std::fabs(l[i]), std::fabs(r[i]));
            peak = std::max(peak, v);
            if (v > kLevel && self->armed_.load() && !self->heard_.load() &&
                static_cast<std::int32_t>(start + i - self->from_.load()) >= 0) {
                self->heardAt_.store(start + i);
                self->heard_.store(true);
            }
        }
        self->lastPeak_.store(peak);
        self->silentCycles_.store(peak > kLevel ? 0 : self->silentCycles_.load() + 1);
        if (self->armed_.load() && peak > self->loudestSinceArm_.load()) self->loudestSinceArm_.store(peak);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::atomic<bool> armed_{false}, heard_{false};
    std::atomic<jack_nframes_t> heardAt_{0}, from_{0};
    std::atomic<int> silentCycles_{0};
    std::atomic<float> lastPeak_{0}, loudestSinceArm_{0};
};

struct SoundRig {
    lv::test::LogCatcher log{"audio"};
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<InterAppController> interapp;
    std::unique_ptr<PdFile> main;
    std::vector<std::unique_ptr<PdFile>> voices;

    // render wraps the engine's render call (a test arms its allocation trap there).
    explicit SoundRig(RenderFunction render = [](int ticks, const float* in, float* out) {
        PdBase::processFloat(ticks, in, out);
    }) {
        PdBase::initialise();
        registerSignalObjects();
        audio = std::make_unique<AudioController>(
            std::move(render), AudioController::Options{.backends = {AudioController::Backend::Jack},
                                                        .jackClientName = uniqueClientName("Lunavel"),
                                                        .connectPhysicalOutputs = false});
        // As at start-up: the server decides the rate, and the engine and patches follow it.
        audio->configurePlayback(44100, 2, false, true);
        if (audio->backend() != AudioController::Backend::Jack) return;
        PdBase::openAudio(0, 2, audio->sampleRate());
        PdBase::computeAudio(true);
        const char* dir = std::getenv("LV_SOURCE_DIR");
        const std::string resources = std::string(dir ? dir : LV_SOURCE_DIR_DEFAULT) + "/resources";
        main = PdFile::openFileNamed("main.pd", resources);
        for (int i = 0; i < 8; ++i) voices.push_back(PdFile::openFileNamed("voice.pd", resources));
        audio->configureTicksPerBuffer(8);
        audio->setActive(true);
        interapp = std::make_unique<InterAppController>(*audio);
        interapp->addAudioOutputPort(std::make_shared<AudioOutputPort>("Lunavel Output", "Lunavel Output"));
    }
    ~SoundRig() {
        interapp.reset();
        audio.reset();  // the engine stops being called before the patches close
        voices.clear();
        main.reset();
    }
    bool ok() const {
        return audio->backend() == AudioController::Backend::Jack && main && voices.size() == 8;
    }
    std::string clientName() const { return audio->jack()->clientName(); }
    std::string receiver(const PdFile& f, const char* word) const {
        return std::to_string(f.dollarZero()) + "-" + word;
    }
    void reverb(bool on) { PdBase::sendBang(receiver(*main, on ? "reverbon" : "reverboff")); }
    // A touch at the centre of a pad: the list, then the strike.
    void strike(int voice, float note) {
        patchtest::Touch t{PdBase::mtof(note)};
        PdBase::sendList(receiver(*voices[std::size_t(voice)], "pluck"), patchtest::voiceList(t));
        PdBase::sendBang(receiver(*voices[std::size_t(voice)], "banger"));
    }
    void release(int voice, float note) {
        patchtest::Touch t{PdBase::mtof(note)};
        t.state = 0;
        PdBase::sendList(receiver(*voices[std::size_t(voice)], "pluck"), patchtest::voiceList(t));
    }
};

}  // namespace lv::test
