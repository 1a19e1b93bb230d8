#pragma once
// Helpers for tests that run the real engine offline. The engine starts once per process; every helper
// here may be called again and only does what is still missing.

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pd/PdBase.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::test {

inline std::string sourceDir() {
    const char* dir = std::getenv("LV_SOURCE_DIR");
    return dir ? dir : LV_SOURCE_DIR_DEFAULT;
}

inline std::string fixtureDir() {
    return sourceDir() + "/tests/fixtures/pd";
}

// Engine running, audio open with no inputs and two outputs at sampleRate, DSP on.
inline void startEngine(int sampleRate = 44100) {
    PdBase::initialise();
    PdBase::openAudio(0, 2, sampleRate);
    PdBase::computeAudio(true);
}

// Renders ticks engine blocks into an interleaved stereo buffer.
inline std::vector<float> renderStereo(int ticks) {
    std::vector<float> out(static_cast<std::size_t>(ticks * PdBase::blockSize() * 2));
    PdBase::processFloat(ticks, nullptr, out.data());
    return out;
}

// Collects the engine's print lines as the main thread would get them; the clock moves by hand.
class PrintCapture {
public:
    PrintCapture() {
        RunLoop::setMain(&loop);
        PdBase::setPrintHandler([this](const std::string& line) { lines.push_back(line); });
        PdBase::drainPrint();  // what was printed before this capture is not ours
        lines.clear();
    }
    ~PrintCapture() {
        PdBase::setPrintHandler(nullptr);
        RunLoop::setMain(nullptr);
    }
    // Lets one drain interval pass and returns what arrived since the last call.
    std::vector<std::string> take() {
        loop.advance(RunLoop::Seconds(0.02));
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    ManualRunLoop loop;
    std::vector<std::string> lines;
};

}  // namespace lv::test
