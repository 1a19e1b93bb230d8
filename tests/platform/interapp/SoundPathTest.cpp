// The inter-app audio path for real: the engine playing main.pd and voice.pd through the JACK
// backend, heard by another program connected to "Lunavel Output".

#include <gtest/gtest.h>

#include "tests/platform/interapp/SoundRig.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/JackFixture.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::test::AllocationTrap;
using lv::test::pumpUntil;

namespace {

// JackTest's SetUp runs before the ManualRunLoop becomes main, which the sound rig needs, and
// TearDown clears it before the JACK fixture goes.
class SoundPath : public lv::test::JackTest {
protected:
    void SetUp() override {
        lv::test::JackTest::SetUp();
        lv::RunLoop::setMain(&loop);
    }
    void TearDown() override {
        lv::RunLoop::setMain(nullptr);
        lv::test::JackTest::TearDown();
    }
    lv::ManualRunLoop loop;
};

TEST_F(SoundPath, AStrikeIsHeardAtTheOutputPortAndTheAudioThreadNeverAllocates) {
    lv::test::SoundRig rig([](int ticks, const float* in, float* out) {
        // The trap is armed the first time render runs on a thread, so only the audio thread's
        // allocations are counted.
        if (!AllocationTrap::armedHere()) AllocationTrap::armThisThread();
        lv::PdBase::processFloat(ticks, in, out);
    });
    ASSERT_TRUE(rig.ok()) << (rig.log.lines().empty() ? "" : rig.log.lines().back());
    lv::test::Listener listener;
    ASSERT_TRUE(listener.ok());
    // Retried while pumping until both connections to the rig's output ports succeed.
    ASSERT_TRUE(pumpUntil(loop, [&] { return listener.listenTo(rig.clientName(), "Lunavel Output"); }));
    rig.reverb(false);

    // Counting starts here, after set-up and connection, so only allocations while playing count.
    AllocationTrap::reset();
    ASSERT_TRUE(pumpUntil(loop, [&] { return listener.silentCycles() >= 4; })) << "sound before any strike";
    // Armed at the current JACK frame after four silent cycles, so the loudest sample since then
    // must be exactly zero.
    listener.arm(listener.now());
    EXPECT_EQ(listener.loudestSinceArm(), 0.0f);

    rig.strike(0, 60);
    ASSERT_TRUE(pumpUntil(loop, [&] { return listener.loudestSinceArm() > 0.05f; }))
        << "the strike never reached the other program (loudest " << listener.loudestSinceArm() << ")";
    rig.release(0, 60);
    ASSERT_TRUE(pumpUntil(loop, [&] { return listener.silentCycles() >= 4; }))
        << "the released voice did not fall silent";
    // Read after the strike and release, so it covers the whole note.
    EXPECT_EQ(AllocationTrap::count(), 0) << "the audio thread allocated while playing";
}

}  // namespace
