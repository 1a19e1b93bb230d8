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

TEST_F(RtpMidiSessionTest, RefusesOtherVersionsAndTooManyPeers) {
    Bytes oldVersion = sessionPacket("IN", 5, 6, "old");
    oldVersion[7] = 1;
    control.sendTo(session.controlPort(), oldVersion);
    Bytes no = control.receive();
    ASSERT_GE(no.size(), 16u);
    EXPECT_EQ(std::string(no.begin() + 2, no.begin() + 4), "NO");
    std::vector<Socket> peers(RtpMidiSession::kMaxPeers + 1);
    for (std::uint32_t i = 0; i <= RtpMidiSession::kMaxPeers; ++i) {
        peers[i].sendTo(session.controlPort(), sessionPacket("IN", i, 1000 + i, "peer"));
        Bytes answer = peers[i].receive();
        ASSERT_GE(answer.size(), 16u);
        EXPECT_EQ(std::string(answer.begin() + 2, answer.begin() + 4),
                  i < RtpMidiSession::kMaxPeers ? "OK" : "NO");
    }
}

// 16 invitations with made-up SSRCs filled the table for good: every real peer was refused ("NO"),
// and nothing said why. Peers that are not heard from for a minute are dropped; one that keeps its
// clock exchange going stays. The clock is the test's.
TEST_F(RtpMidiSessionTest, SilentPeersExpireSoARealPeerCanJoinAfterASpoofedFlood) {
    std::atomic<std::int64_t> now{1'000'000'000};
    RtpMidiSession timed{"Lunavel", 0, htonl(INADDR_LOOPBACK), [&] { return now.load(); }};
    ASSERT_TRUE(timed.start());
    auto answer = [](const Socket& s) {
        Bytes b = s.receive();
        return b.size() >= 16 ? std::string(b.begin() + 2, b.begin() + 4) : std::string("none");
    };
    std::vector<Socket> spoofers(RtpMidiSession::kMaxPeers - 1);  // made-up SSRCs from made-up ports
    Socket stayingControl, stayingData;
    for (std::uint32_t i = 0; i < RtpMidiSession::kMaxPeers - 1; ++i) {
        spoofers[i].sendTo(timed.controlPort(), sessionPacket("IN", i, 5000 + i, "spoof"));
        ASSERT_EQ(answer(spoofers[i]), "OK");
    }
    // One real peer joins on both ports, filling the table.
    stayingControl.sendTo(timed.controlPort(), sessionPacket("IN", 1, 77, "Staying"));
    ASSERT_EQ(answer(stayingControl), "OK");
    stayingData.sendTo(timed.dataPort(), sessionPacket("IN", 1, 77, "Staying"));
    ASSERT_EQ(answer(stayingData), "OK");

    control.sendTo(timed.controlPort(), sessionPacket("IN", 9, kPeerSsrc, "Late"));
    EXPECT_EQ(answer(control), "NO");
    {
        const std::vector<std::string> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("refused an invitation"), std::string::npos) << lines.back();
    }

    // 50 s on the staying peer synchronises; 61 s on the spoofed ones have said nothing since.
    now += 50'000'000'000;
    stayingData.sendTo(timed.dataPort(), clockSync(77, 0, 1));
    ASSERT_FALSE(stayingData.receive().empty()) << "clock exchange answered";
    now += 11'000'000'000;
    control.sendTo(timed.controlPort(), sessionPacket("IN", 10, kPeerSsrc, "Late"));
    EXPECT_EQ(answer(control), "OK");
    data.sendTo(timed.dataPort(), sessionPacket("IN", 10, kPeerSsrc, "Late"));
    EXPECT_EQ(answer(data), "OK");
    std::vector<std::string> names = timed.peerNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Late", "Staying"}));
    for (const Socket& spoofer : spoofers) EXPECT_EQ(answer(spoofer), "BY") << "a dropped peer is told";
    timed.stop();
}

// A session whose clock is the test's, with one peer joined on both ports.
class TimedSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.start()); }
    void TearDown() override { session.stop(); }
    static std::string command(const Bytes& b) {
        return b.size() >= 4 && b[0] == 0xFF ? std::string(b.begin() + 2, b.begin() + 4)
                                             : std::string("none");
    }
    void join(std::uint32_t ssrc) {
        control.sendTo(session.controlPort(), sessionPacket("IN", 1, ssrc, "Peer"));
        ASSERT_EQ(command(control.receive()), "OK");
        data.sendTo(session.dataPort(), sessionPacket("IN", 1, ssrc, "Peer"));
        ASSERT_EQ(command(data.receive()), "OK");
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
// session replaces the old one.
TEST_F(TimedSessionTest, PeerStartedAgainWithoutGoodbyeReplacesItsSession) {
    join(0xAAAA);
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
