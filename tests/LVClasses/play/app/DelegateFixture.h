#pragma once
// The application delegate with its real engine objects: the engine, the audio controller on a real
// JACK server (dummy driver), the inter-app ports and, when the state machine makes it, the MIDI
// engine; a controller over a fresh settings store in a temporary folder; a hand-driven run loop; and
// another program on the same server that connects to our ports as an inter-app host would.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/jack/JackCycleOrder.h"
#include "tests/LVClasses/play/app/DelegateTestAccess.h"
#include "tests/support/JackFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {

// Analytics events, in order.
struct EventLog final : LVBackendServices {
    void trackEvent(const std::string& name) override { events.push_back(name); }
    void initialise(const BackendConfig&) override {}
    void writeNewInstall() override {}
    void newsMessage() override {}
    std::vector<std::string> events;
};

// An inter-app host: a JACK client with an audio and a MIDI input that keeps the first bytes of the
// MIDI messages it receives (on JACK's thread, in preallocated memory).
class HostProgram {
public:
    HostProgram() {
        client_ = jack_client_open("host", JackNoStartServer, nullptr);
        if (!client_) return;
        audio_ = jack_port_register(client_, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &HostProgram::process, this);
        jack_activate(client_);
    }
    ~HostProgram() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && audio_ && midi_; }
    void connectAudio(bool on) { wire("Lunavel:Lunavel Output L", "host:audio_in", on); }
    void connectMidi(bool on) { wire("Lunavel:MIDISend", "host:midi_in", on); }
    // The status byte and note of the first MIDI message received; 0 before one arrived.
    int firstStatus() const { return status_.load(); }
    int firstNote() const { return note_.load(); }

private:
    void wire(const char* from, const char* to, bool on) {
        const int rc = on ? jack_connect(client_, from, to) : jack_disconnect(client_, from, to);
        EXPECT_EQ(rc, 0) << (on ? "connect " : "disconnect ") << from << " " << to;
    }
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
        auto* self = static_cast<HostProgram*>(arg);
        void* buffer = jack_port_get_buffer(self->midi_, frames);
        jack_midi_event_t event;
        if (self->status_.load() == 0 && jack_midi_get_event_count(buffer) > 0 &&
            jack_midi_event_get(&event, buffer, 0) == 0 && event.size >= 2) {
            self->note_.store(event.buffer[1]);
            self->status_.store(event.buffer[0]);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* midi_ = nullptr;
    std::atomic<int> status_{0};
    std::atomic<int> note_{0};
};

class DelegateTest : public JackTest {
protected:
    void SetUp() override {
        JackTest::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/lv-delegate-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        resources = dir + "/resources";
        std::filesystem::create_directories(resources);
        for (const char* patch : {"main.pd", "voice.pd"}) {
            std::filesystem::copy_file(fixtures() + "/" + patch, resources + "/" + patch);
        }
        RunLoop::setMain(&loop);
        defaults = std::make_unique<UserDefaults>(dir + "/config/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setNumberOfVoices(8);
        ApplicationDelegate::Options options;
        options.controller = controller.get();
        options.resourcesPath = resources;
        options.audio.backends = {AudioController::Backend::Jack};
        options.midi.api = MidiApi::Jack;
        options.midi.networkPort = 0;
        delegate = std::make_unique<ApplicationDelegate>(options);
        ApplicationDelegateTestAccess::setBackend(*delegate, &events);
        controller->setAppShell(delegate.get());
        delegate->setupEngine();
        delegate->configureAudio();
        delegate->openMainPatch();
        delegate->startAudio();
        ASSERT_EQ(delegate->audioController()->backend(), AudioController::Backend::Jack);
        delegate->setupInterApp();
        lines.clear();
    }
    void TearDown() override {
        delegate.reset();
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        if (!dir.empty()) std::filesystem::remove_all(dir);
        JackTest::TearDown();
    }
    static std::string fixtures() {
        return std::string(::getenv("LV_SOURCE_DIR")) + "/tests/fixtures/delegate";
    }

    // Runs the main loop until the inter-app queries report connected and MIDI port connected as said.
    bool settle(bool connected, bool midiConnected) {
        InterAppController& ia = *delegate->audiobusController();
        return pumpUntil(
            loop, [&] { return ia.connected() == connected && ia.midiPortConnected() == midiConnected; });
    }
    int logged(const std::string& line) const {
        const auto all = lines.lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    std::vector<int> dollarZeros() const { return delegate->voicePatchDollarZeros(); }
    bool audioOn() const { return delegate->audioController()->isActive(); }
    LVPlayController& play() { return controller->playController(); }

    std::string dir, resources;
    ManualRunLoop loop;
    // What the delegate and the audio, inter-app and session layers it drives write.
    LogCatcher lines{"app audio inter-app session"};
    EventLog events;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<ApplicationDelegate> delegate;
};

}  // namespace lv::test
