#pragma once
// The inter-app layer over JACK: the engine's output ports published under the name and title of the
// audio output port, a JACK MIDI port for MIDI output, the connection queries the app relies on, a
// connections-changed notification on the main thread, the state delegate that a session manager
// saves and restores through (see NsmClient), and remote triggers that other programs on this
// machine press over OSC.
//
// "Connected" means one of our ports is connected to another program's port; the sound card's own
// ports do not count (being heard is not an inter-app connection). "Host application running"
// means the JACK server that hosts the connections is up and our client is on it.
//
// Threads: main thread only, except where a method says otherwise. JACK events reach the main thread
// through the AudioController; trigger presses are posted to the main thread (RunLoop::main()).

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/AudioController.h"
#include "platform/audio/JackBackend.h"
#include "platform/defaults/DefaultsValue.h"
#include "platform/runloop/AliveToken.h"

namespace lv {

class OscSocket;
struct OscPeer;

// The audio output port: the engine's output ports, under this name (JACK port names "<name> L" and
// "<name> R", or "<name> 1"...) and this title (their pretty names).
struct AudioOutputPort {
    std::string name;
    std::string title;
};

// One MIDI packet: bytes of one or more complete MIDI messages. The time stamp is kept for callers;
// every packet goes out "now": one period after it is sent, at its frame (JackMidiRing).
struct MidiPacket {
    std::uint64_t timeStamp = 0;
    std::span<const std::uint8_t> data;
};

// The MIDI output port: a JACK MIDI port named name (pretty name title). Packets are handed to the
// JACK thread through a lock-free queue and written to the port one period after they are sent, at
// the frame they were due, so that the timing of the touches is kept.
class MidiSendPort {
public:
    MidiSendPort(std::string name, std::string title);
    ~MidiSendPort();
    const std::string& name() const { return name_; }
    const std::string& title() const { return title_; }

    // Sends the packets to whatever is connected to the port. Dropped (false) while nothing is
    // connected or the queue is full. Main thread.
    bool sendPacketList(std::span<const MidiPacket> packets);
    bool send(std::span<const std::uint8_t> bytes) { return sendPacketList({{MidiPacket{0, bytes}}}); }
    // The JACK port, null while no JACK client carries it.
    jack_port_t* jackPort() const { return port_.load(); }

private:
    friend class InterAppController;
    struct Queue;
    void cycle(jack_nframes_t frames) noexcept;  // JACK's thread
    bool push(const std::uint8_t* bytes, std::size_t size);

    std::string name_, title_;
    std::atomic<jack_port_t*> port_{nullptr};
    bool connected_ = false;  // main thread
    jack_client_t* client_ = nullptr;
    std::unique_ptr<Queue> queue_;
};

// A button that the inter-app host shows. icon: an encoded image (PNG), may be empty.
struct RemoteTrigger {
    std::string title;
    std::vector<std::uint8_t> icon;
    std::function<void()> action;  // run on the main thread on touch-down
};

// What a session manager saves with its session and hands back on restore (the play controller).
// Main thread.
class InterAppStateDelegate {
public:
    virtual DefaultsDictionary interAppStateForCurrentState() = 0;
    virtual void loadInterAppState(const DefaultsDictionary& state, std::string* reply) = 0;

protected:
    ~InterAppStateDelegate() = default;
};

// Must not outlive the AudioController it is made with.
class InterAppController final : private JackClientListener, private JackCycleHook {
public:
    struct Options {
        // Where the remote triggers listen: always the loopback interface; port 0 picks a free one.
        int triggerPort = 0;
    };

    explicit InterAppController(AudioController& audio);
    InterAppController(AudioController& audio, Options options);
    ~InterAppController();
    InterAppController(const InterAppController&) = delete;
    InterAppController& operator=(const InterAppController&) = delete;

    void addAudioOutputPort(std::shared_ptr<AudioOutputPort> port);
    void addMidiSenderPort(std::shared_ptr<MidiSendPort> port);

    void setStateDelegate(InterAppStateDelegate* delegate);
    InterAppStateDelegate* stateDelegate() const { return stateDelegate_; }

    bool connected() const;
    bool hostApplicationRunning() const;
    bool midiPortConnected() const;

    // Observers of connection changes, called on the main thread, for as long as this lives.
    void addConnectionsObserver(std::function<void()> observer);

    // Remote triggers, in the order they are added: one by one, or as a matrix filled row by row.
    // The first registration opens the OSC socket on the loopback interface:
    //   "/lunavel/triggers"            -> one "/lunavel/trigger" isii[b] (number from 1, title, row,
    //                                     column, and the icon when there is one) back to the sender
    //                                     per trigger, in order; row and column are -1 for a trigger
    //                                     outside a matrix
    //   "/lunavel/trigger/press" i     -> presses trigger number i (from 1)
    // Anything else, and wrong argument types, are ignored with one log line.
    void addTrigger(RemoteTrigger trigger);
    void addTriggerMatrix(std::vector<RemoteTrigger> triggers, int rows, int columns);
    // "osc.udp://127.0.0.1:PORT/" once a trigger exists, else empty.
    std::string triggerUrl() const;

private:
    void jackClientOpened(JackBackend& jack) override;
    void jackClientClosing(JackBackend& jack, bool lost) override;
    void jackPortConnection(jack_port_id_t a, jack_port_id_t b, bool connected) override;
    void cycle(jack_nframes_t frames) noexcept override;

    void applyOutputNames();
    void registerMidiPort(MidiSendPort& port);
    bool isOurs(jack_port_t* port) const;
    void connectionsChanged();
    void log(const std::string& line);
    void openTriggerSocket();
    struct OscCall;
    void onOsc(const OscCall& call);
    void press(int number);

    struct Trigger {
        RemoteTrigger trigger;
        int row = -1, column = -1;
    };

    AudioController& audio_;
    Options options_;
    JackBackend* jack_ = nullptr;
    std::shared_ptr<AudioOutputPort> output_;
    std::vector<std::shared_ptr<MidiSendPort>> midiPorts_;
    std::atomic<int> midiCount_{0};
    static constexpr int kMaxMidiPorts = 4;
    std::array<std::atomic<MidiSendPort*>, kMaxMidiPorts> cyclePorts_{};
    InterAppStateDelegate* stateDelegate_ = nullptr;
    std::vector<std::function<void()>> observers_;
    // Our ports' connections (ours, the other end), kept from JACK's notifications: the graph that
    // jack_port_connected() reads may show a change only a cycle after it was announced.
    std::vector<std::pair<jack_port_t*, jack_port_t*>> links_;
    std::vector<Trigger> triggers_;
    std::unique_ptr<OscSocket> triggerSocket_;
    AliveToken alive_;
};

}  // namespace lv
