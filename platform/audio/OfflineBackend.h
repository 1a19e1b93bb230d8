#pragma once
// Renders into memory: for tests (the caller pulls frames with render()) and for machines without a
// sound device (a thread of its own pulls one period at a time at the pace of real time, so that the
// engine runs, records and sends MIDI as it would with sound).

#include <atomic>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace lv {

class OfflineBackend final : public AudioBackend {
public:
    // paced: a thread renders in real time while started; otherwise only render() renders.
    OfflineBackend(AudioBackendHost& host, bool paced);
    ~OfflineBackend() override;

    const char* name() const override { return "offline"; }
    bool open(AudioFormat& format, std::string& error) override;
    bool start(std::string& error) override;
    void stop() override;
    void close() override;

    // Renders frames into out[c] (the format's output channels), with silent input. Any one thread
    // at a time (it plays the audio thread); not while the paced thread runs.
    void render(float* const* out, int frames) noexcept;

private:
    void run();
    AudioBackendHost& host_;
    const bool paced_;
    AudioFormat format_;
    std::vector<float> silence_;  // input frames (all zero) for one period
    std::vector<float> scratch_;  // output of the paced thread
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace lv
