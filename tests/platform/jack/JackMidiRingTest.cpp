// The ring that carries MIDI messages to a JACK MIDI port, written into a real port's buffer on a
// dummy JACK server: messages that wrap around the ring's end, a full ring and a full port buffer,
// and messages too large for either.

#include "platform/jack/JackMidiRing.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/JackFixture.h"

namespace lv {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Event {
    jack_nframes_t offset;
    Bytes bytes;
    bool operator==(const Event&) const = default;
};

// A client with one MIDI output port whose buffer the ring writes and the test reads back. The
// client is never activated: no cycle of the server touches the buffer between the two.
class JackMidiRingTest : public test::JackTest {
protected:
    void SetUp() override {
        JackTest::SetUp();
        if (HasFatalFailure()) return;
        client = jack_client_open(test::uniqueClientName("lvring").c_str(), JackNoStartServer, nullptr);
        ASSERT_NE(client, nullptr);
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_NE(port, nullptr);
        frames = jack_get_buffer_size(client);
        ASSERT_EQ(frames, 256u);
    }
    void TearDown() override {
        if (client) jack_client_close(client);
        JackTest::TearDown();
    }

    // What the last cycle left in the port's buffer.
    std::vector<Event> written() {
        void* buffer = jack_port_get_buffer(port, frames);
        std::vector<Event> events;
        for (std::uint32_t i = 0; i < jack_midi_get_event_count(buffer); ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) == 0)
                events.push_back({e.time, Bytes(e.buffer, e.buffer + e.size)});
        }
        return events;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_nframes_t frames = 0;
};

TEST_F(JackMidiRingTest, MessagesWrappingAroundTheEndComeOutWholeAtTheirFrames) {
    // 64 bytes hold seven 3-byte messages with their 6-byte headers; twenty cycles of two messages
    // (18 bytes a cycle) run the ring around more than five times, splitting headers and bodies alike
    // across its end.
    JackMidiRing<64> ring;
    jack_nframes_t start = 0xFFFFFFFFu - 2000;  // the frame clock wraps around too, in round 8
    for (int round = 0; round < 20; ++round) {
        const auto note = static_cast<std::uint8_t>(round);
        const Bytes on{0x90, note, 100}, off{0x80, note, 0};
        ASSERT_TRUE(ring.push(on.data(), 3, start + 10));
        ASSERT_TRUE(ring.push(off.data(), 3, start + 200));
        ring.cycle(port, frames, start);
        EXPECT_EQ(written(), (std::vector<Event>{{10, on}, {200, off}})) << "round " << round;
        start += frames;
    }
}

TEST_F(JackMidiRingTest, AFullRingRefusesWholeMessagesUntilACycleTakesSome) {
    JackMidiRing<64> ring;
    const Bytes note{0x90, 60, 100};
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(ring.push(note.data(), 3, 0)) << i;
    EXPECT_FALSE(ring.push(note.data(), 3, 0)) << "63 of 64 bytes taken: a 9-byte message does not fit";
    const Bytes small{0xF8};
    EXPECT_FALSE(ring.push(small.data(), 1, 0)) << "nor does a 7-byte one";
    ring.cycle(port, frames, 0);
    EXPECT_EQ(written().size(), 7u) << "the refused messages left nothing behind";
    EXPECT_TRUE(ring.push(note.data(), 3, frames));
    ring.cycle(port, frames, frames);
    EXPECT_EQ(written(), (std::vector<Event>{{0, note}}));
}

TEST_F(JackMidiRingTest, WhatDoesNotFitThePortBufferWaitsForTheNextCycleInOrder) {
    const std::size_t portBytes = jack_midi_max_event_size(jack_port_get_buffer(port, frames));
    ASSERT_GT(portBytes, 4096u);
    // Sysex messages of 1 KiB, more than one port buffer holds.
    const std::size_t count = portBytes / 1024 + 4;
    auto ring = std::make_unique<JackMidiRing<1 << 17>>();
    for (std::size_t i = 0; i < count; ++i) {
        Bytes sysex(1024, static_cast<std::uint8_t>(i));
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        ASSERT_TRUE(ring->push(sysex.data(), sysex.size(), static_cast<jack_nframes_t>(i)));
    }
    ring->cycle(port, frames, 0);
    const std::vector<Event> first = written();
    ASSERT_GT(first.size(), 0u);
    ASSERT_LT(first.size(), count);
    ring->cycle(port, frames, frames);
    const std::vector<Event> second = written();
    ASSERT_EQ(first.size() + second.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const Event& e = i < first.size() ? first[i] : second[i - first.size()];
        EXPECT_EQ(e.bytes.size(), 1024u);
        EXPECT_EQ(e.bytes[1], static_cast<std::uint8_t>(i)) << "message " << i << " out of order";
        // In the first cycle at its own frame; late ones at the start of the next.
        EXPECT_EQ(e.offset, i < first.size() ? i : 0u) << "message " << i;
    }
}

TEST_F(JackMidiRingTest, OversizeMessagesAreDroppedAndWhatFollowsGoesOn) {
    JackMidiRing<64> small;
    const Bytes fits(58, 0xF0), tooLong(59, 0xF0);  // 58 + 6 header bytes fill the ring exactly
    EXPECT_FALSE(small.push(tooLong.data(), tooLong.size(), 0));
    EXPECT_FALSE(small.push(fits.data(), 0, 0)) << "an empty message";
    EXPECT_TRUE(small.push(fits.data(), fits.size(), 0));

    auto large = std::make_unique<JackMidiRing<1 << 18>>();
    const Bytes huge(0x10000, 0xF0);
    EXPECT_FALSE(large->push(huge.data(), huge.size(), 0)) << "longer than the length field holds";
    // Larger than an empty port buffer takes: dropped in the cycle, and the next message goes out.
    const std::size_t portBytes = jack_midi_max_event_size(jack_port_get_buffer(port, frames));
    const Bytes tooLarge(portBytes + 1, 0xF0), note{0x90, 60, 100};
    ASSERT_LE(tooLarge.size(), 0xffffu);
    ASSERT_TRUE(large->push(tooLarge.data(), tooLarge.size(), 5));
    ASSERT_TRUE(large->push(note.data(), 3, 7));
    large->cycle(port, frames, 0);
    EXPECT_EQ(written(), (std::vector<Event>{{7, note}}));
}

}  // namespace
}  // namespace lv
