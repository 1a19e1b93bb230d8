// The network session against a peer written here, on loopback: invitation on both ports, clock
// synchronisation, MIDI arriving as RTP-MIDI, hostile packets, and the session's end from each side.

#include "platform/midi/RtpMidiSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/midi/RtpPeer.h"
#include "tests/support/LogCatcher.h"

namespace lv {
namespace {

using namespace test;

class RtpMidiSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.start()); }
    void TearDown() override { session.stop(); }
    // Invites the session on both ports; returns the session's SSRC from its answer.
    std::uint32_t join() {
        control.sendTo(session.controlPort(), sessionPacket("IN", 0x1234, kPeerSsrc, "Test Peer"));
        Bytes ok = control.receive();
        EXPECT_GE(ok.size(), 16u);
        if (ok.size() < 16) return 0;
        EXPECT_EQ(std::string(ok.begin() + 2, ok.begin() + 4), "OK");
        EXPECT_EQ(be32(ok, 4), 2u);
        EXPECT_EQ(be32(ok, 8), 0x1234u) << "the initiator's token comes back";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ok.data() + 16)), "Lunavel");
        EXPECT_EQ(session.peerCount(), 0u) << "connected only once the data port is invited too";
        data.sendTo(session.dataPort(), sessionPacket("IN", 0x1234, kPeerSsrc, "Test Peer"));
        Bytes dataOk = data.receive();
        EXPECT_GE(dataOk.size(), 16u);
        if (dataOk.size() < 16) return 0;
        EXPECT_EQ(std::string(dataOk.begin() + 2, dataOk.begin() + 4), "OK");
        EXPECT_TRUE(syncClock(data, session.dataPort(), kPeerSsrc));
        return be32(ok, 12);
    }

    static constexpr std::uint32_t kPeerSsrc = 0xCAFEF00D;
    LogCatcher log{"midi"};  // written by the worker: read after a reply proves it got that far
    RtpMidiSession session{"Lunavel", 0, htonl(INADDR_LOOPBACK)};
    Socket control, data;
};

TEST_F(RtpMidiSessionTest, InvitedPeerGetsClockSyncAndMidiAsRtp) {
    EXPECT_FALSE(session.send(Bytes{0x90, 60, 100}.data(), 3)) << "no peer yet";
    std::uint32_t ssrc = join();
    EXPECT_EQ(session.peerCount(), 1u);
    EXPECT_EQ(session.peerNames(), std::vector<std::string>{"Test Peer"});

    data.sendTo(session.dataPort(), clockSync(kPeerSsrc, 0, 777));
    Bytes ck = data.receive();
    ASSERT_EQ(ck.size(), 36u);
    EXPECT_EQ(std::string(ck.begin() + 2, ck.begin() + 4), "CK");
    EXPECT_EQ(be32(ck, 4), ssrc);
    EXPECT_EQ(ck[8], 1);
    EXPECT_EQ((std::uint64_t{be32(ck, 12)} << 32) | be32(ck, 16), 777u) << "the peer's stamp comes back";
    data.sendTo(session.dataPort(), clockSync(kPeerSsrc, 2, 777));  // the peer closes the exchange

    const Bytes notes[] = {{0x90, 60, 100}, {0xD3, 1}};
    std::uint32_t firstSequence = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(session.send(notes[i].data(), notes[i].size()));
        Bytes rtp = data.receive();
        ASSERT_EQ(rtp.size(), 13 + notes[i].size());
        EXPECT_EQ(rtp[0], 0x80) << "RTP version 2";
        EXPECT_EQ(rtp[1], 0x61) << "payload type";
        std::uint32_t sequence = (std::uint32_t{rtp[2]} << 8) | rtp[3];
        if (i == 0) firstSequence = sequence;
        EXPECT_EQ(sequence, firstSequence + i);
        EXPECT_EQ(be32(rtp, 8), ssrc);
        EXPECT_EQ(rtp[12], notes[i].size()) << "short header, no journal, no delta time";
        EXPECT_EQ(Bytes(rtp.begin() + 13, rtp.end()), notes[i]);
    }

    // The peer ends the session.
    control.sendTo(session.controlPort(), sessionPacket("BY", 0x1234, kPeerSsrc, ""));
    data.sendTo(session.dataPort(), clockSync(kPeerSsrc, 0, 1));  // after BY: no answer
    EXPECT_TRUE(data.receive(200).empty());
    EXPECT_EQ(session.peerCount(), 0u);
    EXPECT_FALSE(session.send(notes[0].data(), 3));
}

TEST_F(RtpMidiSessionTest, StoppingSaysGoodbyeToEveryPeer) {
    std::uint32_t ssrc = join();
    session.stop();
    Bytes by = control.receive();
    ASSERT_GE(by.size(), 16u);
    EXPECT_EQ(std::string(by.begin() + 2, by.begin() + 4), "BY");
    EXPECT_EQ(be32(by, 12), ssrc);
    EXPECT_FALSE(session.running());
}

TEST_F(RtpMidiSessionTest, SendingFromAnotherThreadWhileStoppingEndsQuietly) {
    join();
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const Bytes note{0x90, 60, 100};
        while (session.send(note.data(), note.size())) ++sent;
    });
    while (sent == 0) std::this_thread::yield();
    session.stop();  // joins the worker while the sender still asks whether it runs
    sender.join();
    EXPECT_FALSE(session.running());
    EXPECT_FALSE(session.send(Bytes{0x80, 60, 0}.data(), 3));
}

TEST_F(RtpMidiSessionTest, MalformedPacketsAreDroppedAndTheSessionGoesOn) {
    join();
    Bytes longName = sessionPacket("IN", 9, 77, "");
    longName.insert(longName.end(), 300, 'x');  // no terminating NUL: the name stops at the packet's end
    const Bytes toControl[] = {
        {},
        {0xFF},
        {0xFF, 0xFF, 'I', 'N'},
        Bytes(15, 0xFF),
        {0x80, 0x61, 0, 1},
        sessionPacket("ZZ", 1, 2, "x"),
    };
    Bytes shortClockSync = clockSync(kPeerSsrc, 0, 5);
    shortClockSync.pop_back();
    const Bytes toData[] = {
        {0xFF, 0xFF, 'C', 'K', 0xCA, 0xFE},
        shortClockSync,
        {0x12, 0x34},
        {0xFF, 0xFF, 'Q', 'Q'},
        sessionPacket("IN", 3, 0x99, "never invited on the control port"),
        Bytes(3000, 0xAB),
    };
    for (const Bytes& packet : toControl) control.sendTo(session.controlPort(), packet);
    for (const Bytes& packet : toData) data.sendTo(session.dataPort(), packet);
    Bytes refused = data.receive();  // the data-port invitation of an unknown peer
    ASSERT_GE(refused.size(), 16u);
    EXPECT_EQ(std::string(refused.begin() + 2, refused.begin() + 4), "NO");

    const Socket other;  // from the first peer's control address it would replace the first peer
    other.sendTo(session.controlPort(), longName);
    Bytes ok = other.receive();
    ASSERT_GE(ok.size(), 16u);
    EXPECT_EQ(std::string(ok.begin() + 2, ok.begin() + 4), "OK");

    // Still serving the first peer.
    data.sendTo(session.dataPort(), clockSync(kPeerSsrc, 0, 42));
    Bytes ck = data.receive();
    ASSERT_EQ(ck.size(), 36u);
    EXPECT_EQ(ck[8], 1);
    EXPECT_EQ(session.peerCount(), 1u);
    std::size_t dropped = 0;
    for (const auto& line : log.lines())
        dropped += line.find("dropped a malformed packet") != std::string::npos;
    EXPECT_EQ(dropped, 3u) << "a few lines for the sender's malformed packets, not one each";
}

// 10,000 random packets on the session's ports wrote 6,597 log lines. A flood from anywhere now writes
// a few lines per sender and a few more in all; the rest is counted for a summary.
TEST_F(RtpMidiSessionTest, AFloodOfBadPacketsWritesAFewLines) {
    std::mt19937 random(5004);
    std::vector<Socket> senders(20);
    for (int i = 0; i < 10000; ++i) {
        Bytes packet(random() % 64);
        for (auto& b : packet) b = static_cast<std::uint8_t>(random());
        if (i % 2 && packet.size() >= 2) packet[0] = packet[1] = 0xFF;  // half look like session packets
        const Socket& from = senders[static_cast<std::size_t>(i) % senders.size()];
        from.sendTo(i % 3 ? session.dataPort() : session.controlPort(), packet);
    }
    // The session still answers an invitation (sent again should the flood have filled the socket's
    // buffer), so it has read what came before.
    Bytes ok;
    for (int tries = 0; tries < 10 && ok.size() < 16; ++tries) {
        control.sendTo(session.controlPort(), sessionPacket("IN", 0x1234, kPeerSsrc, "Test Peer"));
        ok = control.receive();
    }
    ASSERT_GE(ok.size(), 16u);
    const std::vector<std::string> lines = log.lines();
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 10u + 10u) << "at most the limit of each kind of line";
}

// A peer on another machine: its two sockets on loopback address 127.0.0.<host>.
struct Peer {
    explicit Peer(int host)
        : control(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(host)),
          data(INADDR_LOOPBACK - 1 + static_cast<std::uint32_t>(host)) {}
    Socket control, data;
};

// Whether every peer's data socket gets the note the session sends now.
::testing::AssertionResult everyoneHears(RtpMidiSession& session,
                                         const std::vector<std::unique_ptr<Peer>>& peers) {
    const Bytes note{0x90, 60, 100};
    if (!session.send(note.data(), note.size())) return ::testing::AssertionFailure() << "sent to nobody";
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const Bytes rtp = peers[i]->data.receive();
        if (rtp.size() != 16 || Bytes(rtp.begin() + 13, rtp.end()) != note)
            return ::testing::AssertionFailure() << "peer " << i << " got " << rtp.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

constexpr std::size_t kHosts = RtpMidiSession::kMaxPeers / RtpMidiSession::kMaxPeersPerHost;

TEST_F(RtpMidiSessionTest, RefusesOtherVersionsAndNewcomersWhenEveryPlaceHoldsASession) {
    Bytes oldVersion = sessionPacket("IN", 5, 6, "old");
    oldVersion[7] = 1;
    control.sendTo(session.controlPort(), oldVersion);
    EXPECT_EQ(command(control.receive()), "NO");

    // Invited on both ports while places are free, it finishes its clock exchange once they are taken.
    const Peer slow(2 + static_cast<int>(kHosts));
    slow.control.sendTo(session.controlPort(), sessionPacket("IN", 3, 33, "slow"));
    ASSERT_EQ(command(slow.control.receive()), "OK");
    slow.data.sendTo(session.dataPort(), sessionPacket("IN", 3, 33, "slow"));
    ASSERT_EQ(command(slow.data.receive()), "OK");

    // Each of hosts 2 to 5 joins as many sessions as one host may hold, which fills the table.
    std::vector<std::unique_ptr<Peer>> peers;
    for (std::size_t i = 0; i < RtpMidiSession::kMaxPeers; ++i) {
        peers.push_back(std::make_unique<Peer>(2 + static_cast<int>(i / RtpMidiSession::kMaxPeersPerHost)));
        ASSERT_TRUE(joinSession(peers[i]->control, peers[i]->data, session.controlPort(),
                                static_cast<std::uint32_t>(1000 + i)))
            << i;
    }
    EXPECT_EQ(session.peerCount(), RtpMidiSession::kMaxPeers);
    // A newcomer from another host, or one more from a host with its share: no session is given up.
    for (const int host : {2 + static_cast<int>(kHosts), 2}) {
        const Peer late(host);
        late.control.sendTo(session.controlPort(), sessionPacket("IN", 9, 77, "late"));
        EXPECT_EQ(command(late.control.receive()), "NO") << "host " << host;
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("16 sessions are open"), std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("4 sessions from its host are open"), std::string::npos) << lines.back();

    slow.data.sendTo(session.dataPort(), clockSync(33, 0, 1));
    const Bytes answer = slow.data.receive();
    ASSERT_EQ(answer.size(), 36u);
    slow.data.sendTo(session.dataPort(),
                     clockSync(33, 2, 1, (std::uint64_t{be32(answer, 20)} << 32) | be32(answer, 24), 2));
    EXPECT_EQ(command(slow.control.receive()), "BY") << "it joined with every place taken";
    EXPECT_NE(log.back().find("as it joined: 16 sessions are open"), std::string::npos) << log.back();
    EXPECT_EQ(session.peerCount(), RtpMidiSession::kMaxPeers);
    EXPECT_TRUE(everyoneHears(session, peers));
    for (const auto& peer : peers) EXPECT_TRUE(peer->control.receive(0).empty()) << "a session was ended";
}

// 14 half-open invitations from one host (on the control port alone, or on both ports without a
// clock exchange) held 14 of the 16 places for a minute and locked real peers out. A host now
// holds at most 4 half-open invitations, its oldest giving way to its newest, and they hold no place.
TEST_F(RtpMidiSessionTest, AFloodOfHalfOpenInvitationsFromOneHostLocksNoPeerOut) {
    constexpr std::uint32_t kFlood = 14;
    std::vector<std::unique_ptr<Peer>> flood;
    for (std::uint32_t i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<Peer>(1));
        flood[i]->control.sendTo(session.controlPort(), sessionPacket("IN", i, 5000 + i, "flood"));
        ASSERT_EQ(command(flood[i]->control.receive()), "OK") << i;
        if (i % 2) {
            flood[i]->data.sendTo(session.dataPort(), sessionPacket("IN", i, 5000 + i, "flood"));
            ASSERT_EQ(command(flood[i]->data.receive()), "OK") << i;
        }
    }
    std::size_t dropped = 0;
    for (const auto& f : flood) dropped += command(f->control.receive(50)) == "BY";
    EXPECT_EQ(dropped, kFlood - RtpMidiSession::kMaxPeersPerHost) << "the host held more places";

    // Real peers from other hosts take 12 places; then one more from the flooding host and one from
    // yet another host still join, and every real peer gets the notes.
    std::vector<std::unique_ptr<Peer>> peers;
    auto joins = [&](int host) {
        peers.push_back(std::make_unique<Peer>(host));
        const auto ssrc = static_cast<std::uint32_t>(100 + peers.size());
        return joinSession(peers.back()->control, peers.back()->data, session.controlPort(), ssrc, "real");
    };
    for (std::size_t i = 0; i < RtpMidiSession::kMaxPeers - RtpMidiSession::kMaxPeersPerHost; ++i)
        ASSERT_TRUE(joins(2 + static_cast<int>(i / RtpMidiSession::kMaxPeersPerHost))) << i;
    ASSERT_TRUE(joins(1)) << "from the flooding host";
    ASSERT_TRUE(joins(2 + static_cast<int>(kHosts))) << "from another host";
    EXPECT_TRUE(everyoneHears(session, peers));
    for (const auto& peer : peers) EXPECT_TRUE(peer->control.receive(0).empty()) << "a real peer was dropped";
}

// Half-open invitations from many hosts (both ports, never a clock exchange) at some 700 a second
// took the place of a real peer's invitation between its two ports' invitations, every time. Now
// they wait apart from the joined peers, the oldest going first: a real peer with a few milliseconds
// between its steps joins, the flood holds no place, and the peer gets the notes while it goes on.
TEST_F(RtpMidiSessionTest, AFloodOfHalfOpenInvitationsFromManyHostsLocksNoPeerOut) {
    // 4 addresses on each of 100 hosts (127.0.0.2 and on), taken in turn: each host keeps within its
    // share and the flood goes through the whole table.
    constexpr std::size_t kFloodHosts = 100;
    std::vector<std::unique_ptr<Peer>> flooders;
    for (std::size_t i = 0; i < kFloodHosts * RtpMidiSession::kMaxPeersPerHost; ++i)
        flooders.push_back(std::make_unique<Peer>(2 + static_cast<int>(i % kFloodHosts)));
    std::atomic<bool> flooding{true};
    std::atomic<std::uint32_t> sent{0};
    std::thread flood([&] {
        // 2 invitations a millisecond; after a pause the flood goes on at that rate, not in a burst.
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t n = 0; flooding;) {
            for (int i = 0; i < 2; ++i, ++n) {
                const Peer& from = *flooders[n % flooders.size()];
                from.control.sendTo(session.controlPort(), sessionPacket("IN", n, 0x10000 + n, "flood"));
                from.data.sendTo(session.dataPort(), sessionPacket("IN", n, 0x10000 + n, "flood"));
            }
            sent = n;
            next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
    });
    while (sent < 2 * RtpMidiSession::kMaxInvitations)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // A few tries, each from new ports, in case a loaded machine stalls the peer for longer than the
    // flood takes to go through the table.
    std::vector<std::unique_ptr<Peer>> real;
    bool joined = false;
    for (std::uint32_t tries = 0; tries < 3 && !joined; ++tries) {
        real.clear();
        real.push_back(std::make_unique<Peer>(1));
        joined = joinSession(real[0]->control, real[0]->data, session.controlPort(), 0xBEE5 + tries, "real",
                             1, std::chrono::milliseconds(3));
    }
    EXPECT_TRUE(joined);
    const std::uint32_t before = sent;
    while (joined && sent < before + 2 * RtpMidiSession::kMaxInvitations)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the table turns over again
    if (joined) {
        EXPECT_EQ(session.peerNames(), std::vector<std::string>{"real"}) << "the flood holds no place";
        EXPECT_TRUE(everyoneHears(session, real));
        EXPECT_TRUE(real[0]->control.receive(0).empty()) << "the real peer was told goodbye";
    }
    flooding = false;
    flood.join();
}

// The half-open invitations are bounded: a newcomer to a full table takes the place of the oldest,
// even one already invited on the data port (as a real peer is on its way), never of a younger one.
TEST_F(RtpMidiSessionTest, AFullTableOfInvitationsGivesUpTheOldestWhateverPortItReached) {
    const Peer onData(2), onControl(2);
    onData.control.sendTo(session.controlPort(), sessionPacket("IN", 1, 1, "x"));
    ASSERT_EQ(command(onData.control.receive()), "OK");
    onData.data.sendTo(session.dataPort(), sessionPacket("IN", 1, 1, "x"));
    ASSERT_EQ(command(onData.data.receive()), "OK");
    onControl.control.sendTo(session.controlPort(), sessionPacket("IN", 2, 2, "x"));
    ASSERT_EQ(command(onControl.control.receive()), "OK");
    // The rest of the table, 4 from each host from 127.0.0.3 on, then two newcomers.
    std::vector<std::unique_ptr<Socket>> others;
    const auto invite = [&](std::size_t i) {
        others.push_back(std::make_unique<Socket>(INADDR_LOOPBACK + 2 + static_cast<std::uint32_t>(i / 4)));
        others.back()->sendTo(session.controlPort(),
                              sessionPacket("IN", 3, 100 + static_cast<std::uint32_t>(i), "x"));
        return command(others.back()->receive());
    };
    for (std::size_t i = 2; i < RtpMidiSession::kMaxInvitations; ++i) ASSERT_EQ(invite(i), "OK") << i;
    EXPECT_TRUE(onData.control.receive(0).empty()) << "given up before the table was full";
    ASSERT_EQ(invite(RtpMidiSession::kMaxInvitations), "OK");
    EXPECT_EQ(command(onData.control.receive()), "BY");
    EXPECT_TRUE(onControl.control.receive(0).empty()) << "a younger invitation was given up";
    ASSERT_EQ(invite(RtpMidiSession::kMaxInvitations + 4), "OK");
    EXPECT_EQ(command(onControl.control.receive()), "BY");
}

// A half-open invitation lasts a few seconds; a complete session that falls silent, a minute. The
// clock is the test's.
TEST_F(RtpMidiSessionTest, HalfOpenInvitationsLastSecondsAndSilentSessionsAMinute) {
    std::atomic<std::int64_t> now{1'000'000'000};
    RtpMidiSession timed{"Lunavel", 0, htonl(INADDR_LOOPBACK), [&] { return now.load(); }};
    ASSERT_TRUE(timed.start());
    const std::uint16_t controlPort = timed.controlPort(), dataPort = timed.dataPort();
    struct HalfOpen {
        const char* name;
        std::function<void(const Peer&, std::uint32_t ssrc)> steps;
    };
    const HalfOpen kinds[] = {
        {"control port only", [](const Peer&, std::uint32_t) {}},
        {"no clock exchange",
         [&](const Peer& p, std::uint32_t ssrc) {
             p.data.sendTo(dataPort, sessionPacket("IN", 1, ssrc, "x"));
             EXPECT_EQ(command(p.data.receive()), "OK");
         }},
        {"a clock exchange carrying back another time",
         [&](const Peer& p, std::uint32_t ssrc) {
             p.data.sendTo(dataPort, sessionPacket("IN", 1, ssrc, "x"));
             EXPECT_EQ(command(p.data.receive()), "OK");
             p.data.sendTo(dataPort, clockSync(ssrc, 0, 1));
             const Bytes ck = p.data.receive();
             ASSERT_EQ(ck.size(), 36u);
             const std::uint64_t theirs = (std::uint64_t{be32(ck, 20)} << 32) | be32(ck, 24);
             p.data.sendTo(dataPort, clockSync(ssrc, 2, 1, theirs + 1, 2));
         }},
    };
    std::vector<std::unique_ptr<Peer>> halfOpen;
    for (const HalfOpen& kind : kinds) {
        SCOPED_TRACE(kind.name);
        halfOpen.push_back(std::make_unique<Peer>(2));
        const auto ssrc = static_cast<std::uint32_t>(halfOpen.size());
        halfOpen.back()->control.sendTo(controlPort, sessionPacket("IN", 1, ssrc, "x"));
        ASSERT_EQ(command(halfOpen.back()->control.receive()), "OK");
        kind.steps(*halfOpen.back(), ssrc);
    }
    const Peer staying(1), silent(1);
    ASSERT_TRUE(joinSession(staying.control, staying.data, controlPort, 77, "Staying"));
    ASSERT_TRUE(joinSession(silent.control, silent.data, controlPort, 78, "Silent"));
    EXPECT_EQ(timed.peerCount(), 2u) << "a half-open invitation is no session, on the data port or not";

    // Each step wakes the session with the staying peer's clock exchange, which it answers after
    // looking for what has expired.
    now += 4'000'000'000;
    ASSERT_TRUE(syncClock(staying.data, dataPort, 77));
    for (const auto& p : halfOpen) EXPECT_TRUE(p->control.receive(50).empty()) << "gone too early";
    now += 2'000'000'000;
    ASSERT_TRUE(syncClock(staying.data, dataPort, 77));
    for (std::size_t i = 0; i < halfOpen.size(); ++i)
        EXPECT_EQ(command(halfOpen[i]->control.receive()), "BY") << kinds[i].name;
    EXPECT_EQ(timed.peerNames().size(), 2u);

    now += 50'000'000'000;
    ASSERT_TRUE(syncClock(staying.data, dataPort, 77));
    now += 5'000'000'000;  // 61 s since the silent peer's last word
    ASSERT_TRUE(syncClock(staying.data, dataPort, 77));
    EXPECT_EQ(command(silent.control.receive()), "BY");
    EXPECT_TRUE(staying.control.receive(50).empty());
    EXPECT_EQ(timed.peerNames(), std::vector<std::string>{"Staying"});
    timed.stop();
}

// A session whose clock is the test's, with one peer joined on both ports.
class TimedSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.start()); }
    void TearDown() override { session.stop(); }
    void join(std::uint32_t ssrc) {
        ASSERT_TRUE(joinSession(control, data, session.controlPort(), ssrc, "Peer"));
    }
    // The RTP packet of one note sent now: (sequence number, timestamp).
    std::pair<std::uint16_t, std::uint32_t> sendNote() {
        const Bytes note{0x90, 60, 100};
        EXPECT_TRUE(session.send(note.data(), note.size()));
        const Bytes rtp = data.receive();
        EXPECT_EQ(rtp.size(), 16u);
        if (rtp.size() < 16) return {};
        return {static_cast<std::uint16_t>((rtp[2] << 8) | rtp[3]), be32(rtp, 4)};
    }
    // The session's answer to a clock exchange started now: its receive time (100 us units).
    std::uint64_t clockNow(std::uint32_t ssrc) {
        data.sendTo(session.dataPort(), clockSync(ssrc, 0, 1));
        const Bytes ck = data.receive();
        EXPECT_EQ(command(ck), "CK");
        if (ck.size() < 28) return 0;
        return (std::uint64_t{be32(ck, 20)} << 32) | be32(ck, 24);
    }

    LogCatcher log{"midi"};
    std::atomic<std::int64_t> now{1'000'000'000};
    RtpMidiSession session{"Lunavel", 0, htonl(INADDR_LOOPBACK), [this] { return now.load(); }};
    Socket control, data;
};

// A peer that crashed and started again on the same ports invites with a new SSRC and no goodbye:
// it got every packet twice for a minute, then the stale session's expiry sent it BY. Now its new
// session replaces the old one once it has joined; an invitation from the peer's address that never
// joins (forged) changes nothing, and expires without a goodbye that would end the peer's session.
TEST_F(TimedSessionTest, PeerStartedAgainWithoutGoodbyeReplacesItsSession) {
    join(0xAAAA);
    control.sendTo(session.controlPort(), sessionPacket("IN", 2, 0xCCCC, "forged"));
    ASSERT_EQ(command(control.receive()), "OK");
    sendNote();
    now += 6'000'000'000;
    EXPECT_NE(clockNow(0xAAAA), 0u) << "the joined session was given up";
    EXPECT_TRUE(control.receive(200).empty()) << "the peer was told goodbye";

    join(0xBBBB);
    EXPECT_EQ(session.peerCount(), 1u);
    sendNote();
    EXPECT_TRUE(data.receive(200).empty()) << "the note came twice";

    now += 50'000'000'000;
    clockNow(0xBBBB);  // the live peer keeps its session going
    now += 11'000'000'000;
    clockNow(0xBBBB);  // wakes the session past the stale session's expiry
    EXPECT_TRUE(control.receive(300).empty()) << "the live peer was told goodbye";
    EXPECT_EQ(session.peerCount(), 1u);
}

// Receiver feedback (FF FF 'R' 'S', SSRC, sequence number; 12 bytes, on the control port) is
// ordinary protocol: no log line, and the peer counts as heard.
TEST_F(TimedSessionTest, ReceiverFeedbackIsTakenQuietlyAndKeepsThePeer) {
    join(0xAAAA);
    now += 50'000'000'000;
    Bytes feedback{0xFF, 0xFF, 'R', 'S'};
    put32(feedback, 0xAAAA);
    put32(feedback, 7);
    control.sendTo(session.controlPort(), feedback);
    Bytes oldVersion = sessionPacket("IN", 2, 0xAAAA, "");
    oldVersion[7] = 1;
    control.sendTo(session.controlPort(), oldVersion);  // answered once what came before is read
    ASSERT_EQ(command(control.receive()), "NO");
    now += 11'000'000'000;
    EXPECT_NE(clockNow(0xAAAA), 0u) << "the peer was dropped as silent";
    EXPECT_EQ(session.peerCount(), 1u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// RFC 3550: the first sequence number and timestamp are random, and they advance only while someone
// listens: a sequence number that reached nobody would read as a lost packet. The clock exchanges
// and the RTP timestamps run on one clock.
TEST_F(TimedSessionTest, SequenceAndClockStartAtRandomAndAdvanceOnlyWhileSomeoneListens) {
    join(0xAAAA);
    const auto [sequence, timestamp] = sendNote();
    EXPECT_EQ(static_cast<std::uint32_t>(clockNow(0xAAAA)), timestamp) << "one clock for both";
    control.sendTo(session.controlPort(), sessionPacket("BY", 1, 0xAAAA, ""));
    const Bytes note{0x90, 61, 100};
    for (int i = 0; i < 200 && session.peerCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(session.peerCount(), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(session.send(note.data(), note.size()));
    now += 100'000'000'000;  // 100 s with nobody in the session
    join(0xAAAA);
    now += 5'000'000;  // 5 ms later
    const auto [nextSequence, nextTimestamp] = sendNote();
    EXPECT_EQ(nextSequence, static_cast<std::uint16_t>(sequence + 1));
    EXPECT_EQ(nextTimestamp - timestamp, 50u);

    // Other sessions start elsewhere.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> firsts{{sequence, timestamp}};
    for (int i = 0; i < 2; ++i) {
        session.stop();
        ASSERT_EQ(command(control.receive()), "BY");
        ASSERT_TRUE(session.start());
        join(0xAAAA);
        firsts.push_back(sendNote());
    }
    auto sequences =
        std::count_if(firsts.begin(), firsts.end(), [&](auto& f) { return f.first == sequence; });
    auto stamps = std::count_if(firsts.begin(), firsts.end(), [&](auto& f) { return f.second == timestamp; });
    EXPECT_LT(sequences, 3) << "the same first sequence number every time";
    EXPECT_LT(stamps, 3) << "the same first timestamp every time";
}

}  // namespace
}  // namespace lv
