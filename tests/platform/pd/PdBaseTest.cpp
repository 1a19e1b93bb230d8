#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "platform/pd/PrintRing.h"
#include "tests/platform/pd/EngineFixture.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/LogCatcher.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using lv::PdBase;
using lv::PdFile;
using lv::test::PrintCapture;

namespace {

class PdBaseTest : public ::testing::Test {
protected:
    void SetUp() override { lv::test::startEngine(); }
};

TEST_F(PdBaseTest, SendsReachTheReceiverAndItsPrintArrivesInWholeLinesOnTheMainLoop) {
    PrintCapture print;
    auto patch = PdFile::openFileNamed("router.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    const std::string to = std::to_string(patch->dollarZero()) + "-any";
    const float list[] = {1, 2.5f, -3};

    EXPECT_TRUE(PdBase::sendBang(to));
    EXPECT_TRUE(PdBase::sendFloat(to, 1.5f));
    EXPECT_TRUE(PdBase::sendList(to, list));
    EXPECT_TRUE(PdBase::sendMessage(to, "set", {2.0f, std::string("foo")}));
    EXPECT_TRUE(PdBase::sendMessage(to, "stop"));
    EXPECT_TRUE(print.lines.empty()) << "lines reach the handler only through the main loop's drain";

    EXPECT_EQ(print.take(), (std::vector<std::string>{"got: bang", "got: 1.5", "got: 1 2.5 -3",
                                                      "got: set 2 foo", "got: stop"}));
}

TEST_F(PdBaseTest, AVoiceSizedListIsSentWithoutAllocating) {
    // Every touch sends a list of this size from the main thread: the send must not touch the heap.
    auto patch = PdFile::openFileNamed("sink.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    const std::string to = std::to_string(patch->dollarZero()) + "-in";
    const float list[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    using lv::test::AllocationTrap;
    AllocationTrap::reset();
    AllocationTrap::armThisThread();
    const bool sent = PdBase::sendList(to, list);
    AllocationTrap::disarmThisThread();
    EXPECT_TRUE(sent);
    EXPECT_EQ(AllocationTrap::count(), 0);
}

TEST_F(PdBaseTest, SendsToAnUnknownReceiverReportFailure) {
    const float list[] = {1};
    EXPECT_FALSE(PdBase::sendBang("nobody-listens"));
    EXPECT_FALSE(PdBase::sendFloat("nobody-listens", 1));
    EXPECT_FALSE(PdBase::sendList("nobody-listens", list));
    EXPECT_FALSE(PdBase::sendMessage("nobody-listens", "set", {1.0f}));
}

TEST_F(PdBaseTest, RendersInterleavedChannelsWithDenormalsFlushedOnlyInsideTheCall) {
    auto patch = PdFile::openFileNamed("levels.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    const std::string dz = std::to_string(patch->dollarZero());
    PdBase::sendFloat(dz + "-left", 0.25f);
    PdBase::sendFloat(dz + "-right", -0.5f);
    auto out = lv::test::renderStereo(2);
    for (std::size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], 0.25f) << "frame " << i / 2;
        ASSERT_EQ(out[i + 1], -0.5f) << "frame " << i / 2;
    }

#if defined(__x86_64__)
    const unsigned before = _mm_getcsr();
#endif
    // The left channel goes through a multiplication, which sees a denormal input as zero.
    PdBase::sendFloat(dz + "-left", 1e-39f);
    out = lv::test::renderStereo(1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FALSE(std::signbit(out[0]));
#if defined(__x86_64__)
    EXPECT_EQ(_mm_getcsr(), before) << "the caller's floating-point mode is restored";
#endif
}

TEST_F(PdBaseTest, RenderingOnTheAudioThreadDoesNotAllocateEvenWhilePrinting) {
    PrintCapture print;
    auto patch = PdFile::openFileNamed("ticker.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    std::vector<float> out(8 * 64 * 2);
    using lv::test::AllocationTrap;
    std::thread audio([&] {
        PdBase::processFloat(8, nullptr, out.data());  // the first buffer after opening
        AllocationTrap::reset();
        AllocationTrap::armThisThread();
        for (int i = 0; i < 100; ++i) PdBase::processFloat(8, nullptr, out.data());
        AllocationTrap::disarmThisThread();
    });
    audio.join();
    EXPECT_EQ(AllocationTrap::count(), 0);
    const auto lines = print.take();
    ASSERT_GT(lines.size(), 100u) << "the metro printed from the audio thread";
    EXPECT_EQ(lines.back(), "tick: bang");
}

// A patch load holds the engine lock for milliseconds: the audio thread must not wait for it, and
// the touch road's sends must neither take the lock nor allocate, and arrive in the order sent.
TEST_F(PdBaseTest, TheAudioThreadNeverWaitsForTheLockAndQueuedSendsArriveInOrder) {
    auto patch = PdFile::openFileNamed("levels.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    const auto left = PdBase::receiver(std::to_string(patch->dollarZero()) + "-left");
    std::atomic<bool> quit{false}, locked{false};
    std::atomic<int> callsWhileLocked{0}, silentWhileLocked{0};
    std::atomic<float> last{0};
    std::thread audio([&] {
        std::vector<float> out(64 * 2);
        while (!quit) {
            const bool wasLocked = locked.load();
            const bool rendered = PdBase::processFloat(1, nullptr, out.data());
            if (wasLocked && locked.load()) {
                ++callsWhileLocked;
                if (!rendered && out[0] == 0.0f && out[127] == 0.0f) ++silentWhileLocked;
            }
            if (rendered) last = out[0];
        }
    });
    // The engine is rendering on its thread: sends are queued from now on.
    while (last.load() == 0.0f) PdBase::queueList(left, std::array{0.25f});
    using lv::test::AllocationTrap;
    AllocationTrap::reset();
    AllocationTrap::armThisThread();
    for (float v : {0.5f, 0.75f, 1.0f}) PdBase::queueList(left, std::array{v});
    AllocationTrap::disarmThisThread();
    EXPECT_EQ(AllocationTrap::count(), 0) << "a queued send allocated";
    {
        PdBase::ScopedLock lock;  // as a patch load holds it
        locked = true;
        while (callsWhileLocked.load() < 5) std::this_thread::yield();
        locked = false;
    }
    while (last.load() != 1.0f) std::this_thread::yield();  // the last one sent wins: in order
    quit = true;
    audio.join();
    EXPECT_EQ(silentWhileLocked.load(), callsWhileLocked.load()) << "a locked tick was not silent";
    EXPECT_GE(PdBase::skippedTicks(), 5u);

    // The muted ticks are told on the main thread, once for what happened since the last telling.
    lv::test::LogCatcher log("audio");
    PdBase::logMutedTicks();
    PdBase::logMutedTicks();
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, lv::LogLevel::Warning);
    EXPECT_NE(log.back().find("of sound muted"), std::string::npos) << log.back();
}

// Control messages with a selector and symbol arguments travel through the queue too, in order
// with the lists and bangs around them, and without taking the lock while the audio thread renders.
TEST_F(PdBaseTest, QueuedMessagesCarrySelectorsAndSymbolsInOrder) {
    PrintCapture print;
    auto patch = PdFile::openFileNamed("router.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    const auto to = PdBase::receiver(std::to_string(patch->dollarZero()) + "-any");
    const auto set = PdBase::symbol("set");
    const auto foo = PdBase::symbol("foo");
    PdBase::symbol("stop");  // a name once resolved is sent to without the lock
    EXPECT_TRUE(PdBase::hasReceiver(to));
    EXPECT_FALSE(PdBase::hasReceiver(PdBase::receiver("nobody-listens")));

    std::atomic<bool> quit{false}, rendered{false};
    std::thread audio([&] {
        std::vector<float> out(64 * 2);
        while (!quit) {
            PdBase::processFloat(1, nullptr, out.data());
            rendered = true;
        }
    });
    while (!rendered.load()) std::this_thread::yield();
    using lv::test::AllocationTrap;
    const PdBase::QueuedArg args[] = {2.0f, foo};
    {
        PdBase::ScopedLock lock;  // the queue needs no lock: sends wait for the next tick
        PdBase::queueBang(to);
        PdBase::queueFloat(to, 1.5f);
        AllocationTrap::reset();
        AllocationTrap::armThisThread();
        PdBase::queueMessage(to, set, args);
        AllocationTrap::disarmThisThread();
        PdBase::queueList(to, std::array{1.0f, 2.5f});
        PdBase::queueMessage(std::to_string(patch->dollarZero()) + "-any", "stop");
    }
    EXPECT_EQ(AllocationTrap::count(), 0) << "a queued message allocated";
    std::vector<std::string> got;
    for (int i = 0; i < 100 && got.size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (auto& line : print.take()) got.push_back(line);
    }
    quit = true;
    audio.join();
    EXPECT_EQ(got, (std::vector<std::string>{"got: bang", "got: 1.5", "got: set 2 foo", "got: 1 2.5",
                                             "got: stop"}));
}

// A load while the audio thread renders: the output fades to zero over one tick, stays silent
// without the lock being fought over (no tick counted as muted), and fades back in over one tick.
TEST_F(PdBaseTest, ALoadPauseFadesOutAndBackInInsteadOfMutingTicks) {
    auto patch = PdFile::openFileNamed("levels.pd", lv::test::fixtureDir());
    ASSERT_TRUE(patch);
    PdBase::sendFloat(std::to_string(patch->dollarZero()) + "-left", 0.5f);
    constexpr int kCalls = 20000;
    std::vector<float> left(std::size_t(kCalls) * 64);  // the left channel of the first ticks, in order
    std::atomic<int> calls{0};
    std::atomic<bool> quit{false};
    std::thread audio([&] {
        std::vector<float> out(64 * 2);
        for (int c = 0; !quit; ++c) {
            PdBase::processFloat(1, nullptr, out.data());
            for (int j = 0; j < 64 && c < kCalls; ++j)
                left[std::size_t(c) * 64 + std::size_t(j)] = out[std::size_t(j) * 2];
            calls = c + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // paced, as periods come
        }
    });
    while (calls.load() < 20) std::this_thread::yield();
    const std::uint64_t muted = PdBase::skippedTicks(), paused = PdBase::pausedTicks();
    {
        PdBase::LoadPause pause;
        auto other = PdFile::openFileNamed("router.pd", lv::test::fixtureDir());  // nested: no new fade
        PdBase::ScopedLock lock;  // the lock held for long, as a load holds it
        const int at = calls.load();
        while (calls.load() < at + 20) std::this_thread::yield();
    }
    const int resumed = calls.load();
    while (calls.load() < resumed + 20) std::this_thread::yield();
    quit = true;
    audio.join();
    ASSERT_LE(resumed + 20, kCalls) << "the ticks around the pause were not all kept";
    EXPECT_EQ(PdBase::skippedTicks(), muted) << "ticks were muted";
    EXPECT_GE(PdBase::pausedTicks() - paused, 20u);

    // Straight ramps down to zero and back up: no step larger than one ramp step.
    const std::size_t n = std::size_t(resumed + 20) * 64;
    std::size_t zeros = 0;
    for (std::size_t i = 20 * 64; i < n; ++i) {
        ASSERT_LE(std::fabs(left[i] - left[i - 1]), 0.5f / 64 + 1e-6f) << "a step at frame " << i;
        zeros += left[i] == 0.0f;
    }
    EXPECT_GE(zeros, 20u * 64) << "the pause was not silent";
    EXPECT_EQ(left[n - 1], 0.5f) << "the sound did not come back";
}

TEST_F(PdBaseTest, RejectsBadAudioArgumentsAndMissingBuffers) {
    float out[64 * 2];
    EXPECT_FALSE(PdBase::openAudio(-1, 2, 44100));
    EXPECT_FALSE(PdBase::openAudio(0, -2, 44100));
    EXPECT_FALSE(PdBase::openAudio(0, 2, 0));
    EXPECT_EQ(PdBase::sampleRate(), 44100.0f);
    EXPECT_FALSE(PdBase::processFloat(1, nullptr, nullptr));
    EXPECT_FALSE(PdBase::processFloat(-1, nullptr, out));
    EXPECT_TRUE(PdBase::processFloat(0, nullptr, nullptr));
    EXPECT_EQ(PdBase::blockSize(), 64);
}

TEST(PdBaseMtof, FollowsTheEnginesCurveAndLimits) {
    struct Case {
        float note, hz;
    };
    const Case cases[] = {{69, 440.0f}, {60, 261.62555f},           {-1500, 0},
                          {-2000, 0},   {1500, PdBase::mtof(1499)}, {0, 8.175799f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(PdBase::mtof(c.note), c.hz) << c.note;
    EXPECT_EQ(PdBase::mtof(69), 440.0f);
}

TEST(PrintRing, WrapsAroundAndDropsALineThatDoesNotFit) {
    lv::PrintRing<16> ring;
    std::string line;
    for (const std::string text : {"abcdefghij", "0123456789", "klmnopqrs", ""}) {  // each wraps past the end
        ASSERT_TRUE(ring.push(text.data(), text.size()));
        ASSERT_TRUE(ring.pop(line));
        EXPECT_EQ(line, text);
    }
    EXPECT_FALSE(ring.pop(line));
    EXPECT_TRUE(ring.push("1234567", 7));
    EXPECT_TRUE(ring.push("abcdefg", 7));
    EXPECT_FALSE(ring.push("x", 1)) << "16 bytes hold two 7-letter lines and their ends, nothing more";
    EXPECT_EQ(ring.dropped(), 1u);
    ASSERT_TRUE(ring.pop(line));
    EXPECT_EQ(line, "1234567");
    ASSERT_TRUE(ring.pop(line));
    EXPECT_EQ(line, "abcdefg");
}

}  // namespace
