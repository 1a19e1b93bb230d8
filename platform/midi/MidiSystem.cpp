#include "platform/midi/MidiSystem.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/jack/JackClients.h"
#include "platform/log/Log.h"
#include "platform/midi/JackMidiClient.h"

namespace lv {
namespace {

constexpr const char* kNetworkKey = "network-session";

// libjack reports errors from any of its threads, the real-time process thread included (a full
// MIDI buffer, for one). The handler only copies the text into a free fixed slot, without
// allocating or locking; the rescans log what the slots hold. While we look for a server, the
// reports of its absence are dropped.
std::atomic<bool> probingJack{false};
struct JackErrorSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a message
    char text[256];
};
JackErrorSlot jackErrors[8];

void onJackError(const char* text) {
    if (probingJack) return;
    for (JackErrorSlot& slot : jackErrors) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
        std::strncpy(slot.text, text, sizeof slot.text - 1);
        slot.text[sizeof slot.text - 1] = 0;
        slot.state.store(2, std::memory_order_release);
        return;
    }
}

void logJackErrors() {
    for (JackErrorSlot& slot : jackErrors) {
        if (slot.state.load(std::memory_order_acquire) != 2) continue;
        std::string text = slot.text;
        slot.state.store(0, std::memory_order_release);
        logOnce(LogLevel::Info, "midi", "JACK: " + text);
    }
}

RtMidi::Api rtApi(MidiApi api) {
    return api == MidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// ALSA names end in " client:port" numbers, which change when a device is plugged in again.
std::string withoutAlsaAddress(const std::string& name) {
    std::size_t space = name.rfind(' ');
    if (space == std::string::npos) return name;
    std::string tail = name.substr(space + 1);
    std::size_t colon = tail.find(':');
    bool numeric = colon != std::string::npos && colon > 0 && colon + 1 < tail.size() &&
                   std::all_of(tail.begin(), tail.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) || c == ':';
                   });
    return numeric ? name.substr(0, space) : name;
}

template <typename Port>
std::vector<std::string> portNames(Port& port) {
    std::vector<std::string> names;
    unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
    return names;
}

}  // namespace

void MidiSystem::onRtMidiError(int, const std::string& text, void* system) {
    static_cast<MidiSystem*>(system)->report("MIDI: " + text);
}

namespace {
void rtMidiError(RtMidiError::Type type, const std::string& text, void* system) {
    MidiSystem::onRtMidiError(static_cast<int>(type), text, system);
}
}  // namespace

struct MidiSystem::Backend {
    Backend(RtMidi::Api api, const std::string& client, MidiSystem* system)
        : outputs(api, client), inputs(api, client) {
        outputs.setErrorCallback(rtMidiError, system);
        inputs.setErrorCallback(rtMidiError, system);
    }
    RtMidiOut outputs;  // lists destinations
    RtMidiIn inputs;    // lists sources
};

struct MidiConnection::Output {
    std::unique_ptr<RtMidiOut> port;  // on the ALSA sequencer
    int jackPort = -1;                // on JACK: the port of our one client
    std::string portName;             // our port's name (sendPortName)
};

MidiConnection::MidiConnection(std::string endpoint, std::string name, bool network)
    : endpoint_(std::move(endpoint)),
      name_(name.empty() ? "Unknown name" : std::move(name)),
      network_(network) {}

MidiConnection::~MidiConnection() = default;

void MidiConnection::addListener(MidiSourceListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void MidiConnection::removeListener(MidiSourceListener* listener) {
    std::erase(listeners_, listener);
}

MidiSystem::MidiSystem(RunLoop& loop, Options options) : loop_(loop), options_(std::move(options)) {
    api_ = options_.api;
    if (api_ == MidiApi::Automatic) {
        api_ = access("/dev/snd/seq", R_OK | W_OK) == 0 ? MidiApi::Alsa : MidiApi::Jack;
        if (api_ == MidiApi::Jack) whyNoMidi_ = "no ALSA sequencer (/dev/snd/seq) and ";
    }
    if (api_ == MidiApi::Alsa) {
        try {
            backend_ = std::make_unique<Backend>(rtApi(api_), options_.clientName, this);
        } catch (const RtMidiError& error) {
            whyNoMidi_ = "the ALSA sequencer failed (" + error.getMessage() + ") and ";
            api_ = MidiApi::Jack;
        }
    }
    if (api_ == MidiApi::Jack) {
        jack_set_error_function(onJackError);
        jackGone_ = std::make_unique<SignalSafeNotice>(loop_, [this] { rescan(); });
    }
    rescan();
    timer_ = loop_.repeat(RunLoop::Seconds(1.0), [this] { rescan(); });
}

void MidiSystem::onJackGone(void* system) noexcept {
    static_cast<MidiSystem*>(system)->jackGone_->raise();
}

void MidiSystem::dropJackIfGone() {
    if (!jack_ || !JackClients::serverGone()) return;
    // Our client of the dead server goes, with its ports (closed, never called through the server).
    for (const auto& destination : destinations_) {
        if (destination->output_) destination->output_->jackPort = -1;
    }
    jack_.reset();
    report("MIDI: the JACK server went away; MIDI goes nowhere until one starts");
}

MidiSystem::~MidiSystem() {
    loop_.cancel(timer_);
    announcement_.reset();
    if (session_) session_->stop();
    // Every client of the MIDI library first, then our own.
    virtualSource_.reset();
    destinations_.clear();
    sources_.clear();
    backend_.reset();
    jack_.reset();
}

bool MidiSystem::isOwnPort(const std::string& endpoint) const {
    // On the ALSA sequencer our sending ports are listed among the sources: "<client>:<port>".
    const std::string name = withoutAlsaAddress(endpoint);
    const std::string client = options_.clientName + ":";
    if (name.rfind(client, 0) != 0) return false;
    return std::any_of(destinations_.begin(), destinations_.end(), [&](const auto& d) {
        return d && d->output_ && name.compare(client.size(), std::string::npos, d->output_->portName) == 0;
    });
}

std::string MidiSystem::sendPortName(const std::string& destination, std::size_t maxLength,
                                     const std::vector<std::string>& taken) {
    // Cut at a character's start, never inside a UTF-8 sequence.
    auto cut = [](std::string text, std::size_t length) {
        if (text.size() <= length) return text;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
        text.resize(length);
        return text;
    };
    const std::string base = "to " + destination;
    std::string name = cut(base, maxLength);
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = cut(base, maxLength > suffix.size() ? maxLength - suffix.size() : 0) + suffix;
    }
    return name;
}

std::string MidiSystem::displayName(const std::string& endpoint) {
    std::string name = withoutAlsaAddress(endpoint);
    return name.empty() ? "Unknown name" : name;
}

void MidiSystem::report(const std::string& line) {
    if (reported_.size() >= 64) reported_.clear();
    if (reported_.insert(line).second) logInfo("midi", line);
}

void MidiSystem::connectToJack() {
    // Until a JACK server runs, look for one at every rescan; then keep the connection.
    dropJackIfGone();
    if (jack_ || api_ != MidiApi::Jack) return;
    probingJack = true;
    jack_ = JackMidiClient::open(options_.clientName, &MidiSystem::onJackGone, this);
    probingJack = false;
    if (!jack_) {
        report("MIDI: " + whyNoMidi_ + "no JACK server; MIDI goes nowhere until one starts");
        return;
    }
    reported_.clear();  // tell again what goes wrong from here on
}

void MidiSystem::rescan() {
    logJackErrors();
    connectToJack();
    std::vector<Endpoint> destinations;
    std::vector<Endpoint> sources;
    if (jack_) {
        for (const std::string& key : jack_->destinations()) destinations.push_back({key, displayName(key)});
        for (const std::string& key : jack_->sources()) sources.push_back({key, displayName(key)});
    } else if (backend_) {
        for (const std::string& key : portNames(backend_->outputs)) {
            if (!isOwnPort(key)) destinations.push_back({key, displayName(key)});
        }
        for (const std::string& key : portNames(backend_->inputs)) {
            if (!isOwnPort(key)) sources.push_back({key, displayName(key)});
        }
    }
    if (networkEnabled()) destinations.push_back({kNetworkKey, kNetworkDestinationName});
    update(destinations_, destinations, true);
    update(sources_, sources, false);
}

void MidiSystem::update(MidiConnectionList& list, const std::vector<Endpoint>& found, bool destinations) {
    // Connections of endpoints that still exist are kept; the rest go first, with their ports, so
    // that a new endpoint shown under a gone one's name (a device plugged in again) gets its port name.
    MidiConnectionList next;
    for (const Endpoint& endpoint : found) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& c) { return c && c->endpoint_ == endpoint.key; });
        next.push_back(it != list.end() ? std::move(*it) : nullptr);
    }
    MidiConnectionList removed;
    for (auto& connection : list) {
        if (!connection) continue;
        if (jack_ && connection->output_) jack_->removePort(connection->output_->jackPort);
        connection->output_.reset();
        removed.push_back(std::move(connection));
    }
    MidiConnectionList added;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (next[i]) continue;
        const Endpoint& endpoint = found[i];
        bool network = endpoint.key == kNetworkKey;
        std::shared_ptr<MidiConnection> connection(new MidiConnection(endpoint.key, endpoint.name, network));
        if (destinations && !network && (jack_ || api_ == MidiApi::Alsa)) openSendPort(*connection, next);
        next[i] = connection;
        added.push_back(std::move(connection));
    }
    list = std::move(next);
    if (!delegate_) return;
    for (auto& connection : removed) {
        destinations ? delegate_->midiDestinationRemoved(*connection)
                     : delegate_->midiSourceRemoved(*connection);
    }
    for (auto& connection : added) {
        destinations ? delegate_->midiDestinationAdded(*connection) : delegate_->midiSourceAdded(*connection);
    }
}

void MidiSystem::openSendPort(MidiConnection& destination, const MidiConnectionList& others) {
    // One sending port per destination, connected to it by name (never by number), named after it
    // so that the name is the same at every run and a patchbay's saved connections come back.
    std::vector<std::string> taken;
    for (const auto& other : others) {
        if (other && other->output_) taken.push_back(other->output_->portName);
    }
    auto output = std::make_unique<MidiConnection::Output>();
    if (jack_) {
        output->portName = sendPortName(destination.name(), jack_->maxPortNameLength(), taken);
        output->jackPort =
            jack_->addSendPort(output->portName, "Lunavel to " + destination.name(), destination.endpoint());
    } else {
        output->portName = sendPortName(destination.name(), kMaxAlsaPortNameLength, taken);
        try {
            auto port = std::make_unique<RtMidiOut>(rtApi(api_), options_.clientName);
            port->setErrorCallback(rtMidiError, this);
            std::vector<std::string> names = portNames(*port);
            auto at = std::find(names.begin(), names.end(), destination.endpoint());
            if (at != names.end()) {
                port->openPort(static_cast<unsigned>(at - names.begin()), output->portName);
                output->port = std::move(port);
            }
        } catch (const RtMidiError& error) {
            logInfo("midi", "MIDI: cannot connect to " + destination.name() + ": " + error.getMessage());
        }
    }
    destination.output_ = std::move(output);
}

bool MidiSystem::sendTo(MidiConnection& destination, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return false;
    if (destination.network_) return session_ && session_->send(bytes, size);
    if (!destination.output_) return false;
    if (api_ == MidiApi::Jack) return jack_ && jack_->send(destination.output_->jackPort, bytes, size);
    if (!destination.output_->port) return false;
    RtMidiOut& port = *destination.output_->port;
    if (!port.isPortOpen()) return false;
    try {
        port.sendMessage(bytes, size);
    } catch (const RtMidiError& error) {
        report("MIDI: " + error.getMessage());
        return false;
    }
    return true;
}

void MidiSystem::setVirtualSourceEnabled(bool enabled) {
    if (enabled == virtualSourceEnabled()) return;
    if (enabled) {
        virtualSource_ = std::unique_ptr<MidiConnection>(new MidiConnection("", virtualName_, false));
        if (delegate_) delegate_->midiDestinationAdded(*virtualSource_);
    } else {
        std::unique_ptr<MidiConnection> connection = std::move(virtualSource_);
        if (delegate_) delegate_->midiDestinationRemoved(*connection);
    }
}

void MidiSystem::setNetworkEnabled(bool enabled) {
    if (enabled == networkEnabled()) return;
    if (enabled) {
        session_ = std::make_unique<RtpMidiSession>(options_.networkName, options_.networkPort,
                                                    options_.networkAddress);
        if (!session_->start()) {
            session_.reset();
        } else {
            // Found by peers on the local network as the system's network session would be.
            announcement_ = std::make_unique<MdnsAnnouncement>(options_.networkName, kNetworkServiceType,
                                                               session_->controlPort());
        }
    } else {
        // Whoever sent notes to the session ends them there while its peers can still hear it.
        if (delegate_) {
            for (const auto& destination : destinations_)
                if (destination->network_) delegate_->midiDestinationClosing(*destination);
        }
        announcement_.reset();
        session_->stop();
        session_.reset();
    }
    rescan();
}

}  // namespace lv
