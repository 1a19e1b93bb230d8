#include "platform/midi/RtpMidiSession.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/log/Log.h"
#include "platform/log/LogLimit.h"

namespace lv {
namespace {

constexpr std::uint32_t kProtocolVersion = 2;
constexpr std::uint8_t kPayloadType = 0x61;
constexpr std::size_t kSessionHeader = 16;  // signature, command, version, token, SSRC
constexpr std::size_t kClockSyncSize = 36;
constexpr std::size_t kFeedbackSize = 12;  // signature, command, SSRC, sequence number
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxMidiSize = 4095;  // the command section's 12-bit length

std::uint32_t read32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t read64(const std::uint8_t* p) {
    return (std::uint64_t{read32(p)} << 32) | read32(p + 4);
}
void write16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void write32(std::uint8_t* p, std::uint32_t v) {
    write16(p, static_cast<std::uint16_t>(v >> 16));
    write16(p + 2, static_cast<std::uint16_t>(v));
}
void write64(std::uint8_t* p, std::uint64_t v) {
    write32(p, static_cast<std::uint32_t>(v >> 32));
    write32(p + 4, static_cast<std::uint32_t>(v));
}

bool isCommand(const std::uint8_t* p, const char command[2]) {
    return p[2] == static_cast<std::uint8_t>(command[0]) && p[3] == static_cast<std::uint8_t>(command[1]);
}

// Host without port: a flood from one machine is one source, whatever ports it sends from.
std::string hostOf(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return host;
}

std::string describe(const sockaddr_in& a) {
    return hostOf(a) + ":" + std::to_string(ntohs(a.sin_port));
}

// One line per bad packet would let anyone on the network fill the log: a few are told per sender
// and altogether, then a count.
void dropped(const char* why, std::size_t size, const sockaddr_in& from) {
    logLimited(LogLevel::Info, "midi", "Network MIDI: dropped malformed packets", hostOf(from),
               "Network MIDI: dropped a malformed packet (" + std::string(why) + ", " + std::to_string(size) +
                   " bytes) from " + describe(from));
}

// The peer's name: printable text up to the first NUL or the packet's end, never past it.
std::string readName(const std::uint8_t* p, std::size_t n) {
    std::string name;
    for (std::size_t i = 0; i < n && p[i] != 0 && name.size() < kMaxNameLength; ++i) {
        name.push_back(p[i] >= 0x20 && p[i] != 0x7F ? static_cast<char>(p[i]) : '?');
    }
    return name;
}

bool sameHost(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return sameHost(a, b) && a.sin_port == b.sin_port;
}

// Whether the session (or invitation) at joined with joinedSsrc is the one that a peer inviting from
// control with ssrc starts over: it has that control address, or that SSRC on that host.
bool startsOver(const sockaddr_in& control, std::uint32_t ssrc, const sockaddr_in& joined,
                std::uint32_t joinedSsrc) {
    return sameAddress(joined, control) || (joinedSsrc == ssrc && sameHost(joined, control));
}

int bindUdp(std::uint32_t address, std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::int64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

RtpMidiSession::RtpMidiSession(std::string name, std::uint16_t controlPort, std::uint32_t bindAddress,
                               Clock clock)
    : name_(std::move(name)),
      requestedPort_(controlPort),
      bindAddress_(bindAddress),
      clock_(clock ? std::move(clock) : Clock(monotonicNanos)) {}

RtpMidiSession::~RtpMidiSession() {
    stop();
}

bool RtpMidiSession::start() {
    if (running()) return true;
    // Control port P and data port P + 1; with no port asked for, try free pairs until one binds.
    for (int attempt = 0; attempt < 32 && dataFd_ < 0; ++attempt) {
        controlFd_ = bindUdp(bindAddress_, requestedPort_);
        if (controlFd_ < 0) break;
        std::uint16_t port = boundPort(controlFd_);
        if (port != 65535) dataFd_ = bindUdp(bindAddress_, static_cast<std::uint16_t>(port + 1));
        if (dataFd_ < 0) {
            int saved = errno;
            close(controlFd_);
            controlFd_ = -1;
            errno = saved;
            if (requestedPort_ != 0) break;
        } else {
            controlPort_ = port;
        }
    }
    if (dataFd_ < 0) {
        logInfo("midi", "Network MIDI: cannot open UDP ports " + std::to_string(requestedPort_) + " and " +
                            std::to_string(requestedPort_ + 1) + ": " + std::strerror(errno));
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        logInfo("midi", std::string("Network MIDI: cannot start: ") + std::strerror(errno));
        closeSockets();
        return false;
    }
    // RFC 3550: the SSRC, the first sequence number and the first timestamp are random.
    std::random_device random;
    ssrc_ = random();
    sequence_ = static_cast<std::uint16_t>(random());
    clockBase_ = random();
    clockElapsed_ = 0;
    clockRunning_ = false;
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    running_.store(true, std::memory_order_release);
    return true;
}

void RtpMidiSession::stop() {
    if (!running_.exchange(false, std::memory_order_acq_rel)) return;
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    worker_.join();
    std::lock_guard lock(mutex_);
    for (const Peer& peer : peers_) reply(controlFd_, "BY", peer.token, peer.control);
    while (!invitations_.empty()) dropInvitation(invitations_.size() - 1);
    peers_.clear();
    peersChanged();
    closeSockets();
}

void RtpMidiSession::closeSockets() {
    for (int* fd : {&controlFd_, &dataFd_, &wakeFd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    controlPort_ = 0;
}

std::uint64_t RtpMidiSession::now100us() const {
    std::int64_t elapsed = clockElapsed_;
    if (clockRunning_) elapsed += clock_() - clockSince_;
    return clockBase_ + static_cast<std::uint64_t>(elapsed / 100000);
}

void RtpMidiSession::peersChanged() {
    // The session's clock runs only while someone listens or is joining (its clock exchange tells it
    // the clock), and goes on from where it stopped.
    const bool anyone = !peers_.empty() || !invitations_.empty();
    if (anyone && !clockRunning_) {
        clockSince_ = clock_();
        clockRunning_ = true;
    } else if (!anyone && clockRunning_) {
        clockElapsed_ += clock_() - clockSince_;
        clockRunning_ = false;
    }
}

RtpMidiSession::Peer* RtpMidiSession::findPeer(std::uint32_t ssrc) {
    auto it = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.ssrc == ssrc; });
    return it == peers_.end() ? nullptr : &*it;
}

RtpMidiSession::Peer* RtpMidiSession::findInvitation(std::uint32_t ssrc, const sockaddr_in& from) {
    auto it = std::find_if(invitations_.begin(), invitations_.end(),
                           [&](const Peer& p) { return p.ssrc == ssrc && sameHost(p.control, from); });
    return it == invitations_.end() ? nullptr : &*it;
}

void RtpMidiSession::expirePeers() {
    const std::int64_t now = clock_();
    for (std::size_t i = invitations_.size(); i-- > 0;) {
        if (now - invitations_[i].invitedAt <= kHandshakeLimitNanos) continue;
        // Half-open invitations come in floods: a few lines per host.
        logLimited(LogLevel::Info, "midi", "Network MIDI: dropped unfinished invitations",
                   hostOf(invitations_[i].control),
                   "Network MIDI: invitation from " + describe(invitations_[i].control) +
                       " dropped: not joined within " + std::to_string(kHandshakeLimitNanos / 1'000'000'000) +
                       " s");
        dropInvitation(i);
    }
    std::erase_if(peers_, [&](const Peer& peer) {
        if (now - peer.lastHeard <= kSilenceLimitNanos) return false;
        logInfo("midi", "Network MIDI: session with \"" + peer.name + "\" at " + describe(peer.control) +
                            " ended: not heard from for " +
                            std::to_string(kSilenceLimitNanos / 1'000'000'000) + " s");
        reply(controlFd_, "BY", peer.token, peer.control);
        return true;
    });
    peersChanged();
}

std::optional<std::string> RtpMidiSession::refusal(const sockaddr_in& from, std::uint32_t ssrc) const {
    std::size_t ofHost = 0, kept = 0;
    for (const Peer& peer : peers_) {
        if (startsOver(from, ssrc, peer.control, peer.ssrc)) continue;
        if (peer.ssrc == ssrc) return "another host has a session of its SSRC";
        ++kept;
        ofHost += sameHost(peer.control, from);
    }
    if (ofHost >= kMaxPeersPerHost)
        return std::to_string(kMaxPeersPerHost) + " sessions from its host are open";
    if (kept >= kMaxPeers) return std::to_string(kMaxPeers) + " sessions are open";
    return std::nullopt;
}

void RtpMidiSession::makeRoomForInvitation(const sockaddr_in& from) {
    // The table is in the order of arrival: the oldest of the host's, else the oldest of all.
    const auto ofHost = [&](const Peer& peer) { return sameHost(peer.control, from); };
    auto chosen = invitations_.end();
    if (static_cast<std::size_t>(std::count_if(invitations_.begin(), invitations_.end(), ofHost)) >=
        kMaxPeersPerHost) {
        chosen = std::find_if(invitations_.begin(), invitations_.end(), ofHost);
    } else if (invitations_.size() >= kMaxInvitations) {
        chosen = invitations_.begin();
    }
    if (chosen == invitations_.end()) return;
    logLimited(LogLevel::Info, "midi", "Network MIDI: gave up unfinished invitations",
               hostOf(chosen->control),
               "Network MIDI: invitation from " + describe(chosen->control) + " dropped for one from " +
                   describe(from) + ": it had not joined yet");
    dropInvitation(static_cast<std::size_t>(chosen - invitations_.begin()));
}

void RtpMidiSession::dropInvitation(std::size_t i) {
    const Peer& gone = invitations_[i];
    // At a joined peer's control address a goodbye would read as the end of that peer's session.
    const bool joinedThere = std::any_of(peers_.begin(), peers_.end(), [&](const Peer& peer) {
        return sameAddress(peer.control, gone.control);
    });
    if (!joinedThere) reply(controlFd_, "BY", gone.token, gone.control);
    invitations_.erase(invitations_.begin() + static_cast<std::ptrdiff_t>(i));
}

void RtpMidiSession::join(std::size_t i) {
    Peer peer = std::move(invitations_[i]);
    invitations_.erase(invitations_.begin() + static_cast<std::ptrdiff_t>(i));
    if (const auto why = refusal(peer.control, peer.ssrc)) {
        logLimited(
            LogLevel::Info, "midi", "Network MIDI: refused invitations", hostOf(peer.control),
            "Network MIDI: refused the session of " + describe(peer.control) + " as it joined: " + *why);
        reply(controlFd_, "BY", peer.token, peer.control);
    } else {
        // A peer that started again replaces its old session, which would otherwise get every packet
        // too and, on expiring, say goodbye to the live one.
        std::erase_if(peers_, [&](const Peer& old) {
            return startsOver(peer.control, peer.ssrc, old.control, old.ssrc);
        });
        peer.lastHeard = clock_();
        peers_.push_back(std::move(peer));
    }
    peersChanged();
}

void RtpMidiSession::reply(int fd, const char command[2], std::uint32_t token, const sockaddr_in& to) {
    std::uint8_t packet[kSessionHeader + kMaxNameLength + 1];
    packet[0] = packet[1] = 0xFF;
    packet[2] = static_cast<std::uint8_t>(command[0]);
    packet[3] = static_cast<std::uint8_t>(command[1]);
    write32(packet + 4, kProtocolVersion);
    write32(packet + 8, token);
    write32(packet + 12, ssrc_);
    std::size_t size = kSessionHeader;
    if (command[0] != 'B') {  // an end of session carries no name
        std::size_t length = std::min(name_.size(), kMaxNameLength);
        std::memcpy(packet + size, name_.data(), length);
        size += length;
        packet[size++] = 0;
    }
    sendto(fd, packet, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void RtpMidiSession::run() {
    pollfd fds[3] = {{controlFd_, POLLIN, 0}, {dataFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    std::uint8_t buffer[2048];
    while (!stopping_) {
        if (poll(fds, 3, kExpiryCheckMs) < 0) {
            if (errno == EINTR) continue;
            logInfo("midi", std::string("Network MIDI: stopped: ") + std::strerror(errno));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            expirePeers();
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0 || from.sin_family != AF_INET) continue;
            if (static_cast<std::size_t>(n) > sizeof buffer) {
                dropped("too long", static_cast<std::size_t>(n), from);
                continue;
            }
            if (i == 0) {
                onControlPacket(buffer, static_cast<std::size_t>(n), from);
            } else {
                onDataPacket(buffer, static_cast<std::size_t>(n), from);
            }
        }
    }
}

void RtpMidiSession::onFeedback(const std::uint8_t* p, std::size_t n, const sockaddr_in& from, bool control) {
    // The peer tells which of our packets it has received: it is alive. Nothing more is needed of it,
    // since we send no recovery journal.
    if (n < kFeedbackSize) return dropped("short receiver feedback", n, from);
    std::lock_guard lock(mutex_);
    Peer* peer = findPeer(read32(p + 4));  // of joined peers only: an invitation is not kept by being heard
    if (peer && sameHost(control ? peer->control : peer->data, from)) peer->lastHeard = clock_();
}

void RtpMidiSession::onControlPacket(const std::uint8_t* p, std::size_t n, const sockaddr_in& from) {
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFF && isCommand(p, "RS")) return onFeedback(p, n, from, true);
    if (n < kSessionHeader || p[0] != 0xFF || p[1] != 0xFF) return dropped("not a session packet", n, from);
    const std::uint32_t version = read32(p + 4);
    const std::uint32_t token = read32(p + 8);
    const std::uint32_t ssrc = read32(p + 12);
    std::lock_guard lock(mutex_);
    if (isCommand(p, "IN")) {
        if (version != kProtocolVersion) {
            reply(controlFd_, "NO", token, from);
            return;
        }
        if (const auto why = refusal(from, ssrc)) {
            logLimited(LogLevel::Info, "midi", "Network MIDI: refused invitations", hostOf(from),
                       "Network MIDI: refused an invitation from " + describe(from) + ": " + *why);
            reply(controlFd_, "NO", token, from);
            return;
        }
        // An invitation starts the handshake over: one from the same peer (its SSRC from its host,
        // or anything from its control address, as when it started again) replaces its invitation.
        std::erase_if(invitations_,
                      [&](const Peer& other) { return startsOver(from, ssrc, other.control, other.ssrc); });
        makeRoomForInvitation(from);
        Peer& peer = invitations_.emplace_back();
        peer.ssrc = ssrc;
        peer.token = token;
        peer.control = from;
        peer.name = readName(p + kSessionHeader, n - kSessionHeader);
        peer.invitedAt = peer.lastHeard = clock_();
        peersChanged();
        reply(controlFd_, "OK", token, from);
    } else if (isCommand(p, "BY")) {
        const auto ended = [&](const Peer& peer) {
            return peer.ssrc == ssrc && sameHost(peer.control, from);
        };
        std::erase_if(peers_, ended);
        std::erase_if(invitations_, ended);
        peersChanged();
    } else if (!isCommand(p, "OK") && !isCommand(p, "NO")) {
        dropped("unknown command", n, from);
    }
}

void RtpMidiSession::onDataPacket(const std::uint8_t* p, std::size_t n, const sockaddr_in& from) {
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFF) {
        if (isCommand(p, "CK")) {
            if (n < kClockSyncSize) return dropped("short clock synchronisation", n, from);
            const std::uint32_t ssrc = read32(p + 4);
            const std::uint8_t count = p[8];
            if (count > 2) return;
            std::lock_guard lock(mutex_);
            // A peer inviting again with its SSRC has a joined session and an invitation: an exchange
            // from the invitation's data address is the invitation's, and may make it join.
            Peer* peer = findInvitation(ssrc, from);
            const bool joining = peer && peer->connected && sameHost(peer->data, from);
            if (!joining) peer = findPeer(ssrc);
            if (!peer || !peer->connected || !sameHost(peer->data, from)) return;
            peer->lastHeard = clock_();
            if (count == 2) {
                // The exchange is complete and the peer now knows our offset. The time it carries
                // back proves it heard our answer at its address: a forged source cannot.
                if (joining && peer->stampSent == read64(p + 20))
                    join(static_cast<std::size_t>(peer - invitations_.data()));
                return;
            }
            // Answer the peer's step with ours: count 0 gets our receive time, count 1 our third stamp.
            std::uint8_t answer[kClockSyncSize] = {0xFF, 0xFF, 'C', 'K'};
            write32(answer + 4, ssrc_);
            answer[8] = static_cast<std::uint8_t>(count + 1);
            write64(answer + 12, read64(p + 12));
            if (count == 0) peer->stampSent = now100us();
            write64(answer + 20, count == 0 ? *peer->stampSent : read64(p + 20));
            write64(answer + 28, count == 0 ? 0 : now100us());
            sendto(dataFd_, answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from),
                   sizeof from);
            return;
        }
        if (isCommand(p, "IN")) {
            if (n < kSessionHeader) return dropped("short invitation", n, from);
            const std::uint32_t token = read32(p + 8);
            std::lock_guard lock(mutex_);
            // The data port's invitation follows the control port's, from the same host.
            Peer* peer = findInvitation(read32(p + 12), from);
            if (!peer || read32(p + 4) != kProtocolVersion) {
                reply(dataFd_, "NO", token, from);
                return;
            }
            peer->data = from;
            peer->connected = true;
            peer->lastHeard = clock_();
            reply(dataFd_, "OK", token, from);
            return;
        }
        if (isCommand(p, "RS")) return onFeedback(p, n, from, false);
        if (isCommand(p, "BY") || isCommand(p, "OK") || isCommand(p, "NO")) return;
        return dropped("unknown command", n, from);
    }
    // RTP from a peer: MIDI sent to us, which is not used.
    if (n >= 12 && (p[0] & 0xC0) == 0x80) return;
    dropped("not RTP-MIDI", n, from);
}

bool RtpMidiSession::send(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || size > kMaxMidiSize || !running()) return false;
    std::uint8_t packet[12 + 2 + kMaxMidiSize];
    packet[0] = 0x80;  // version 2, no padding, no extension, no CSRC
    packet[1] = kPayloadType;
    write32(packet + 8, ssrc_);
    std::size_t header = 12;
    if (size <= 15) {
        packet[header++] = static_cast<std::uint8_t>(size);  // short header: no journal, no delta time
    } else {
        packet[header++] = static_cast<std::uint8_t>(0x80 | (size >> 8));
        packet[header++] = static_cast<std::uint8_t>(size);
    }
    std::memcpy(packet + header, bytes, size);
    std::lock_guard lock(mutex_);
    write16(packet + 2, sequence_);
    write32(packet + 4, static_cast<std::uint32_t>(now100us()));
    bool sent = false;
    for (const Peer& peer : peers_) {
        sendto(dataFd_, packet, header + size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer.data),
               sizeof peer.data);
        sent = true;
    }
    if (sent) ++sequence_;  // a number nobody received would read as a lost packet
    return sent;
}

std::size_t RtpMidiSession::peerCount() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

std::vector<std::string> RtpMidiSession::peerNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Peer& peer : peers_) names.push_back(peer.name);
    return names;
}

}  // namespace lv
