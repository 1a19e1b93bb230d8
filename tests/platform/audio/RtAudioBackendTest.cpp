// What the RtAudio backend asks of a stream: the device's own rate (no resampling on the way), the
// app's period, and the least buffering (RtAudio's default asks PulseAudio for about 100 ms).
#include <RtAudio.h>
#include <gtest/gtest.h>

#include "platform/audio/RtAudioBackend.h"

namespace lv {
namespace {

TEST(RtAudioStream, AsksForTheDevicesRateThePeriodAndTheLeastBuffering) {
    struct Case {
        const char* what;
        unsigned preferred;
        std::vector<unsigned> rates;
        unsigned rate;
    } cases[] = {
        {"a sound server at 48 kHz that would resample 44.1 kHz", 48000, {44100, 48000, 96000}, 48000},
        {"a device that runs at the rate wanted", 44100, {44100, 48000}, 44100},
        {"a device that names no preferred rate but takes ours", 0, {22050, 44100}, 44100},
        {"a device that lists no rates", 0, {}, 44100},
    };
    AudioFormat wanted;  // 44100 Hz, 8 ticks
    for (const Case& c : cases) {
        const RtStreamRequest r = rtStreamRequest(wanted, c.preferred, c.rates);
        EXPECT_EQ(r.rate, c.rate) << c.what;
        EXPECT_EQ(r.frames, 512u) << c.what;
        EXPECT_EQ(r.buffers, 2u) << c.what;
        EXPECT_EQ(r.flags & RTAUDIO_MINIMIZE_LATENCY, RTAUDIO_MINIMIZE_LATENCY) << c.what;
        EXPECT_EQ(r.flags & RTAUDIO_NONINTERLEAVED, RTAUDIO_NONINTERLEAVED) << c.what;
    }
}

}  // namespace
}  // namespace lv
