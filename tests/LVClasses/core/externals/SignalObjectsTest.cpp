// compressor~ and freeverb~ in the real engine, rendering offline. Patches run through
// PdBase::processFloat; where a test needs an object's inner state it makes the object through the
// engine's class machinery and sends it messages through the engine's method dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "LVClasses/core/externals/externals.h"
#include "platform/pd/Denormals.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/platform/pd/EngineFixture.h"

using lv::PdBase;
using lv::PdFile;

namespace {

// NaN and the two infinities are the out-of-range floats sent as strengths and freeverb settings
// below, to check that each setting is clamped or ignored and never reaches the delay lines.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Engine running with two inputs and two outputs at rate, both classes registered.
void startEngine(int rate = 44100) {
    // Each test starts the engine again. Registration comes before any patch opens, so a patch can
    // make compressor~ and freeverb~ by name. The rate is fixed when audio opens, and freeverb~
    // reads it when it is created.
    PdBase::initialise();
    lv::registerSignalObjects();
    PdBase::openAudio(2, 2, rate);
    PdBase::computeAudio(true);
}

// Renders the interleaved stereo input (whole engine blocks) and returns the interleaved output.
std::vector<float> render(const std::vector<float>& in) {
    std::vector<float> out(in.size());
    // The block count is the frame count divided by the block size, rounded down. For example, if
    // the block size is 64, 2 * 64 floats make one block. Frames past the last whole block are
    // never processed and stay 0 in the output.
    PdBase::processFloat(static_cast<int>(in.size() / (2 * PdBase::blockSize())), in.data(), out.data());
    return out;
}

// Holds 2 * frames zeros, because samples are interleaved left and right.
std::vector<float> silence(int frames) {
    return std::vector<float>(static_cast<std::size_t>(2 * frames));
}

// The patch is null if it cannot be opened, which each test checks before going on. receiver puts
// the patch's $0 in front of a suffix, so that a message reaches only this instance's receive
// objects; for instance, $0 1003 with "-fv" gives "1003-fv".
struct PatchRun {
    explicit PatchRun(const char* name) : patch(PdFile::openFileNamed(name, lv::test::fixtureDir())) {}
    std::string receiver(const char* suffix) const { return std::to_string(patch->dollarZero()) + suffix; }
    std::unique_ptr<PdFile> patch;
};

// A freeverb~ made and freed by the engine, for looking inside.
struct Reverb {
    // The object is made under the engine lock, like every other call into the engine in this
    // struct, so that it does not run at the same time as engine code.
    Reverb() {
        PdBase::ScopedLock lock;
        x = static_cast<t_freeverb*>(freeverb_new(0));
    }
    ~Reverb() {
        PdBase::ScopedLock lock;
        // The object is freed only if creation returned one.
        if (x) pd_free(&x->x_obj.ob_pd);
    }
    void send(const char* selector, float value) const {
        t_atom arg;
        SETFLOAT(&arg, value);
        PdBase::ScopedLock lock;
        pd_typedmess(&x->x_obj.ob_pd, gensym(selector), 1, &arg);
    }
    void send(const char* selector) const {
        PdBase::ScopedLock lock;
        pd_typedmess(&x->x_obj.ob_pd, gensym(selector), 0, nullptr);
    }
    // One block through the per-sample or the 8-sample routine, as the engine would run it.
    void run(bool eightAtATime, const float* inL, const float* inR, float* outL, float* outR, int n) const {
        // The array is laid out as the engine's DSP chain passes it: slot 0, where the routine
        // itself would sit, is left 0; then come the object, the two inputs, the two outputs and
        // the sample count. The tests always pass n as a multiple of 8.
        t_int w[7] = {0,
                      reinterpret_cast<t_int>(x),
                      reinterpret_cast<t_int>(inL),
                      reinterpret_cast<t_int>(inR),
                      reinterpret_cast<t_int>(outL),
                      reinterpret_cast<t_int>(outR),
                      n};
        // Both routines run with denormals flushed, so the bit-for-bit comparison below compares
        // the two routines and not two floating-point modes.
        lv::ScopedFlushDenormals flush;
        (eightAtATime ? freeverb_perf8 : freeverb_perform)(w);
    }
    // Pairs each comb and allpass buffer with its length, left and right, giving 2 *
    // FREEVERB_NUMCOMBS + 2 pairs. Comparing two results of this call compares the pointers and
    // lengths, not the samples.
    std::vector<std::pair<const float*, int>> lines() const {
        std::vector<std::pair<const float*, int>> all;
        for (int k = 0; k < FREEVERB_NUMCOMBS; ++k) {
            all.emplace_back(x->x_bufcombL[k], x->x_combtuningL[k]);
            all.emplace_back(x->x_bufcombR[k], x->x_combtuningR[k]);
        }
        all.emplace_back(x->x_bufallpassL, x->x_allpasstuningL);
        all.emplace_back(x->x_bufallpassR, x->x_allpasstuningR);
        return all;
    }
    // Reads every sample of every line and stops at the first nonzero one.
    bool linesAreSilent() const {
        for (auto [line, length] : lines())
            for (int i = 0; i < length; ++i)
                if (line[i] != 0) return false;
        return true;
    }
    t_freeverb* x = nullptr;
};

// ---------------------------------------------------------------- compressor~

TEST(Compressor, SaturatesWithAClampedStrength) {
    // Each case sends a strength to this patch's "-strength" receiver, then renders one block of
    // constant input. Strength 7 gives the same output as 5, and even an input of 1e30 or -inf
    // stays strictly inside (-1, 1).
    startEngine();
    PatchRun run("compressor.pd");
    ASSERT_TRUE(run.patch);
    struct Case {
        float strength, input, output;
    };
    const Case cases[] = {
        {0, 1.0f, 0.49999997f},   {5, 1.0f, 0.99791962f},   {7, 1.0f, 0.99791962f},  // 7 is held at 5
        {5, 1e30f, 0.99999994f},  {5, -kInf, -0.99999994f},  // stays strictly inside (-1, 1)
        {0, -1.0f, -0.49999997f}, {-3, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        PdBase::sendFloat(run.receiver("-strength"), c.strength);
        std::vector<float> in(2 * 64, c.input);
        const auto out = render(in);
        // out[0] is the block's first left sample and out[2 * 63] its last, so the output is
        // constant across the block.
        EXPECT_EQ(out[0], c.output) << "strength " << c.strength << ", input " << c.input;
        EXPECT_EQ(out[2 * 63], c.output);
    }
}

// Builds the object directly, so its stored strength and gain can be read after each message.
TEST(Compressor, StoresTheClampedStrengthAndItsGain) {
    startEngine();
    t_compressor* x;
    {
        PdBase::ScopedLock lock;
        x = static_cast<t_compressor*>(compressor_new());
    }
    EXPECT_EQ(x->x_strength, 0.0f);
    EXPECT_EQ(x->x_gain, 1.0f);
    struct Case {
        float sent, strength, gain;
    };
    // The cases run in order on one object. The NaN row therefore expects -1, the strength kept
    // from the -inf row before it. The strength is held within [-1, 5]. The expected gains match π
    // raised to the stored strength: π^5 ≈ 306.02, π^-1 ≈ 0.3183 and π^0.5 ≈ 1.7725.
    const Case cases[] = {
        {5, 5, 306.01968f},       {7, 5, 306.01968f},      {-3, -1, 0.31830987f}, {kInf, 5, 306.01968f},
        {-kInf, -1, 0.31830987f}, {kNaN, -1, 0.31830987f},  // NaN keeps the last accepted strength
        {0.5f, 0.5f, 1.7724539f},
    };
    for (const auto& c : cases) {
        t_atom arg;
        SETFLOAT(&arg, c.sent);
        // The lock lives for one pass of the loop, so it is released before the next case takes it
        // again.
        PdBase::ScopedLock lock;
        pd_typedmess(&x->x_obj.ob_pd, gensym("strength"), 1, &arg);
        EXPECT_EQ(x->x_strength, c.strength) << "sent " << c.sent;
        EXPECT_FLOAT_EQ(x->x_gain, c.gain) << "sent " << c.sent;
    }
    PdBase::ScopedLock lock;
    pd_free(&x->x_obj.ob_pd);
}

// ---------------------------------------------------------------- freeverb~

TEST(Freeverb, CreationDefaults) {
    startEngine();
    Reverb r;
    const t_freeverb& x = *r.x;
    // A wet level of 1 with wet2 at 0 leaves each output fed only from its own side. Dry 0 keeps
    // the input out of the output.
    EXPECT_EQ(x.x_gain, 0.015f);
    EXPECT_EQ(x.x_combfeedback, 0.84f);
    EXPECT_EQ(x.x_combdamp1, 0.2f);
    EXPECT_EQ(x.x_combdamp2, 0.8f);
    EXPECT_EQ(x.x_wet, 1.0f);
    EXPECT_EQ(x.x_wet1, 1.0f);
    EXPECT_EQ(x.x_wet2, 0.0f);
    EXPECT_EQ(x.x_dry, 0.0f);
    EXPECT_EQ(x.x_allpassfeedback, 0.5f);
    EXPECT_TRUE(r.linesAreSilent());
}

struct RateCase {
    int rate;
    int combL[3], combR[3], allpass;
};
std::ostream& operator<<(std::ostream& out, const RateCase& c) {
    return out << c.rate << " Hz";
}

class FreeverbAtRate : public ::testing::TestWithParam<RateCase> {
protected:
    void SetUp() override { startEngine(GetParam().rate); }
    // Audio is reopened at 44100 Hz so that the odd rates used here do not carry over into later
    // tests.
    void TearDown() override { PdBase::openAudio(2, 2, 44100); }
};

TEST_P(FreeverbAtRate, DelayLengthsFollowTheRateAtCreation) {
    const RateCase& c = GetParam();
    Reverb r;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.x->x_combtuningL[k], c.combL[k]) << "comb L" << k + 1;
        EXPECT_EQ(r.x->x_combtuningR[k], c.combR[k]) << "comb R" << k + 1;
    }
    EXPECT_EQ(r.x->x_allpasstuningL, c.allpass);
    EXPECT_EQ(r.x->x_allpasstuningR, c.allpass);

    // A block runs through the shortest lines too.
    std::vector<float> in(64, 1.0f), outL(64), outR(64);
    // Both routines run one after the other on the same object, so the second starts from the
    // state the first left. Only the second run's output is checked.
    for (bool eight : {false, true}) r.run(eight, in.data(), in.data(), outL.data(), outR.data(), 64);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
}

// The line lengths are set when the object is created, from the current rate, and truncated. At
// 48000 Hz, 1116 × 48000 / 44100 ≈ 1214.7, which becomes 1214. At 50 Hz and 1 Hz the product
// rounds down to 0, and the expected 1 shows that each length is held at 1 or more.
INSTANTIATE_TEST_SUITE_P(Rates, FreeverbAtRate,
                         ::testing::Values(RateCase{44100, {1116, 1188, 1277}, {1140, 1212, 1301}, 556},
                                           RateCase{48000, {1214, 1293, 1389}, {1240, 1319, 1416}, 605},
                                           RateCase{22050, {558, 594, 638}, {570, 606, 650}, 278},
                                           RateCase{50, {1, 1, 1}, {1, 1, 1}, 1},  // 556 x 50 / 44100 = 0
                                           RateCase{1, {1, 1, 1}, {1, 1, 1}, 1}),
                         [](const auto& test) { return std::to_string(test.param.rate) + "Hz"; });

struct OnsetCase {
    int rate, left, right;
};
std::ostream& operator<<(std::ostream& out, const OnsetCase& c) {
    return out << c.rate << " Hz";
}

class FreeverbImpulse : public ::testing::TestWithParam<OnsetCase> {
protected:
    void SetUp() override { startEngine(GetParam().rate); }
    void TearDown() override { PdBase::openAudio(2, 2, 44100); }
};

TEST_P(FreeverbImpulse, FirstEchoOnEachChannelComesFromItsFirstComb) {
    const OnsetCase& c = GetParam();
    PatchRun run("reverb.pd");
    ASSERT_TRUE(run.patch);
    // Fresh lines give exact zeros, which the exact-equality checks on the onset below rely on.
    EXPECT_EQ(render(silence(64 * 4)), silence(64 * 4)) << "silence in, silence out";

    // 64 × 24 = 1536 frames, which holds the latest onset checked (sample 1240 at 48000 Hz).
    auto in = silence(64 * 24);
    in[0] = 1.0f;  // left only
    const auto out = render(in);
    for (int i = 0; i < c.left; ++i) ASSERT_EQ(out[2 * i], 0.0f) << "left, sample " << i;
    // The impulse is on the left input only, yet the right output also answers, at its own first
    // comb length, so the left input reaches the right side's lines too. The magnitude 0.015
    // equals the default input gain.
    for (int i = 0; i < c.right; ++i) ASSERT_EQ(out[2 * i + 1], 0.0f) << "right, sample " << i;
    EXPECT_EQ(out[2 * c.left], -0.015f) << "inverted by the allpass";
    EXPECT_EQ(out[2 * c.right + 1], -0.015f);
}

INSTANTIATE_TEST_SUITE_P(Rates, FreeverbImpulse,
                         ::testing::Values(OnsetCase{44100, 1116, 1140}, OnsetCase{48000, 1214, 1240}),
                         [](const auto& test) { return std::to_string(test.param.rate) + "Hz"; });

TEST(Freeverb, BypassAndUnityDryPassTheInputUnchanged) {
    startEngine();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> messages;
    };
    const Case cases[] = {
        {"bypass on", {{"bypass", 1}}},
        {"wet 0, dry 0.5 (doubled to 1)", {{"wet", 0}, {"dry", 0.5f}}},
    };
    // Fixed seeds make the noise, and so any failure, the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (const auto& c : cases) {
        PatchRun run("reverb.pd");
        ASSERT_TRUE(run.patch);
        auto in = silence(64 * 40);
        for (auto& s : in) s = noise(random);
        // The lines are filled first, so that a pass-through result cannot come from lines that
        // are still empty.
        render(in);  // fill the lines first
        for (auto [selector, value] : c.messages) PdBase::sendMessage(run.receiver("-fv"), selector, {value});
        // The comparison is exact: the output must equal the input sample for sample.
        EXPECT_EQ(render(in), in) << c.what;
    }
}

TEST(Freeverb, BypassClearsTheLinesUnlessFrozen) {
    startEngine();
    Reverb r;
    std::vector<float> impulse(64), zero(64), outL(64), outR(64);
    impulse[0] = 1;
    r.run(true, impulse.data(), zero.data(), outL.data(), outR.data(), 64);
    ASSERT_FALSE(r.linesAreSilent());

    // Freeze is sent before bypass. With freeze on, bypass keeps the lines, and turning bypass off
    // clears nothing. Only bypass turned on while not frozen empties the lines.
    r.send("freeze", 1);
    r.send("bypass", 1);
    EXPECT_FALSE(r.linesAreSilent()) << "a frozen tail survives bypass";
    r.send("freeze", 0);
    r.send("bypass", 0);
    EXPECT_FALSE(r.linesAreSilent()) << "bypass off clears nothing";
    r.send("bypass", 1);
    EXPECT_TRUE(r.linesAreSilent());
}

TEST(Freeverb, FreezeKeepsTheTailThroughClearAndUnfreezeLetsClearEmptyIt) {
    startEngine();
    Reverb r;
    std::vector<float> in(64), zero(64), outL(64), outR(64);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (int block = 0; block < 40; ++block) {
        for (auto& s : in) s = noise(random);
        r.run(true, in.data(), in.data(), outL.data(), outR.data(), 64);
    }
    r.send("freeze", 1);
    // Freeze sets the input gain to 0, the comb feedback to 1 and damp1 to 0. This is why the tail
    // neither takes input nor decays, and why "clear" leaves it in place.
    EXPECT_EQ(r.x->x_gain, 0.0f);
    EXPECT_EQ(r.x->x_combfeedback, 1.0f);
    EXPECT_EQ(r.x->x_combdamp1, 0.0f);
    r.send("clear");
    ASSERT_FALSE(r.linesAreSilent());

    // The frozen tail neither takes input nor fades: ten seconds on it is as loud as at the start.
    auto energy = [&](int blocks, const std::vector<float>& input) {
        double sum = 0;
        for (int block = 0; block < blocks; ++block) {
            r.run(true, input.data(), input.data(), outL.data(), outR.data(), 64);
            for (int i = 0; i < 64; ++i) sum += double(outL[i]) * outL[i] + double(outR[i]) * outR[i];
        }
        return sum;
    };
    const double first = energy(100, in);  // input is ignored while frozen
    // 44100 × 10 / 64 = 6890 blocks, about ten seconds at the 44100 Hz rate that startEngine
    // opens.
    for (int block = 0; block < 44100 * 10 / 64; ++block)
        r.run(true, zero.data(), zero.data(), outL.data(), outR.data(), 64);
    EXPECT_NEAR(energy(100, zero) / first, 1.0, 0.05);

    r.send("freeze", 0);
    // Unfreezing puts back the creation values (roomsize and damping were never changed here),
    // after which "clear" empties the lines.
    EXPECT_EQ(r.x->x_gain, 0.015f);
    EXPECT_EQ(r.x->x_combfeedback, 0.84f);
    EXPECT_EQ(r.x->x_combdamp1, 0.2f);
    r.send("clear");
    EXPECT_TRUE(r.linesAreSilent());
}

TEST(Freeverb, PrintShowsTheSettings) {
    startEngine();
    struct Case {
        std::vector<std::pair<const char*, float>> messages;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{},
         {"freeverb~:", "  bypass: off", "  mode: normal", "  roomsize: 0.84", "  damping: 50 %",
          "  width: 100 %", "  wet level: 0 dB", "  dry level: -96 dB"}},
        {{{"roomsize", 1},
          {"damping", 0.25f},
          {"width", 0.5f},
          {"wet", 0},
          {"dry", 0.5f},
          {"freeze", 1},
          {"bypass", 1}},
         {"freeverb~:", "  bypass: on", "  mode: freeze", "  roomsize: 0.98", "  damping: 25 %",
          "  width: 50 %", "  wet level: -96 dB", "  dry level: 0 dB"}},
    };
    for (const auto& c : cases) {
        // The capture exists before the patch opens, so it takes every line printed from then on.
        lv::test::PrintCapture print;
        PatchRun run("reverb.pd");
        ASSERT_TRUE(run.patch);
        for (auto [selector, value] : c.messages) PdBase::sendMessage(run.receiver("-fv"), selector, {value});
        PdBase::sendMessage(run.receiver("-fv"), "print");
        EXPECT_EQ(print.take(), c.lines);
    }
}

// The 8-sample routine must give the per-sample routine's results bit for bit, whatever the input
// and whatever messages arrive between blocks.
TEST(Freeverb, EightSampleRoutineEqualsPerSampleRoutineBitForBit) {
    startEngine();
    Reverb perSample, eight;
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> pick(0, 15);
    const char* selectors[] = {"roomsize", "damping", "width", "wet", "dry", "freeze", "bypass"};
    std::vector<float> inL(256), inR(256), aL(256), aR(256), bL(256), bR(256);
    for (int block = 0; block < 3000; ++block) {
        // n runs 8, 16, …, 256 and back to 8. Every fifth block has a silent right input; the
        // other blocks have a right input scaled down by 1e-3.
        const int n = 8 * (1 + block % 32);  // blocks of 8 to 256 samples
        for (int i = 0; i < n; ++i) {
            inL[i] = unit(random);
            inR[i] = block % 5 == 0 ? 0 : unit(random) * 1e-3f;
        }
        perSample.run(false, inL.data(), inR.data(), aL.data(), aR.data(), n);
        eight.run(true, inL.data(), inR.data(), bL.data(), bR.data(), n);
        // memcmp compares bits, so even a difference between -0 and +0 fails.
        ASSERT_EQ(std::memcmp(aL.data(), bL.data(), n * sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(aR.data(), bR.data(), n * sizeof(float)), 0) << "block " << block;

        // pick draws 0 to 15: 0 to 6 send a setting (7 of the 16 draws), 7 sends "clear", and 8 to
        // 15 send nothing.
        const int m = pick(random);
        if (m < 7) {
            // bypass and freeze mostly off, so that the reverb itself is what is compared
            float value = unit(random) * 0.75f + 0.5f;
            if ((m == 5 || m == 6) && value > 0.2f) value = 0;
            perSample.send(selectors[m], value);
            eight.send(selectors[m], value);
        } else if (m == 7) {
            perSample.send("clear");
            eight.send("clear");
        }
    }
}

TEST(Freeverb, AnyFloatInAnyMessageKeepsTheLinesIntact) {
    startEngine();
    const char* selectors[] = {"roomsize", "damping", "width", "wet", "dry", "freeze", "bypass"};
    const float values[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 1e-45f};
    std::vector<float> in(64, 0.5f), outL(64), outR(64);
    for (const char* selector : selectors) {
        for (float value : values) {
            // Each selector and value gets a fresh reverb. Blocks alternate between the two
            // routines, and each block is followed by "clear".
            Reverb r;
            const auto before = r.lines();
            r.send(selector, value);
            for (int block = 0; block < 50; ++block) {
                r.run(block % 2 == 0, in.data(), in.data(), outL.data(), outR.data(), 64);
                r.send("clear");
            }
            r.send("print");
            // The buffer pointers and lengths are unchanged, and every read and write index stays
            // in [0, length).
            EXPECT_EQ(r.lines(), before) << selector << " " << value;
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(r.x->x_combidxL[k] >= 0 && r.x->x_combidxL[k] < r.x->x_combtuningL[k]);
                EXPECT_TRUE(r.x->x_combidxR[k] >= 0 && r.x->x_combidxR[k] < r.x->x_combtuningR[k]);
            }
            EXPECT_TRUE(r.x->x_allpassidxL >= 0 && r.x->x_allpassidxL < r.x->x_allpasstuningL);
            EXPECT_TRUE(r.x->x_allpassidxR >= 0 && r.x->x_allpassidxR < r.x->x_allpasstuningR);
        }
    }
}

// ---------------------------------------------------------------- both, in a patch

TEST(SignalObjects, APatchMakesBothByNameOnceRegistered) {
    startEngine();
    lv::test::PrintCapture print;
    PatchRun run("both.pd");
    ASSERT_TRUE(run.patch);
    // dry 0.5 gives unit dry gain, as in the bypass test. The input spans [-4, 4], yet every
    // output sample must stay strictly inside (-1, 1), and the mean energy must be above 0.25.
    PdBase::sendMessage(run.receiver("-fv"), "dry", {0.5f});
    PdBase::sendFloat(run.receiver("-strength"), 2);
    std::vector<float> in(2 * 64 * 16);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-4, 4);
    for (auto& s : in) s = unit(random);
    const auto out = render(in);
    double energy = 0;
    for (float s : out) {
        ASSERT_TRUE(s > -1 && s < 1);
        energy += double(s) * s;
    }
    EXPECT_GT(energy / out.size(), 0.25) << "the dry signal comes through the saturator";
    // Every line printed while the patch was made is checked; none may report an object that could
    // not be created.
    for (const auto& line : print.take()) EXPECT_EQ(line.find("couldn't create"), std::string::npos) << line;
}

}  // namespace
