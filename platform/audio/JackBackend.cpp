#include "platform/audio/JackBackend.h"

#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/audio/PeriodAdapter.h"
#include "platform/jack/JackClients.h"
#include "platform/jack/JackCycleOrder.h"
#include "platform/runloop/RunLoop.h"

namespace lv {
namespace {

constexpr jack_nframes_t kMaxSampleRate = 1'000'000;

std::string portName(const std::string& prefix, int index, int count) {
    if (count == 2) return prefix + (index == 0 ? " L" : " R");
    return prefix + " " + std::to_string(index + 1);
}

}  // namespace

JackBackend::JackBackend(AudioBackendHost& host, Names names, Events events)
    : host_(host), names_(std::move(names)), events_(std::move(events)) {}

JackBackend::~JackBackend() {
    close();
}

bool JackBackend::open(AudioFormat& format, std::string& error) {
    close();
    jack_status_t status{};
    client_ = JackClients::open(names_.client, &JackBackend::serverGone, this, status);
    if (!client_) {
        error = (status & JackServerFailed)
                    ? "no JACK server is running"
                    : "JACK refused the client (status " + std::to_string(status) + ")";
        return false;
    }
    clientName_ = jack_get_client_name(client_);

    jack_set_process_callback(client_, processCallback, this);
    jack_set_port_connect_callback(client_, portConnectCallback, this);
    jack_set_sample_rate_callback(client_, sampleRateCallback, this);
    jack_set_buffer_size_callback(client_, bufferSizeCallback, this);
    jack_set_port_registration_callback(client_, portRegistrationCallback, this);

    const int ins = std::min(format.inChannels, PeriodAdapter::kMaxChannels);
    const int outs = std::min(format.outChannels, PeriodAdapter::kMaxChannels);
    for (int c = 0; c < ins; ++c) {
        jack_port_t* p = jack_port_register(client_, portName("in", c, ins).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput, 0);
        if (!p) {
            error = "JACK would not register the input ports";
            close();
            return false;
        }
        inputs_.push_back(p);
    }
    for (int c = 0; c < outs; ++c) {
        jack_port_t* p =
            jack_port_register(client_, portName(names_.output, c, outs).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsOutput | JackPortIsTerminal, 0);
        if (!p) {
            error = "JACK would not register the output ports";
            close();
            return false;
        }
        outputs_.push_back(p);
    }
    if (jack_activate(client_) != 0) {
        error = "JACK would not activate the client";
        close();
        return false;
    }
    // The server decides the rate and the period. Read only once active: before that, PipeWire's
    // JACK answers with the denominator of the latency the client asked for, not the graph's rate.
    // Until the graph has run the client, it may know no rate at all (it answers 2^32 - 1): the
    // wished rate stands until the rate report that follows.
    const jack_nframes_t rate = jack_get_sample_rate(client_);
    if (rate > 0 && rate <= kMaxSampleRate) format.sampleRate = static_cast<int>(rate);
    if (names_.connectPhysical) connectPhysicalOutputs();
    return true;
}

void JackBackend::connectPhysicalOutputs() {
    // Never a hard-coded "system:playback_1": whatever physical playback ports the server has.
    const char** ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!ports) return;
    for (size_t c = 0; c < outputs_.size() && ports[c]; ++c) {
        jack_connect(client_, jack_port_name(outputs_[c]), ports[c]);
    }
    jack_free(ports);
}

bool JackBackend::start(std::string& error) {
    if (!client_) {
        error = "the JACK client is not open";
        return false;
    }
    return true;  // the client runs from open() on; the host decides between sound and silence
}

void JackBackend::stop() {}

void JackBackend::close() {
    if (!client_) return;
    jack_client_t* c = client_;
    // Deactivated (when the server lives) before the hook goes: no cycle runs after this.
    JackClients::close(c);
    hook_.store(nullptr);
    client_ = nullptr;
    inputs_.clear();
    outputs_.clear();
}

void JackBackend::clearCycleHook() noexcept {
    // Sequentially consistent on both sides: either the cycle sees no hook, or this sees the cycle
    // inside it and waits for it to leave.
    hook_.store(nullptr);
    while (hookRunning_.load() != 0) std::this_thread::yield();
}

jack_nframes_t JackBackend::bufferSize() const {
    return client_ ? jack_get_buffer_size(client_) : 0;
}

int JackBackend::processCallback(jack_nframes_t frames, void* arg) {
    lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
    auto* self = static_cast<JackBackend*>(arg);
    std::array<const float*, PeriodAdapter::kMaxChannels> in{};
    std::array<float*, PeriodAdapter::kMaxChannels> out{};
    for (size_t c = 0; c < self->inputs_.size(); ++c) {
        in[c] = static_cast<const float*>(jack_port_get_buffer(self->inputs_[c], frames));
    }
    for (size_t c = 0; c < self->outputs_.size(); ++c) {
        out[c] = static_cast<float*>(jack_port_get_buffer(self->outputs_[c], frames));
    }
    self->host_.process(in.data(), out.data(), static_cast<int>(frames));
    self->hookRunning_.fetch_add(1);
    if (JackCycleHook* hook = self->hook_.load()) hook->cycle(frames);
    self->hookRunning_.fetch_sub(1);
    return 0;
}

void JackBackend::serverGone(void* arg) noexcept {
    // Runs like a signal handler: only tell the host, which hands it to the main thread.
    static_cast<JackBackend*>(arg)->host_.lost();
}

void JackBackend::portConnectCallback(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    if (!self->events_.portConnection) return;
    RunLoop::main().post(self->alive_.guard([self, a, b, connect] {
        if (self->events_.portConnection) self->events_.portConnection(a, b, connect != 0);
    }));
}

void JackBackend::portRegistrationCallback(jack_port_id_t, int registered, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    if (!registered || !self->events_.portRegistered) return;
    RunLoop::main().post(self->alive_.guard([self] {
        if (self->events_.portRegistered) self->events_.portRegistered();
    }));
}

int JackBackend::sampleRateCallback(jack_nframes_t rate, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    // Every report is handed on, the one that arrives during activation included (PipeWire's JACK
    // tells the graph's rate only then); the main thread keeps what it already runs at.
    if (!self->events_.sampleRate || rate == 0 || rate > kMaxSampleRate) return 0;
    RunLoop::main().post(self->alive_.guard([self, rate] {
        if (self->events_.sampleRate) self->events_.sampleRate(static_cast<int>(rate));
    }));
    return 0;
}

int JackBackend::bufferSizeCallback(jack_nframes_t, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    // The main thread reads the period itself when it gets there: a report may be overtaken.
    if (!self->events_.bufferSize) return 0;
    RunLoop::main().post(self->alive_.guard([self] {
        if (self->events_.bufferSize) self->events_.bufferSize();
    }));
    return 0;
}

}  // namespace lv
