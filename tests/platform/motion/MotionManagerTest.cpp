/*
 * Tests MotionManager against a fake sysfs tree of IIO devices that each test builds in its own
 * temporary folder, with timers on a ManualRunLoop whose clock moves only when a test advances it.
 * A test writes device files with put, constructs the manager on root_, then checks whether a
 * gyroscope is found, which device is chosen, and the scaled rates handed to the callback at each
 * interval.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/motion/MotionManager.h"
#include "tests/support/ManualRunLoop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lv;

namespace {

// A sysfs tree of IIO devices made in a temporary folder, laid out as the kernel lays it out.
class MotionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lv-iio-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so every test gets a fresh folder; root_
        // copies the path before tmpl goes out of scope.
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root_); }
    void put(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(root_) / rel;
        fs::create_directories(p.parent_path());
        // Each value ends in a newline as sysfs values do; put with empty text writes only the
        // newline, which the sampling test reads as unreadable.
        std::ofstream(p) << text << "\n";
    }
    std::string root_;
    ManualRunLoop loop_;
};

TEST_F(MotionManagerTest, NoGyroscopeMeansNotAvailableAndNoUpdates) {
    put("iio:device0/in_accel_z_raw", "100");  // an accelerometer only
    put("iio:device0/name", "accel");
    MotionManager m(loop_, root_);
    EXPECT_FALSE(m.isDeviceMotionAvailable());
    int samples = 0;
    m.startDeviceMotionUpdates([&](const RotationRate&) { ++samples; });
    EXPECT_FALSE(m.isDeviceMotionActive());
    EXPECT_EQ(loop_.scheduledCount(), 0u);
    // A root that does not exist gives no device either.
    EXPECT_FALSE(MotionManager(loop_, root_ + "/missing").isDeviceMotionAvailable());
}

TEST_F(MotionManagerTest, SamplesAreScaledAtTheIntervalUntilStopped) {
    put("iio:device0/in_accel_z_raw", "1");
    put("iio:device1/in_anglvel_x_raw", "10");
    put("iio:device1/in_anglvel_z_raw", "-2000");
    put("iio:device1/in_anglvel_scale", "0.001");
    put("iio:device1/in_anglvel_z_scale", "0.0055");  // an axis's own scale wins
    put("iio:device1/in_anglvel_z_offset", "-4");
    MotionManager m(loop_, root_);
    ASSERT_TRUE(m.isDeviceMotionAvailable());
    EXPECT_EQ(fs::path(m.devicePath()).filename(), "iio:device1");

    std::vector<RotationRate> got;
    m.setDeviceMotionUpdateInterval(1.0 / 30);
    m.startDeviceMotionUpdates([&](const RotationRate& r) { got.push_back(r); });
    loop_.advance(0.1s);  // three samples at 1/30 s
    ASSERT_EQ(got.size(), 3u);
    EXPECT_DOUBLE_EQ(got[0].x, 0.01);
    EXPECT_DOUBLE_EQ(got[0].y, 0.0);
    // x uses the shared scale, 10 * 0.001 = 0.01; y has no raw file and reads 0; z adds its offset
    // before its own scale, (-2000 + -4) * 0.0055.
    EXPECT_DOUBLE_EQ(got[0].z, -2004 * 0.0055);

    put("iio:device1/in_anglvel_z_raw", "4000");  // every sample reads the current value
    loop_.advance(1.0s / 30);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_DOUBLE_EQ(got[3].z, 3996 * 0.0055);

    put("iio:device1/in_anglvel_z_raw", "");  // an unreadable sample is skipped
    loop_.advance(1.0s / 30);
    EXPECT_EQ(got.size(), 4u);

    m.stopDeviceMotionUpdates();
    put("iio:device1/in_anglvel_z_raw", "1");
    loop_.advance(1s);
    EXPECT_EQ(got.size(), 4u);
    // Stopping also takes the repeating timer off the loop.
    EXPECT_EQ(loop_.scheduledCount(), 0u);
}

}  // namespace
