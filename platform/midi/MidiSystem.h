#pragma once
// Our connection to the system's MIDI: the ALSA sequencer where it exists (through RtMidi), JACK
// MIDI otherwise (one JACK client of ours, "Lunavel MIDI", with a sending port per destination),
// plus an optional RTP-MIDI network session. It keeps a list of destinations
// and one of sources, each entry a MidiConnection with a display name, a network flag and a use flag that
// starts on; it rescans now and every 1.0 s on the main run loop, keeping the connections of endpoints that
// still exist (and so their use flags), adding new ones and dropping vanished ones, and tells its delegate of
// each. Our own ports (the ports we send through) are never listed. Each sending port is named after its
// destination ("to <destination>", the same at every run, so that a patchbay's saved connections come
// back) and, on JACK, titled "Lunavel to <destination>" (its pretty name). The virtual source (named by
// setVirtualEndpointName) is an endpoint the delegate hears of while it is switched on; since nothing is
// ever sent through it, no port carries it: every port we register outputs what its name says.
//
// Threads: main thread only, unless a method says otherwise. Delegate callbacks arrive on the main
// thread. No locks of its own (the network session takes its own, briefly, in send).
//
// With neither an ALSA sequencer nor a JACK server, everything still works: the lists stay empty,
// sends go nowhere, and the reason is logged once. On JACK, the rescans look for a server until one
// runs; when it goes away, our client is closed at once, under the process's JACK policy
// (platform/jack/JackClients.h), and the rescans look for the next one.
// In JACK mode the process's libjack error handler is ours: it copies the text into fixed slots,
// safe on JACK's real-time thread, and the rescans log each distinct text once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/midi/MdnsAnnouncement.h"
#include "platform/midi/RtpMidiSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SignalSafeNotice.h"

namespace lv {

class MidiConnection;
class JackMidiClient;

// Would receive MIDI arriving from a source. Incoming MIDI is not used by the program, so the
// wrapper keeps the registrations but opens no input port and never calls this.
class MidiSourceListener {
public:
    virtual ~MidiSourceListener() = default;
    virtual void midiReceived(MidiConnection& source, const std::uint8_t* bytes, std::size_t size) = 0;
};

class MidiSystemDelegate {
public:
    virtual ~MidiSystemDelegate() = default;
    virtual void midiSourceAdded(MidiConnection& source) = 0;
    virtual void midiSourceRemoved(MidiConnection& source) = 0;
    virtual void midiDestinationAdded(MidiConnection& destination) = 0;
    virtual void midiDestinationRemoved(MidiConnection& destination) = 0;
    // destination is about to close (the network session stopping) but can still be sent to: the
    // last chance to end what sounds there.
    virtual void midiDestinationClosing(MidiConnection& /*destination*/) {}
};

// One endpoint: a destination to send to or a source to listen to.
class MidiConnection {
public:
    ~MidiConnection();
    MidiConnection(const MidiConnection&) = delete;
    MidiConnection& operator=(const MidiConnection&) = delete;

    // The display name ("Unknown name" when the endpoint has none).
    const std::string& name() const { return name_; }
    // True for the network session's destination.
    bool isNetworkSession() const { return network_; }
    // Whether MIDI output goes to this destination; on when the connection is made, kept in memory only.
    bool use() const { return use_; }
    void setUse(bool use) { use_ = use; }

    // The listeners of a source (registration only; see MidiSourceListener).
    void addListener(MidiSourceListener* listener);
    void removeListener(MidiSourceListener* listener);
    const std::vector<MidiSourceListener*>& listeners() const { return listeners_; }

    // The system's name of the endpoint (unique among the current endpoints).
    const std::string& endpoint() const { return endpoint_; }

private:
    friend class MidiSystem;
    struct Output;
    MidiConnection(std::string endpoint, std::string name, bool network);

    std::string endpoint_;
    std::string name_;
    bool network_ = false;
    bool use_ = true;
    std::vector<MidiSourceListener*> listeners_;
    std::unique_ptr<Output> output_;  // a destination's open port; none for sources and the network
};

using MidiConnectionList = std::vector<std::shared_ptr<MidiConnection>>;

enum class MidiApi { Automatic, Alsa, Jack };

class MidiSystem {
public:
    struct Options {
        MidiApi api = MidiApi::Automatic;           // Automatic: ALSA when /dev/snd/seq opens, else JACK
        std::string clientName = "Lunavel MIDI";    // client of the lists and the sending ports
        std::uint16_t networkPort = 5004;           // network session's control port (0: any free pair)
        std::uint32_t networkAddress = INADDR_ANY;  // network order
        std::string networkName = "Lunavel";        // our name in network sessions
    };
    // The DNS-SD type the network session is announced under.
    static constexpr const char* kNetworkServiceType = "_apple-midi._udp";
    static constexpr const char* kNetworkDestinationName = "Network Session";

    // Scans at once and starts the 1.0 s rescan timer on loop.
    MidiSystem(RunLoop& loop, Options options);
    explicit MidiSystem(RunLoop& loop) : MidiSystem(loop, Options{}) {}
    ~MidiSystem();
    MidiSystem(const MidiSystem&) = delete;
    MidiSystem& operator=(const MidiSystem&) = delete;

    // The API in use (never Automatic).
    MidiApi api() const { return api_; }

    void setDelegate(MidiSystemDelegate* delegate) { delegate_ = delegate; }
    MidiSystemDelegate* delegate() const { return delegate_; }

    const MidiConnectionList& destinations() const { return destinations_; }
    const MidiConnectionList& sources() const { return sources_; }
    void rescan();
    // The name shown for an endpoint: the ALSA sequencer's " client:port" numbers are dropped (they
    // change when a device is plugged in again); "Unknown name" when there is none.
    static std::string displayName(const std::string& endpoint);
    // The name of our port that sends to the destination shown as destination: "to <destination>",
    // cut to maxLength bytes (at a character's start) and, where that is among taken, told apart by
    // " (2)", " (3)"...
    static std::string sendPortName(const std::string& destination, std::size_t maxLength,
                                    const std::vector<std::string>& taken);
    // The ALSA sequencer's longest port name.
    static constexpr std::size_t kMaxAlsaPortNameLength = 63;

    // Sends bytes as one message, now, to one destination. False, quietly, when it cannot (the
    // destination vanished, no server, the session has no peer); never throws.
    bool sendTo(MidiConnection& destination, const std::uint8_t* bytes, std::size_t size);

    void setVirtualEndpointName(std::string name) { virtualName_ = std::move(name); }
    const std::string& virtualEndpointName() const { return virtualName_; }
    // Switches the virtual source on or off; the delegate hears of it as a destination that appeared
    // or went away, though it is never in destinations() and no port carries it.
    void setVirtualSourceEnabled(bool enabled);
    bool virtualSourceEnabled() const { return virtualSource_ != nullptr; }

    // Starts or stops the network session; its destination is listed (with the network flag) while
    // on, and it is announced on the local network over mDNS under the network name (MdnsAnnouncement).
    // Before it stops, the delegate hears midiDestinationClosing for its destination.
    void setNetworkEnabled(bool enabled);
    bool networkEnabled() const { return session_ && session_->running(); }
    RtpMidiSession* networkSession() const { return session_.get(); }

private:
    struct Backend;
    struct Endpoint {
        std::string key;
        std::string name;
    };
    void update(MidiConnectionList& list, const std::vector<Endpoint>& found, bool destinations);
    bool isOwnPort(const std::string& endpoint) const;
    void connectToJack();
    void dropJackIfGone();
    // Opens destination's sending port, named apart from the ports of others.
    void openSendPort(MidiConnection& destination, const MidiConnectionList& others);
    // Logs a line once for this wrapper (conditions retried at every rescan are told once).
    void report(const std::string& line);

public:
    // The MIDI library's error callback (internal).
    static void onRtMidiError(int type, const std::string& text, void* system);

private:
    RunLoop& loop_;
    Options options_;
    MidiApi api_ = MidiApi::Jack;
    std::unique_ptr<Backend> backend_;
    MidiSystemDelegate* delegate_ = nullptr;
    MidiConnectionList destinations_;
    MidiConnectionList sources_;
    std::string virtualName_;
    std::unique_ptr<MidiConnection> virtualSource_;
    std::unique_ptr<RtpMidiSession> session_;
    std::unique_ptr<MdnsAnnouncement> announcement_;  // while the session is on
    static void onJackGone(void* system) noexcept;
    std::unique_ptr<JackMidiClient> jack_;        // our one client, while connected to a JACK server
    std::unique_ptr<SignalSafeNotice> jackGone_;  // rescans at once when the server goes away
    std::string whyNoMidi_;
    std::set<std::string> reported_;
    RunLoop::TimerId timer_ = 0;
};

}  // namespace lv
