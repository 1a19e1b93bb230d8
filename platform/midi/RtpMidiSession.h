#pragma once
// A network MIDI session endpoint: RTP-MIDI with the AppleMIDI session protocol over UDP, on a
// control port and the data port right after it. It admits any peer that invites it, answers clock
// synchronisation so that peers keep the session, and sends MIDI to every joined peer. Nothing a
// peer sends is acted on beyond the session protocol: incoming MIDI is dropped.
//
// A peer joins once it has invited us on both ports and finished a clock exchange whose last step
// carries back the time we told it, which only a peer that receives our packets at its address can
// do. Until then it is a half-open invitation (spoofed, or from a peer that vanished on the way), kept
// apart from the joined peers so that no flood of them can push a joined peer out or keep a real one
// from joining:
// - joined peers hold the kMaxPeers places, at most kMaxPeersPerHost of them from one host (source
//   address, whatever its ports). An invitation that finds no place it could take is refused ("NO"),
//   and one that finds them taken by the time it joins is told goodbye: a joined peer is never given
//   up for a newcomer;
// - half-open invitations live in a table of their own of kMaxInvitations, at most
//   kMaxPeersPerHost from one host. A new one that finds its host's share or the table full takes the
//   place of the oldest there, by when it arrived, whatever port it has reached: a real peer's few
//   round trips finish long before a flood has gone through the table;
// - a half-open invitation lasts kHandshakeLimit from the invitation, then is told goodbye and dropped.
// A joined peer keeps its place while it is heard: one silent for kSilenceLimit (a live peer starts a
// clock exchange every few seconds) is told goodbye and dropped. A peer's receiver feedback keeps it
// heard. An invitation from a joined peer's control address, or with its SSRC from its host (a peer
// that started again without a goodbye, or invites again), replaces that peer's session once it has
// joined in turn; until then the joined session goes on.
//
// The SSRC, the first sequence number and the session clock's first value are random (RFC 3550);
// sequence numbers advance only with packets someone received, and the clock (for clock exchanges
// and RTP timestamps alike) runs only while someone is in the session.
//
// Threads: a worker thread receives and answers session packets. start(), stop() and the
// destructor are main thread only; send(), peerCount() and peerNames() may be called from any thread
// but the audio thread and take the session's own lock briefly.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace lv {

class RtpMidiSession {
public:
    // name: ours, told to peers. controlPort: the UDP control port (the data port is the next one);
    // 0 picks a free pair. bindAddress: IPv4 address in network order (INADDR_ANY for the network).
    // Monotonic time in nanoseconds; the default reads CLOCK_MONOTONIC. Called on the worker thread
    // and from send().
    using Clock = std::function<std::int64_t()>;

    RtpMidiSession(std::string name, std::uint16_t controlPort, std::uint32_t bindAddress = INADDR_ANY,
                   Clock clock = {});
    ~RtpMidiSession();
    RtpMidiSession(const RtpMidiSession&) = delete;
    RtpMidiSession& operator=(const RtpMidiSession&) = delete;

    // Binds both ports and starts the worker; logs one line and returns false when it cannot.
    bool start();
    // Ends every peer's session (BY) and stops the worker. Safe to repeat.
    void stop();
    bool running() const { return running_.load(std::memory_order_acquire); }
    // The bound ports while running.
    std::uint16_t controlPort() const { return controlPort_; }
    std::uint16_t dataPort() const { return static_cast<std::uint16_t>(controlPort_ + 1); }

    // Sends one MIDI message (at most 4095 bytes) as an RTP-MIDI packet to every joined peer.
    // False when no peer has joined or the message is empty or too long.
    bool send(const std::uint8_t* bytes, std::size_t size);

    // The joined peers.
    std::size_t peerCount() const;
    std::vector<std::string> peerNames() const;

    // Joined peers beyond this many are refused, so that invitations cannot grow memory.
    static constexpr std::size_t kMaxPeers = 16;
    // Joined peers, and half-open invitations, one host (source address, whatever its ports) may have.
    static constexpr std::size_t kMaxPeersPerHost = 4;
    // Half-open invitations kept at once.
    static constexpr std::size_t kMaxInvitations = 256;
    // An invitation not joined this long after it arrived is gone.
    static constexpr std::int64_t kHandshakeLimitNanos = 5'000'000'000;
    // A peer not heard from (invitation, clock exchange, feedback) for this long is gone.
    static constexpr std::int64_t kSilenceLimitNanos = 60'000'000'000;
    // How often the worker looks for silent peers when no packet arrives, in milliseconds.
    static constexpr int kExpiryCheckMs = 1000;

private:
    struct Peer {
        std::uint32_t ssrc = 0;
        std::uint32_t token = 0;
        sockaddr_in control{};
        sockaddr_in data{};
        bool connected = false;  // the data port's invitation was accepted (always, once joined)
        std::string name;
        std::int64_t invitedAt = 0;              // clock_ time of its control port's invitation
        std::int64_t lastHeard = 0;              // clock_ time of its last session packet
        std::optional<std::uint64_t> stampSent;  // our time in the last clock exchange's answer to it
    };

    void run();
    void onControlPacket(const std::uint8_t* p, std::size_t n, const sockaddr_in& from);
    void onDataPacket(const std::uint8_t* p, std::size_t n, const sockaddr_in& from);
    void onFeedback(const std::uint8_t* p, std::size_t n, const sockaddr_in& from, bool control);
    // Starts or stops the session clock as the first peer or invitation comes or the last goes.
    // Caller holds mutex_.
    void peersChanged();
    void reply(int fd, const char command[2], std::uint32_t token, const sockaddr_in& to);
    // The session clock, in 100 microseconds. Caller holds mutex_.
    std::uint64_t now100us() const;
    // The joined peer of that SSRC; the half-open invitation of that SSRC from from's host.
    // Caller holds mutex_.
    Peer* findPeer(std::uint32_t ssrc);
    Peer* findInvitation(std::uint32_t ssrc, const sockaddr_in& from);
    // Drops (with a goodbye and a log line) every half-open invitation older than the handshake
    // limit and every joined peer silent for longer than the silence limit. Caller holds mutex_.
    void expirePeers();
    // Why a peer inviting from from with that SSRC could not take a joined place now, counting as
    // free the place of a joined session it would replace; nothing when it could. Caller holds mutex_.
    std::optional<std::string> refusal(const sockaddr_in& from, std::uint32_t ssrc) const;
    // Makes room for a half-open invitation from from: drops the oldest invitation of its host when
    // that host holds its share of them, or the oldest of all when the table is full. Caller holds
    // mutex_.
    void makeRoomForInvitation(const sockaddr_in& from);
    // Drops the half-open invitation at index i, telling it goodbye. Caller holds mutex_.
    void dropInvitation(std::size_t i);
    // The invitation at index i has finished its clock exchange: it takes a joined place, replacing
    // the session it starts over, or is refused when none is free. Caller holds mutex_.
    void join(std::size_t i);
    void closeSockets();

    const std::string name_;
    const std::uint16_t requestedPort_;
    const std::uint32_t bindAddress_;
    const Clock clock_;
    std::uint16_t controlPort_ = 0;
    int controlFd_ = -1;
    int dataFd_ = -1;
    int wakeFd_ = -1;
    std::uint32_t ssrc_ = 0;
    // Guarded by mutex_: the next sequence number and the session clock.
    std::uint16_t sequence_ = 0;
    std::uint64_t clockBase_ = 0;    // its random first value
    std::int64_t clockElapsed_ = 0;  // nanoseconds run before clockSince_
    std::int64_t clockSince_ = 0;    // clock_() when it last started running
    bool clockRunning_ = false;
    mutable std::mutex mutex_;       // guards peers_, invitations_, sequence_ and the session clock
    std::vector<Peer> peers_;        // joined, at most kMaxPeers
    std::vector<Peer> invitations_;  // half-open, in the order they arrived, at most kMaxInvitations
    std::atomic<bool> stopping_{false};
    // Whether the worker runs: read by send() on other threads while stop() joins the worker.
    std::atomic<bool> running_{false};
    std::thread worker_;
};

}  // namespace lv
