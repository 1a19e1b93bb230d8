// The sound patches main.pd and voice.pd, played through the real engine and rendered offline: the
// pitch of a struck pad, the release, levels, the reverb and mono receivers and the recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/support/ManualRunLoop.h"

namespace {

using lv::PdBase;
using lv::PdFile;
using namespace lv::patchtest;

constexpr int kRate = 44100;

std::string resourceDir() {
    const char* dir = std::getenv("LV_SOURCE_DIR");
    return std::string(dir ? dir : LV_SOURCE_DIR_DEFAULT) + "/resources";
}

struct Stereo {
    std::vector<float> left, right;
    std::vector<float> mono() const {
        std::vector<float> m(left.size());
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (left[i] + right[i]);
        return m;
    }
};

float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// main.pd and eight voice.pd instances, as the app opens them.
class PatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PdBase::initialise();
        lv::registerSignalObjects();
    }

    // The rate the engine runs at: 44100 Hz, or what a JACK server decides (often 48000 Hz). The patches
    // read it when they open.
    virtual int sampleRate() const { return kRate; }

    void SetUp() override {
        rate_ = sampleRate();
        ASSERT_TRUE(PdBase::openAudio(0, 2, rate_));
        PdBase::computeAudio(true);
        main_ = PdFile::openFileNamed("main.pd", resourceDir());
        ASSERT_NE(main_, nullptr) << "main.pd must open from " << resourceDir();
        for (int i = 0; i < 8; ++i) {
            voices_.push_back(PdFile::openFileNamed("voice.pd", resourceDir()));
            ASSERT_NE(voices_.back(), nullptr);
        }
        render(0.05);
    }

    void TearDown() override {
        voices_.clear();
        main_.reset();
    }

    std::string mainReceiver(const char* word) const {
        return std::to_string(main_->dollarZero()) + "-" + word;
    }
    std::string voiceReceiver(int voice, const char* word) const {
        return std::to_string(voices_[static_cast<std::size_t>(voice)]->dollarZero()) + "-" + word;
    }

    void send(int voice, const Touch& touch) {
        const auto list = voiceList(touch);
        ASSERT_TRUE(PdBase::sendList(voiceReceiver(voice, "pluck"), list));
    }
    void strike(int voice, const Touch& touch) {
        send(voice, touch);
        ASSERT_TRUE(PdBase::sendBang(voiceReceiver(voice, "banger")));
    }
    void release(int voice, Touch touch) {
        touch.state = 0;
        send(voice, touch);
    }
    void reverb(bool on, float wet) {
        ASSERT_TRUE(PdBase::sendFloat(mainReceiver("reverbwet"), wet));
        ASSERT_TRUE(PdBase::sendBang(mainReceiver(on ? "reverbon" : "reverboff")));
    }

    Stereo render(double seconds) {
        const int ticks = static_cast<int>(std::ceil(seconds * rate_ / PdBase::blockSize()));
        std::vector<float> out(static_cast<std::size_t>(ticks * PdBase::blockSize() * 2));
        EXPECT_TRUE(PdBase::processFloat(ticks, nullptr, out.data()));
        Stereo s;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            s.left.push_back(out[i]);
            s.right.push_back(out[i + 1]);
        }
        return s;
    }

    std::size_t frames(double seconds) const { return static_cast<std::size_t>(seconds * rate_); }

    int rate_ = kRate;
    std::unique_ptr<PdFile> main_;
    std::vector<std::unique_ptr<PdFile>> voices_;
};

TEST_F(PatchTest, PatchesOpenWithoutEngineErrors) {
    lv::ManualRunLoop loop;
    lv::RunLoop::setMain(&loop);
    std::vector<std::string> lines;
    PdBase::setPrintHandler([&](const std::string& line) { lines.push_back(line); });
    PdBase::drainPrint();
    lines.clear();

    auto second = PdFile::openFileNamed("voice.pd", resourceDir());
    ASSERT_NE(second, nullptr);
    strike(0, Touch{mtof(60)});
    render(0.1);
    second.reset();
    PdBase::drainPrint();
    PdBase::setPrintHandler(nullptr);
    lv::RunLoop::setMain(nullptr);
    for (const auto& line : lines) ADD_FAILURE() << "engine printed: " << line;
}

// A pad struck at its centre sounds at the pad's frequency.
class TuningTest : public PatchTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    int sampleRate() const override { return std::get<1>(GetParam()); }
};

// The plucked string alone: the held FM tone, at the same pitch but with its own phase, would make
// the sum's phase drift while the string decays and blur the estimate by a few cents. The FM tone is
// measured on its own below.
TEST_P(TuningTest, StruckAtTheCentreSoundsAtThePadFrequency) {
    const double f = mtof(static_cast<float>(std::get<0>(GetParam())));
    Touch touch{static_cast<float>(f)};
    touch.fmTone = false;
    strike(0, touch);
    // measured once the strike's noise has gone, over 64 periods or more
    const double window = std::max(0.3, 64.0 / f);
    const auto sound = render(0.3 + window).mono();
    const std::vector<float> steady(sound.begin() + static_cast<long>(frames(0.3)), sound.end());

    const double measured = fundamental(steady, f, rate_);
    EXPECT_NEAR(1200.0 * std::log2(measured / f), 0.0, 5.0) << "measured " << measured << " Hz";
    // the sound is not an octave (or a fifth) below the pad
    EXPECT_GT(magnitudeAt(steady, f, rate_), 4 * magnitudeAt(steady, f / 2, rate_));
    EXPECT_GT(magnitudeAt(steady, f, rate_), 4 * magnitudeAt(steady, f * 2 / 3, rate_));
}

// A touch that moves onto a pad without striking it sounds only its held FM tone.
TEST_P(TuningTest, HeldToneOfATouchThatDidNotStrikeIsAtThePadFrequency) {
    const double f = mtof(static_cast<float>(std::get<0>(GetParam())));
    Touch touch{static_cast<float>(f), 0.1f};
    touch.state = 2;
    touch.speed = 0;
    send(0, touch);
    const double window = std::max(0.3, 64.0 / f);
    const auto sound = render(0.1 + window).mono();
    const std::vector<float> steady(sound.begin() + static_cast<long>(frames(0.1)), sound.end());
    EXPECT_GT(peak(steady), 0.002f);
    EXPECT_NEAR(1200.0 * std::log2(fundamental(steady, f, rate_) / f), 0.0, 5.0);
    EXPECT_GT(magnitudeAt(steady, f, rate_), 4 * magnitudeAt(steady, f / 2, rate_));
}

INSTANTIATE_TEST_SUITE_P(Notes36To96, TuningTest,
                         ::testing::Combine(::testing::Values(36, 41, 48, 53, 60, 65, 72, 77, 84, 89, 93, 96),
                                            ::testing::Values(44100)));
INSTANTIATE_TEST_SUITE_P(AtTheRateOfAJackServer, TuningTest,
                         ::testing::Combine(::testing::Values(36, 60, 84, 96), ::testing::Values(48000)));

TEST_F(PatchTest, MovingGlidesToTheNewPitchWithoutAStrike) {
    Touch touch{mtof(60)};
    touch.fmTone = false;  // the string alone, as in the tuning test
    strike(0, touch);
    render(0.1);
    Touch moved{mtof(62)};
    moved.fmTone = false;
    moved.state = 2;
    moved.speed = 10;
    send(0, moved);
    const auto sound = render(0.65).mono();
    const std::vector<float> later(sound.begin() + static_cast<long>(frames(0.3)), sound.end());
    EXPECT_NEAR(1200.0 * std::log2(fundamental(later, mtof(62), rate_) / mtof(62)), 0.0, 5.0);
}

// A finger sliding from a pad's centre to its rim bends the pitch up by up to 2.8 %, in small steps
// (one list per touch event). The string must follow without ticks: the largest second difference,
// relative to its RMS, stays what it is while the pitch holds still.
class SlideTest : public PatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlideTest, SlidingTowardTheRimBendsWithoutTicks) {
    const float f = mtof(static_cast<float>(GetParam()));
    Touch touch{f};
    touch.fmTone = false;
    strike(0, touch);
    render(0.25);
    touch.state = 2;
    touch.speed = 0;  // no scrape noise: only the string
    std::vector<float> held, slid;
    for (int step = 0; step <= 60; ++step) {
        send(0, touch);  // still: the same pitch again
        const auto block = render(0.004).left;
        held.insert(held.end(), block.begin(), block.end());
    }
    for (int step = 0; step <= 60; ++step) {
        Touch moved = touch;
        moved.freq = f * (1 + 0.028f * float(step) / 60);
        send(0, moved);
        const auto block = render(0.004).left;
        slid.insert(slid.end(), block.begin(), block.end());
    }
    auto crestOfSecondDifference = [](const std::vector<float>& x) {
        double largest = 0, energy = 0;
        for (std::size_t i = 2; i < x.size(); ++i) {
            const double d2 = double(x[i]) - 2.0 * x[i - 1] + x[i - 2];
            largest = std::max(largest, std::fabs(d2));
            energy += d2 * d2;
        }
        return largest / std::sqrt(energy / double(x.size() - 2));
    };
    EXPECT_LT(crestOfSecondDifference(slid), 1.25 * crestOfSecondDifference(held));
}

INSTANTIATE_TEST_SUITE_P(LowAndMiddleNotes, SlideTest, ::testing::Values(40, 52, 60, 72));

TEST_F(PatchTest, ReleaseRingsOutBrieflyThenFallsSilentWithoutAClick) {
    const Touch touch{mtof(45), 0.8f};
    strike(0, touch);
    const auto held = render(0.4).mono();
    release(0, touch);
    const auto after = render(0.8).mono();

    const std::size_t ms20 = frames(0.02);
    EXPECT_GT(rms(after, 0, ms20), 0.1 * rms(held, held.size() - ms20, held.size()))
        << "a short tail, not a cut";
    EXPECT_LT(peak(after, frames(0.6)), 1e-4f) << "silent after the tail";

    auto largestStep = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        float step = 0;
        for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
        return step;
    };
    EXPECT_LE(largestStep(after, 0, frames(0.05)),
              1.1f * largestStep(held, held.size() - frames(0.05), held.size()))
        << "the release must not jump";
}

TEST_F(PatchTest, VoiceWhoseSoundWasSwitchedOffPlaysAgainInTune) {
    const Touch first{mtof(55), 0.6f};
    strike(0, first);
    render(0.2);
    release(0, first);
    render(3.0);  // rung out: the voice's DSP is off now
    Touch again{mtof(67)};
    again.fmTone = false;
    strike(0, again);
    const auto sound = render(0.8).mono();
    const std::vector<float> steady(sound.begin() + static_cast<long>(frames(0.3)), sound.end());
    EXPECT_NEAR(1200.0 * std::log2(fundamental(steady, mtof(67), rate_) / mtof(67)), 0.0, 5.0);
}

TEST_F(PatchTest, StrikeSoonAfterAReleaseKeepsSoundingPastTheSwitchOffTime) {
    const Touch touch{mtof(48), 0.6f};
    strike(0, touch);
    render(0.2);
    release(0, touch);
    render(1.0);
    strike(0, touch);
    const auto sound = render(1.6).mono();
    EXPECT_GT(rms(sound, frames(1.2), frames(1.6)), 0.05 * rms(sound, 0, frames(0.4)));
}

TEST_F(PatchTest, SilentListStopsEveryLayerOfAHeldVoice) {
    Touch touch{mtof(50), 0.9f};
    strike(0, touch);
    touch.state = 2;
    touch.speed = 40;  // a fast slide: scrape noise and the FM tone are sounding too
    send(0, touch);
    render(0.2);
    const std::vector<float> silent{4.285038f, 0,    2000, 0.9f, 0.1f, 0.5f, 0, 235,
                                    0.5f,      0.5f, 5,    157,  0,    0,    0};
    ASSERT_TRUE(PdBase::sendList(voiceReceiver(0, "pluck"), silent));
    const auto after = render(0.8).mono();
    EXPECT_LT(peak(after, frames(0.6)), 1e-4f);
}

TEST_F(PatchTest, FullChordStaysBelowFullScaleAndOneVoiceLeavesHeadroom) {
    reverb(true, 1.0f);
    Touch one{mtof(48), 1.0f};
    strike(0, one);
    const auto single = render(0.5);
    EXPECT_LT(std::max(peak(single.left), peak(single.right)), 0.6f);

    const int notes[] = {36, 43, 48, 55, 60, 72, 84, 96};
    for (int v = 0; v < 8; ++v) {
        Touch t{mtof(static_cast<float>(notes[v])), 1.0f, 0.5f};
        t.voicesPlayed = 8;
        strike(v, t);
    }
    const auto chord = render(1.0);
    EXPECT_LT(std::max(peak(chord.left), peak(chord.right)), 1.0f);
    EXPECT_GT(std::max(peak(chord.left), peak(chord.right)), 0.3f);
}

TEST_F(PatchTest, HeldLowNoteHasNoDcOffset) {
    strike(0, Touch{mtof(36), 1.0f});
    const auto sound = render(2.0);
    for (const auto* channel : {&sound.left, &sound.right}) {
        double sum = 0;
        for (std::size_t i = frames(0.5); i < channel->size(); ++i) sum += (*channel)[i];
        EXPECT_LT(std::fabs(sum / double(channel->size() - frames(0.5))), 1e-3);
    }
}

TEST_F(PatchTest, ReverbReceiversSwitchTheTailAndSetItsLevel) {
    // the reverb's tail after a short held tone (a touch that slid onto a pad: no noise, so every
    // run hears the same), relative to the tone itself
    auto tailAfterShortNote = [&](bool on, float wet) {
        reverb(on, wet);
        render(0.1);
        Touch touch{mtof(60), 0.1f};
        touch.state = 2;
        touch.speed = 0;
        send(0, touch);
        const auto note = render(0.3).mono();
        release(0, touch);
        const auto after = render(1.0).mono();
        const double tail = rms(after, frames(0.3), frames(0.8));  // the tone itself is long gone
        render(3.0);                                               // let the room empty again
        return tail / rms(note, frames(0.1), note.size());
    };
    const double off = tailAfterShortNote(false, 0.4f);
    const double on = tailAfterShortNote(true, 0.4f);
    const double wetter = tailAfterShortNote(true, 0.8f);
    const double dry = tailAfterShortNote(true, 0.0f);
    EXPECT_LT(off, 1e-5);
    EXPECT_GT(on, 3e-3);
    EXPECT_GT(wetter, 1.5 * on);
    EXPECT_LT(dry, 1e-5);
}

TEST_F(PatchTest, MonomodeFoldsBothChannelsTogetherAndBack) {
    Touch left{mtof(57), 0.6f, 0.0f};  // far left of the surface
    strike(0, left);
    const auto stereo = render(0.3);
    EXPECT_GT(peak(stereo.left), 0.05f);
    EXPECT_LT(peak(stereo.right), 1e-6f);

    ASSERT_TRUE(PdBase::sendFloat("monomode", 1));
    render(0.05);
    const auto mono = render(0.2);
    float difference = 0;
    for (std::size_t i = 0; i < mono.left.size(); ++i)
        difference = std::max(difference, std::fabs(mono.left[i] - mono.right[i]));
    EXPECT_LT(difference, 1e-6f);
    EXPECT_GT(peak(mono.right), 0.02f);

    ASSERT_TRUE(PdBase::sendFloat("monomode", 0));
    render(0.05);
    EXPECT_LT(peak(render(0.2).right), 1e-6f);
}

TEST_F(PatchTest, RecorderWritesAReadableWavBetweenStartAndStop) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lunavel-patches-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                      "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    const auto path = dir / "recording with space.wav";

    render(0.1);  // before start: not recorded
    ASSERT_TRUE(PdBase::sendMessage(mainReceiver("writesf"), "open", {path.string()}));
    ASSERT_TRUE(PdBase::sendMessage(mainReceiver("writesf"), "start"));
    strike(0, Touch{mtof(64), 0.7f});
    const auto recorded = render(0.5);
    // Offline, half a second renders in a few milliseconds. Give the recorder's disk thread the time
    // that real playing would: to stream into the file before "stop" can overtake its "open", and to
    // write everything out after "stop" before the patch closes.
    auto waitForFileSize = [&](std::uintmax_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (!(std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) >= bytes) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };
    waitForFileSize(1000);
    ASSERT_TRUE(PdBase::sendMessage(mainReceiver("writesf"), "stop"));
    ASSERT_TRUE(PdBase::sendMessage(mainReceiver("writesf"), "print"));
    render(0.2);  // after stop: not recorded
    waitForFileSize(44 + 4 * recorded.left.size());
    voices_.clear();
    main_.reset();

    const auto wav = readWav(path.string());
    ASSERT_TRUE(wav.ok) << wav.error;
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, kRate);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.frames(), recorded.left.size());
    float filePeak = 0;
    for (std::size_t i = 0; i < wav.frames(); ++i) {
        filePeak = std::max(filePeak, std::fabs(wav.samples[2 * i]));
        ASSERT_NEAR(wav.samples[2 * i], recorded.left[i], 2.0 / 32768) << "frame " << i;
        ASSERT_NEAR(wav.samples[2 * i + 1], recorded.right[i], 2.0 / 32768) << "frame " << i;
    }
    EXPECT_GT(filePeak, 0.05f);
    std::filesystem::remove_all(dir);
}

}  // namespace
