// What the RtAudio backend asks of a stream: the device's own rate (no resampling on the way), the
// app's period, and the least buffering (RtAudio's default asks PulseAudio for about 100 ms).
#include <RtAudio.h>
#include <gtest/gtest.h>

#include "platform/audio/RtAudioBackend.h"
#include "tests/support/StderrCatcher.h"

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

// Looking for a device says what it found in the program's own log line; the sound library's own
// complaints (a machine without a card made it print eight lines per look) stay off the terminal.
TEST(RtAudioStream, LookingForADeviceWritesNothingOfItsOwnToTheTerminal) {
    struct Host final : AudioBackendHost {
        void process(const float* const*, float* const* out, int frames) noexcept override {
            for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        }
        void lost() noexcept override {}
    } host;
    test::StderrCatcher terminal;
    ASSERT_TRUE(terminal.catching());
    {
        RtAudioBackend backend(host);
        AudioFormat format;
        std::string error;
        backend.open(format, error);  // with or without a device
        backend.close();
    }
    EXPECT_EQ(terminal.text().find("ALSA lib"), std::string::npos) << terminal.text();
}

}  // namespace
}  // namespace lv
