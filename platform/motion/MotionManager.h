#pragma once
// Device motion from the Linux IIO gyroscope (sysfs): the rotation rate about the device's axes, in
// radians per second, sampled on the main run loop. Where no gyroscope exists, device motion is
// "not available" and starting updates does nothing.
//
// The gyroscope is the first IIO device (in name order) under the sysfs root that has
// in_anglvel_z_raw; a sample is (raw + offset) x scale per axis, with the axis's own
// in_anglvel_<axis>_scale / _offset where present, else the shared in_anglvel_scale / _offset
// (scale 1 and offset 0 where neither exists). Axes without a raw file read 0.
//
// Threads: main thread only. Samples are read synchronously in the run loop's timer (sysfs reads
// of a few bytes); a sample that cannot be read is skipped.

#include <array>
#include <functional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace lv {

struct RotationRate {
    double x = 0, y = 0, z = 0;  // radians per second
};

class MotionManager {
public:
    using Handler = std::function<void(const RotationRate&)>;

    // sysfsRoot: the folder holding the iio:deviceN folders; $LV_IIO_ROOT when set, else
    // /sys/bus/iio/devices.
    explicit MotionManager(RunLoop& loop = RunLoop::main(), std::string sysfsRoot = defaultRoot());
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    static std::string defaultRoot();

    bool isDeviceMotionAvailable() const { return !device_.empty(); }
    // The gyroscope's folder; empty when there is none.
    const std::string& devicePath() const { return device_; }

    double deviceMotionUpdateInterval() const { return interval_; }
    // Takes effect at the next start of updates. Values of 0 or below are ignored.
    void setDeviceMotionUpdateInterval(double seconds);

    // Samples the gyroscope every interval and hands each sample to handler, until stopped. A second
    // start replaces the handler and restarts the timer. Nothing happens without a gyroscope.
    void startDeviceMotionUpdates(Handler handler);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const { return timer_ != 0; }

    // Reads one sample now; false when there is no gyroscope or a file could not be read.
    bool readRotationRate(RotationRate& out) const;

private:
    struct Axis {
        int rawFd = -1;
        double scale = 1.0;
        double offset = 0.0;
    };
    void findDevice();
    void closeAxes();

    RunLoop& loop_;
    std::string root_;
    std::string device_;
    std::array<Axis, 3> axes_{};
    double interval_ = 0.1;
    Handler handler_;
    RunLoop::TimerId timer_ = 0;
};

}  // namespace lv
