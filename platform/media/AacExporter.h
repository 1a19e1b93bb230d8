#pragma once
// The AAC export: encodes a sound file (any that libsndfile reads) as AAC in an M4A container with
// FFmpeg's libavformat, libavcodec and libswresample, on a thread of its own.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lv {

class AacExporter {
public:
    // The export's status as the callers log and test it: only completed (3) is success.
    enum Status : int { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    // Called once on the exporter's own thread when the export has ended, with the final status and
    // the output path. On any status but completed no output file is left behind.
    using Completion = std::function<void(int status, const std::string& outputPath)>;

    struct Options {
        // For a WAV source that its writer may still be finishing: wait up to this long, on the export's
        // thread, until the file is complete and closed (wavIsComplete); the export fails if it never is.
        // 0: no wait (any sound file libsndfile reads).
        std::chrono::milliseconds waitForCompleteSource{0};
    };

    AacExporter(std::string sourcePath, std::string outputPath);
    AacExporter(std::string sourcePath, std::string outputPath, Options options);
    // Cancels an export still running without waiting for its thread: its completion never runs
    // after this returns, and its worker removes what it wrote before any later export starts
    // writing (every export's thread first waits for the exports started before it to end).
    ~AacExporter();
    AacExporter(const AacExporter&) = delete;
    AacExporter& operator=(const AacExporter&) = delete;

    // Starts the export on a new thread (BackgroundThreads: the program's end cancels it); completion
    // runs on that thread. Once per exporter.
    // Any thread but the audio thread.
    void exportAsynchronously(Completion completion);
    // Asks a running export to stop; it ends with status cancelled. Any thread.
    void cancel();

    // Any thread.
    int status() const { return state_->status.load(); }
    const std::string& outputPath() const { return outputPath_; }
    // A readable reason after a failed export. Takes the exporter's own small lock; any thread.
    std::string errorText() const;

    // The export itself, blocking on the calling thread (worker threads, benchmarks). Returns completed,
    // failed or cancelled (when *cancel becomes true); errorText receives the reason of a failure.
    static Status exportFile(const std::string& sourcePath, const std::string& outputPath,
                             const std::atomic<bool>* cancel = nullptr, std::string* errorText = nullptr);

private:
    // What the export's thread shares with the exporter; the thread keeps it alive.
    struct State {
        std::atomic<int> status{waiting};
        std::atomic<bool> cancel{false};
        std::mutex mutex;  // guards error and abandoned; held while the completion runs
        std::string error;
        bool abandoned = false;
    };
    std::string sourcePath_;
    std::string outputPath_;
    Options options_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool started_ = false;
};

}  // namespace lv
