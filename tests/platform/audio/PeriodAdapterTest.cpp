#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PeriodAdapter.h"
#include "tests/support/AllocationTrap.h"

using lv::PeriodAdapter;
using lv::RenderFunction;
using lv::test::AllocationTrap;

namespace {

constexpr int kTick = PeriodAdapter::kTickFrames;

// An engine stand-in that numbers its frames: output channel c of engine frame f carries f * 4 + c,
// and it checks that input frame f arrives as f * 4 + c (what the host feeds below).
struct CountingEngine {
    int outChannels, inChannels;
    long frame = 0;
    long inputMismatches = 0;
    long calls = 0;
    RenderFunction fn = [this](int ticks, const float* in, float* out) {
        ++calls;
        for (int i = 0; i < ticks * kTick; ++i, ++frame) {
            for (int c = 0; c < inChannels; ++c) {
                if (in[i * inChannels + c] != static_cast<float>(frame * 4 + c)) ++inputMismatches;
            }
            for (int c = 0; c < outChannels; ++c)
                out[i * outChannels + c] = static_cast<float>(frame * 4 + c);
        }
    };
};

struct AdapterCase {
    std::string name;
    std::vector<int> periods;  // host periods, used in turn
    int inChannels;
};

std::string caseName(const ::testing::TestParamInfo<AdapterCase>& p) {
    return p.param.name;
}

class PeriodAdapterTable : public ::testing::TestWithParam<AdapterCase> {};

// Every engine frame reaches the host exactly once and in order, for periods that are and are not
// multiples of the tick, for a period that changes while running, with and without input; the
// engine is asked once per period at most (each ask tries its lock). The adapter runs on a thread
// with the allocation trap armed.
TEST_P(PeriodAdapterTable, EveryFrameOnceInOrderWithoutAllocating) {
    const AdapterCase& c = GetParam();
    const int outs = 2;
    CountingEngine engine{outs, c.inChannels};
    PeriodAdapter adapter;
    adapter.configure(c.inChannels, outs, &engine.fn);

    const int total = 3 * 4096 + 37;
    std::vector<std::vector<float>> out(outs, std::vector<float>(total + 4096));
    std::vector<std::vector<float>> in(c.inChannels, std::vector<float>(total + 4096));
    const long latency = adapter.latency();
    for (int ch = 0; ch < c.inChannels; ++ch) {
        for (int f = 0; f < total + 4096; ++f) in[ch][f] = static_cast<float>(f * 4 + ch);
    }

    AllocationTrap::reset();
    int done = 0;
    long periods = 0;
    std::thread audio([&] {
        std::vector<const float*> ip(PeriodAdapter::kMaxChannels);
        std::vector<float*> op(PeriodAdapter::kMaxChannels);
        AllocationTrap::armThisThread();
        for (size_t k = 0; done < total; ++k) {
            const int period = c.periods[k % c.periods.size()];
            for (int ch = 0; ch < c.inChannels; ++ch) ip[ch] = in[ch].data() + done;
            for (int ch = 0; ch < outs; ++ch) op[ch] = out[ch].data() + done;
            adapter.process(ip.data(), op.data(), period);
            done += period;
            ++periods;
        }
        AllocationTrap::disarmThisThread();
    });
    audio.join();
    EXPECT_EQ(AllocationTrap::count(), 0);

    long wrong = 0;
    for (int f = 0; f < done; ++f) {
        for (int ch = 0; ch < outs; ++ch) {
            const float want = f < latency ? 0.0f : static_cast<float>((f - latency) * 4 + ch);
            if (out[ch][f] != want && wrong++ < 5)
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << out[ch][f];
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(engine.inputMismatches, 0);
    EXPECT_LE(engine.calls, periods) << "a period asked the engine more than once";
    // Without input the engine renders only the ticks the host needed, at most one ahead.
    if (c.inChannels == 0) {
        EXPECT_EQ(engine.frame, (done + kTick - 1) / kTick * kTick);
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, PeriodAdapterTable,
                         ::testing::Values(AdapterCase{"p32", {32}, 0}, AdapterCase{"p64", {64}, 0},
                                           AdapterCase{"p100", {100}, 0}, AdapterCase{"p128", {128}, 0},
                                           AdapterCase{"p512", {512}, 0}, AdapterCase{"p1024", {1024}, 0},
                                           AdapterCase{"p4096", {4096}, 0},
                                           AdapterCase{"changing", {100, 1, 4096, 63, 65, 32}, 0},
                                           AdapterCase{"p32_input", {32}, 2},
                                           AdapterCase{"p100_input", {100}, 2},
                                           AdapterCase{"p4096_input", {4096}, 2},
                                           AdapterCase{"changing_input", {100, 1, 4096, 63, 65}, 2}),
                         caseName);

TEST(PeriodAdapter, WithoutRenderFunctionGivesSilence) {
    PeriodAdapter adapter;
    RenderFunction none;
    adapter.configure(0, 1, &none);
    std::vector<float> out(100, 1.0f);
    float* op[] = {out.data()};
    adapter.process(nullptr, op, 100);
    EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0.0f), 0.0f);
}

}  // namespace
