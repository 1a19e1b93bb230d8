/*
 * Finds a gyroscope under the sysfs root once, at construction, and turns its raw readings into
 * rotation rates. findDevice keeps an open descriptor for each axis's raw file, along with that
 * axis's scale and offset, and sets device_ only if the z axis opened; an empty device_ blocks
 * both reading and starting updates. Updates are a repeating run-loop timer that reads one sample
 * per tick and passes it to the handler. The destructor cancels that timer before closing the
 * descriptors, so no tick reads a closed one.
 */
#include "platform/motion/MotionManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace lv {

namespace {

namespace fs = std::filesystem;

// Parses the text of a sysfs attribute ("123\n", "0.001065264\n"); false when it holds no number.
bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    double d = std::strtod(text, &end);
    // strtod leaves end at text when nothing converts, so "abc" gives false and "123\n" gives 123.
    if (end == text) return false;
    out = d;
    return true;
}

bool readNumberFile(const fs::path& p, double& out) {
    std::ifstream in(p);
    std::string text;
    if (!in || !std::getline(in, text)) return false;
    return parseNumber(text.c_str(), out);
}

bool preadNumber(int fd, double& out) {
    char buf[64];
    // Reading at offset 0 fetches the attribute afresh without reopening or seeking, and one byte
    // is kept back for the terminator.
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    buf[n] = '\0';
    return parseNumber(buf, out);
}

}  // namespace

MotionManager::MotionManager(RunLoop& loop, std::string sysfsRoot)
    : loop_(loop), root_(std::move(sysfsRoot)) {
    findDevice();
}

MotionManager::~MotionManager() {
    stopDeviceMotionUpdates();
    closeAxes();
}

std::string MotionManager::defaultRoot() {
    if (const char* root = std::getenv("LV_IIO_ROOT"); root && *root) return root;
    return "/sys/bus/iio/devices";
}

void MotionManager::findDevice() {
    std::error_code ec;
    std::vector<fs::path> candidates;
    // The error_code overloads make a missing root yield no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(root_, ec)) {
        if (fs::exists(entry.path() / "in_anglvel_z_raw", ec)) candidates.push_back(entry.path());
    }
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end());
    const fs::path dev = candidates.front();

    double sharedScale = 1.0, sharedOffset = 0.0;
    // readNumberFile leaves out untouched on failure, so missing files keep scale 1 and offset 0.
    readNumberFile(dev / "in_anglvel_scale", sharedScale);
    readNumberFile(dev / "in_anglvel_offset", sharedOffset);
    const char* names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        const std::string prefix = std::string("in_anglvel_") + names[i];
        Axis& a = axes_[static_cast<std::size_t>(i)];
        a.scale = sharedScale;
        a.offset = sharedOffset;
        readNumberFile(dev / (prefix + "_scale"), a.scale);
        readNumberFile(dev / (prefix + "_offset"), a.offset);
        a.rawFd = ::open((dev / (prefix + "_raw")).c_str(), O_RDONLY | O_CLOEXEC);
    }
    // An x or y axis that fails to open reads 0, but without z the whole device is unavailable.
    if (axes_[2].rawFd < 0) {  // the z axis is what shaking needs
        closeAxes();
        return;
    }
    device_ = dev.string();
}

void MotionManager::closeAxes() {
    for (Axis& a : axes_) {
        if (a.rawFd >= 0) ::close(a.rawFd);
        a.rawFd = -1;
    }
}

void MotionManager::setDeviceMotionUpdateInterval(double seconds) {
    // interval_ is read only at start, so a running timer keeps its old period.
    if (seconds > 0) interval_ = seconds;
}

bool MotionManager::readRotationRate(RotationRate& out) const {
    if (device_.empty()) return false;
    double v[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const Axis& a = axes_[i];
        if (a.rawFd < 0) continue;
        double raw = 0;
        // One failed axis read discards the whole sample.
        if (!preadNumber(a.rawFd, raw)) return false;
        // For example, raw 100, offset 0 and scale 0.001065264 give 0.1065 rad/s.
        v[i] = (raw + a.offset) * a.scale;
    }
    out = {v[0], v[1], v[2]};
    return true;
}

void MotionManager::startDeviceMotionUpdates(Handler handler) {
    if (!isDeviceMotionAvailable()) return;
    // Cancelling first ensures that two timers never call the handler.
    stopDeviceMotionUpdates();
    handler_ = std::move(handler);
    timer_ = loop_.repeat(RunLoop::Seconds(interval_), [this] {
        RotationRate r;
        if (handler_ && readRotationRate(r)) handler_(r);
    });
}

void MotionManager::stopDeviceMotionUpdates() {
    // A timer_ of 0 means no timer is running.
    if (timer_ != 0) loop_.cancel(timer_);
    timer_ = 0;
    handler_ = nullptr;
}

}  // namespace lv
