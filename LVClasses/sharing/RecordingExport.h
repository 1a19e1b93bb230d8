#pragma once
// The exports of a finished take: by mail, to SoundCloud or to the audio clipboard. The menu bar's
// record sheet stops the take and hands the choice here.
//
// Files in the documents folder:
//   "recording.wav"  the take; removed once an export has been handed over (the mail client started
//                    with it, the upload finished), never before.
//   "recording.m4a"  the AAC export; removed before every export choice, and once the mail client has
//                    its own copy (DesktopMail removes that one once the client has read it).
//   "audiocopy.wav"  the take converted for the clipboard when it is not 16-bit 44100 Hz.
//
// Every export first waits, bounded and off the main thread, until the take's file is complete and
// closed (the engine's writer finishes it after "stop").
//
// Threads: main thread only, unless a method says otherwise. The AAC export's completion runs on the
// exporter's thread, the wait for the take and ConvertAudio on worker threads of this object; each
// hands over to the main thread with RunLoop::post, in order, and never waits for it. No locks.

#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/share/DesktopMail.h"
#include "platform/share/SoundCloud.h"

class QWidget;

namespace lv {

class AacExporter;
class LVAnalytics;
class SoundCloudShareSheet;
namespace ui {
class Alert;
class Hud;
}  // namespace ui

class RecordingExport {
public:
    // The record sheet's buttons, in its order.
    enum Choice : int { DeleteTake = 0, Email = 1, AudioCopy = 2, SoundCloud = 3, CancelSheet = 4 };

    struct Options {
        std::string documentsPath;  // default: files::documentsPath()
        std::string resourcesPath;  // where "email.htm" is; default: files::resourcesPath()
        LVAnalytics* analytics = nullptr;
        // How long an export waits for the engine's writer to close the take.
        std::chrono::milliseconds takeCloseWait{10000};
        // Default: SoundCloudSettings{}.withEnvironment().
        std::optional<SoundCloudSettings> soundCloud;
        // Where the mail client's copy of the attachment waits; default: <documents>/mail.
        std::string mailStagingPath;
    };

    // rootView gives the view the sheets, alerts and the overlay are shown in (null: none shown).
    RecordingExport(std::function<QWidget*()> rootView, RunLoop& loop, Options options);
    // Cancels a running export and waits for the workers; what they had posted is dropped.
    ~RecordingExport();
    RecordingExport(const RecordingExport&) = delete;
    RecordingExport& operator=(const RecordingExport&) = delete;

    // Exports the stopped take as the record sheet's choice says; "Recording Delete" keeps the take
    // until the next one starts.
    void exportTake(int choice);

    void emailRecording(const std::string& m4aPath);
    void uploadRecording(const std::string& m4aPath);
    // Presents the clipboard sheet for the WAV file at path, if it exists.
    void AudioCopyRecording(const std::string& wavPath);
    // Converts the take into "audiocopy.wav". Blocks: a worker thread (any thread but the audio thread).
    void ConvertAudio(const std::string& takePath);
    void showConversionAlert();
    // The mail client's answer: logs it; a started client has the take, whose files are then removed.
    void mailComposeController(MailStatus status, const std::string& detail);
    void dismissAlert();
    // An alert with a "Close" button over the root view.
    void showMessage(const QString& message, const QString& title = {});

    // Any thread.
    void log(const std::string& line) const;
    void removeFile(const std::string& path, const char* errorLine) const;

    const Options& options() const { return options_; }
    std::string recordingPath() const;  // "recording.wav"
    std::string m4aPath() const;        // "recording.m4a"
    std::string audioCopyPath() const;  // "audiocopy.wav"
    // Whether the conversion overlay, the SoundCloud sheet or an alert is up.
    bool sheetShown() const;
    // True while an export, a wait for the take, a conversion or a mail hand-over still runs. Any thread.
    bool busy() const { return running_.load() > 0; }
    // Whether SoundCloud is set up for this installation (a client to upload as).
    bool soundCloudUsable() const { return soundCloudSettings_.usable(); }
    // The SoundCloud sign-in kept for this run of the program (memory only).
    void setSoundCloudToken(SoundCloudToken token) { token_ = std::move(token); }

private:
    friend struct RecordingExportTestAccess;
    // The clipboard sheet, the mail alert or an error alert, whichever is open.
    ui::Alert* alert() const;
    ui::Hud* HUD() const;
    SoundCloudShareSheet* soundCloudSheet() const;

    void exportAac(int choice);
    void testFormat(const std::string& takePath);
    void startWorker(std::function<void()> work);
    // Counts a piece of work as running until the last copy of the returned token is dropped (with
    // the completion that holds it, whether or not the completion ran: a superseded export's never
    // does); the count goes down on the main thread, after everything the work posted. Main thread.
    std::shared_ptr<void> runningToken();
    // Runs task on the main thread later, unless this object is gone by then. Any thread.
    void onMain(std::function<void()> task);
    std::string mailBody() const;
    // An export that failed says why: there is no take, the take holds no sound, or it could not be
    // exported (and is kept).
    QString failedMessage() const;

    struct Alive {};
    std::function<QWidget*()> rootView_;
    RunLoop& loop_;
    Options options_;
    SoundCloudSettings soundCloudSettings_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    QPointer<ui::Hud> hud_;
    QPointer<ui::Alert> alert_;
    QPointer<SoundCloudShareSheet> soundCloud_;
    std::optional<SoundCloudToken> token_;

    std::atomic<int> running_{0};
    std::atomic<bool> stopping_{false};  // the workers' waits end at once: this object goes
    // Where a running token's end is posted; closed by the destructor (the loop may go after us).
    struct PostGate {
        std::mutex mutex;
        RunLoop* loop = nullptr;
    };
    std::shared_ptr<PostGate> gate_ = std::make_shared<PostGate>();
    std::unique_ptr<AacExporter> exporter_;
    int exportGeneration_ = 0;
    std::unique_ptr<DesktopMail> mail_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
};

}  // namespace lv
