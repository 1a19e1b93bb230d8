#include "platform/interapp/InterAppController.h"

#include "platform/log/Log.h"
#include "platform/log/LogLimit.h"

#include <jack/metadata.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/interapp/MidiMessages.h"
#include "platform/interapp/NsmClient.h"
#include "platform/interapp/OscSocket.h"
#include "platform/jack/JackClients.h"
#include "platform/jack/JackMidiRing.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

// ---- MIDI port ------------------------------------------------------------------------------------

// Room for the largest message (65535 bytes).
struct MidiSendPort::Queue : JackMidiRing<(1u << 17)> {};

MidiSendPort::MidiSendPort(std::string name, std::string title)
    : name_(std::move(name)), title_(std::move(title)), queue_(std::make_unique<Queue>()) {}

MidiSendPort::~MidiSendPort() = default;

bool MidiSendPort::sendPacketList(std::span<const MidiPacket> packets) {
    jack_port_t* port = port_.load();
    // Nothing is queued while the port is unregistered or nothing is connected to it; the caller
    // gets false.
    if (!port || !connected_) return false;
    // JACK carries one MIDI message per event.
    bool all = true;
    for (const MidiPacket& packet : packets) {
        forEachMidiMessage(packet.data,
                           [&](std::span<const std::uint8_t> m) { all &= push(m.data(), m.size()); });
    }
    return all;
}

bool MidiSendPort::push(const std::uint8_t* bytes, std::size_t size) {
    // Refused when the port has no client or the server is gone.
    if (!client_ || JackClients::serverGone()) return false;
    return queue_->push(bytes, size, jackMidiDueFrame(client_));
}

void MidiSendPort::cycle(jack_nframes_t frames) noexcept {
    // client_ is set before the port is published and cleared only once no cycle runs.
    if (jack_port_t* port = port_.load(std::memory_order_acquire))
        queue_->cycle(port, frames, jack_last_frame_time(client_));
}

// ---- Controller ------------------------------------------------------------------------------------

struct InterAppController::OscCall {
    std::string path;
    std::string types;
    // Filled only when the types are exactly "i"; otherwise it stays 0.
    int intArg = 0;
    // False when the socket handed over no lo_message, that is, the packet was not OSC; onOsc then
    // ignores the call.
    bool decoded = false;
    OscPeer from;
};

InterAppController::InterAppController(AudioController& audio) : InterAppController(audio, Options{}) {}

InterAppController::InterAppController(AudioController& audio, Options options)
    : audio_(audio), options_(std::move(options)) {
    audio_.addJackListener(this);
    // A JACK client that is already open is adopted at once, as if it had just opened.
    if (JackBackend* jack = audio_.jack()) jackClientOpened(*jack);
}

InterAppController::~InterAppController() {
    triggerSocket_.reset();
    // lost is false here, so the MIDI ports are unregistered from a client that outlives this
    // controller.
    if (jack_) jackClientClosing(*jack_, false);
    audio_.removeJackListener(this);
}

void InterAppController::log(const std::string& line) {
    logInfo("inter-app", line);
}

void InterAppController::setStateDelegate(InterAppStateDelegate* delegate) {
    stateDelegate_ = delegate;
}

void InterAppController::addAudioOutputPort(std::shared_ptr<AudioOutputPort> port) {
    output_ = std::move(port);
    // The ports carry the name from their registration on (the client is opened again under it
    // when it differs); only the titles are set here.
    audio_.setOutputPortName(output_->name);
    applyOutputNames();
}

void InterAppController::addMidiSenderPort(std::shared_ptr<MidiSendPort> port) {
    // kMaxMidiPorts bounds the fixed cycle array; a port beyond it is logged and dropped.
    if (midiPorts_.size() >= kMaxMidiPorts) {
        log("no room for another MIDI port (" + port->name() + ")");
        return;
    }
    // The slot is filled before the count is published with release, so the cycle, which loads the
    // count with acquire, never reads an unfilled slot.
    cyclePorts_[midiPorts_.size()].store(port.get());
    midiPorts_.push_back(port);
    midiCount_.store(static_cast<int>(midiPorts_.size()), std::memory_order_release);
    // Without an open client, registration waits for jackClientOpened.
    if (jack_) registerMidiPort(*port);
}

void InterAppController::applyOutputNames() {
    if (!jack_ || !output_) return;
    const auto& ports = jack_->outputPorts();
    for (std::size_t c = 0; c < ports.size(); ++c) {
        std::string side = " ";
        // Two channels get " L" and " R"; any other count is numbered from 1. For example, the
        // title "Out" with four channels gives "Out 1" to "Out 4".
        side += ports.size() == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1);
        const std::string pretty = output_->title + side;
        jack_set_property(jack_->client(), jack_port_uuid(ports[c]), JACK_METADATA_PRETTY_NAME,
                          pretty.c_str(), "text/plain");
    }
}

void InterAppController::registerMidiPort(MidiSendPort& port) {
    jack_port_t* p =
        jack_port_register(jack_->client(), port.name().c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // A port JACK refuses stays unpublished, so sending on it keeps returning false.
    if (!p) {
        log("JACK would not register the MIDI port \"" + port.name() + "\"");
        return;
    }
    jack_set_property(jack_->client(), jack_port_uuid(p), JACK_METADATA_PRETTY_NAME, port.title().c_str(),
                      "text/plain");
    // client_ is set before the port is published with release, which matches the acquire load in
    // MidiSendPort::cycle.
    port.client_ = jack_->client();
    port.port_.store(p, std::memory_order_release);
}

void InterAppController::jackClientOpened(JackBackend& jack) {
    jack_ = &jack;
    applyOutputNames();
    for (auto& port : midiPorts_) registerMidiPort(*port);
    jack.setCycleHook(this);
    // Links of an earlier client refer to its ports, so they are dropped; connectionsChanged then
    // clears every port's connected flag.
    links_.clear();
    connectionsChanged();
}

void InterAppController::jackClientClosing(JackBackend& jack, bool lost) {
    // Once this returns no cycle runs our hook, so the ports and this controller may go.
    jack.clearCycleHook();
    for (auto& port : midiPorts_) {
        // exchange takes the pointer out, so later sends find no port even before connected_ is
        // cleared.
        jack_port_t* p = port->port_.exchange(nullptr);
        // A client that stays (we go first) keeps no port of ours; a lost server took them already.
        if (p && !lost) jack_port_unregister(jack.client(), p);
        port->client_ = nullptr;
        port->connected_ = false;
    }
    jack_ = nullptr;
    links_.clear();
    // Posted, so that observers see the client gone (the controller has dropped it by then).
    RunLoop::main().post(alive_.guard([this] { connectionsChanged(); }));
}

void InterAppController::jackPortConnection(jack_port_id_t a, jack_port_id_t b, bool connected) {
    if (!jack_) return;
    jack_port_t* pa = jack_port_by_id(jack_->client(), a);
    jack_port_t* pb = jack_port_by_id(jack_->client(), b);
    if (!pa || !pb) return;
    bool changed = false;
    // Both ends are checked and a link is stored as (ours, other), so a connection between two of
    // our own ports is stored twice, once from each side.
    for (auto [ours, other] : {std::pair{pa, pb}, std::pair{pb, pa}}) {
        if (!isOurs(ours)) continue;
        const auto link = std::pair{ours, other};
        const auto it = std::find(links_.begin(), links_.end(), link);
        // A repeated connection notice, or a disconnection of a link not stored, changes nothing
        // and notifies no one.
        if (connected && it == links_.end()) {
            links_.push_back(link);
            changed = true;
        } else if (!connected && it != links_.end()) {
            links_.erase(it);
            changed = true;
        }
    }
    if (changed) connectionsChanged();
}

bool InterAppController::isOurs(jack_port_t* port) const {
    if (!jack_) return false;
    const auto& outs = jack_->outputPorts();
    if (std::find(outs.begin(), outs.end(), port) != outs.end()) return true;
    return std::any_of(midiPorts_.begin(), midiPorts_.end(),
                       [port](auto& m) { return m->jackPort() == port; });
}

void InterAppController::cycle(jack_nframes_t frames) noexcept {
    const int n = midiCount_.load(std::memory_order_acquire);
    // Only slots below the published count are read; a slot still null is skipped.
    for (int i = 0; i < n; ++i) {
        if (MidiSendPort* port = cyclePorts_[i].load(std::memory_order_acquire)) port->cycle(frames);
    }
}

void InterAppController::connectionsChanged() {
    for (auto& m : midiPorts_) {
        jack_port_t* p = m->jackPort();
        // A MIDI port counts as connected when any link starts at it, whatever is at the other
        // end.
        m->connected_ = p && std::any_of(links_.begin(), links_.end(), [p](auto& l) { return l.first == p; });
    }
    // The loop runs over a copy, so an observer that adds another one does not disturb it; the new
    // observer is first called on the next change.
    auto observers = observers_;
    for (auto& fn : observers) fn();
}

bool InterAppController::connected() const {
    // Another program's port: neither one of ours nor one of the sound card's.
    return std::any_of(links_.begin(), links_.end(), [this](const auto& l) {
        return !isOurs(l.second) && !(jack_port_flags(l.second) & JackPortIsPhysical);
    });
}

bool InterAppController::hostApplicationRunning() const {
    return jack_ != nullptr;
}

bool InterAppController::midiPortConnected() const {
    return std::any_of(midiPorts_.begin(), midiPorts_.end(), [](auto& m) { return m->connected_; });
}

void InterAppController::addConnectionsObserver(std::function<void()> observer) {
    observers_.push_back(std::move(observer));
}

// ---- Remote triggers -------------------------------------------------------------------------------

void InterAppController::addTrigger(RemoteTrigger trigger) {
    triggers_.push_back({std::move(trigger), -1, -1});
    openTriggerSocket();
}

void InterAppController::addTriggerMatrix(std::vector<RemoteTrigger> triggers, int rows, int columns) {
    int i = 0;
    for (auto& t : triggers) {
        // With 4 columns, the sixth trigger (i 5) goes to row 1, column 1; with columns ≤ 0 every
        // trigger stays in row 0 at column i. When rows > 0, triggers past the last row are
        // dropped.
        const int row = columns > 0 ? i / columns : 0;
        const int column = columns > 0 ? i % columns : i;
        if (row >= rows && rows > 0) break;
        triggers_.push_back({std::move(t), row, column});
        ++i;
    }
    openTriggerSocket();
}

std::string InterAppController::triggerUrl() const {
    return triggerSocket_ ? triggerSocket_->url() : std::string();
}

void InterAppController::openTriggerSocket() {
    // One socket serves all triggers; after a failed open, the next added trigger tries again.
    if (triggerSocket_) return;
    // The receive thread only decodes; everything else happens on the main thread.
    auto socket =
        std::make_unique<OscSocket>("127.0.0.1", options_.triggerPort,
                                    [this](const std::string& path, lo_message m, const OscPeer& from) {
                                        OscCall call;
                                        call.path = path;
                                        call.from = from;
                                        if (m) {
                                            call.decoded = true;
                                            call.types = lo_message_get_types(m);
                                            // Only copied values go into call, because the
                                            // lo_message itself is not carried over to the main
                                            // thread.
                                            if (call.types == "i") call.intArg = lo_message_get_argv(m)[0]->i;
                                        }
                                        RunLoop::main().post(alive_.guard([this, call] { onOsc(call); }));
                                    });
    if (!socket->ok()) {
        log("remote triggers are not available (" + socket->error() + ")");
        return;
    }
    log("remote triggers at " + socket->url());
    triggerSocket_ = std::move(socket);
}

void InterAppController::onOsc(const OscCall& call) {
    // The checks run in order: sender host first, then decoding, then path and types; each
    // rejection is logged under its own limited heading.
    if (!call.from.isLoopback()) {
        logLimited(LogLevel::Info, "inter-app", "ignored remote-trigger messages from other hosts",
                   call.from.text(), "ignored a remote-trigger message from " + call.from.text());
        return;
    }
    if (!call.decoded) {
        logLimited(LogLevel::Info, "inter-app", "ignored messages that are not OSC", call.from.text(),
                   "ignored a message that is not OSC from " + call.from.text());
        return;
    }
    // A listing request without arguments gets one "/lunavel/trigger" reply per trigger: its
    // number from 1, title, row, column and, when it has one, an icon blob (types "isii" or
    // "isiib").
    if (call.path == "/lunavel/triggers" && call.types.empty()) {
        for (std::size_t i = 0; i < triggers_.size(); ++i) {
            const Trigger& t = triggers_[i];
            lo_message m = lo_message_new();
            lo_message_add_int32(m, static_cast<int32_t>(i + 1));
            lo_message_add_string(m, t.trigger.title.c_str());
            lo_message_add_int32(m, t.row);
            lo_message_add_int32(m, t.column);
            // liblo makes no empty blobs: a trigger without an icon sends none.
            lo_blob icon = t.trigger.icon.empty() ? nullptr
                                                  : lo_blob_new(static_cast<int32_t>(t.trigger.icon.size()),
                                                                t.trigger.icon.data());
            if (icon) lo_message_add_blob(m, icon);
            triggerSocket_->send(call.from, "/lunavel/trigger", m);
            lo_message_free(m);
            if (icon) lo_blob_free(icon);
        }
        return;
    }
    if (call.path == "/lunavel/trigger/press" && call.types == "i") {
        // Trigger numbers run from 1 to the count, so 0 and anything past the last trigger are
        // rejected before press.
        if (call.intArg < 1 || call.intArg > static_cast<int>(triggers_.size())) {
            logLimited(
                LogLevel::Info, "inter-app", "ignored presses of triggers that do not exist",
                call.from.text(),
                "ignored a press of trigger " + std::to_string(call.intArg) + ", which does not exist");
            return;
        }
        press(call.intArg);
        return;
    }
    // Path and types come from whoever sent the packet: cut, and counted with the others.
    logLimited(LogLevel::Info, "inter-app", "ignored OSC messages", call.from.text(),
               "ignored the OSC message " +
                   (call.path.empty() ? std::string("(no path)") : outsideText(call.path)) + " ," +
                   outsideText(call.types, 16));
}

void InterAppController::press(int number) {
    // number is 1-based and must already be checked against the trigger count, since it indexes
    // the vector directly.
    const auto& action = triggers_[static_cast<std::size_t>(number - 1)].trigger.action;
    // A trigger without an action is a press that does nothing.
    if (action) action();
}

}  // namespace lv
