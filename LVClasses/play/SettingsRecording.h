#pragma once
// The menu bar's recording: the take start, the record sheet the settings button opens while a take
// runs, and the exports of a finished take by mail, to SoundCloud or to the audio clipboard.
//
// The main patch records through its receiver "<dollar-zero>-writesf" into "recording.wav" in the
// documents folder. Files there:
//   "recording.wav"  the take; removed at the next take start and once an export has been handed over
//                    (the mail client started with it, the upload finished), never before.
//   "recording.m4a"  the AAC export; removed before every export choice of the record sheet.
//   "audiocopy.wav"  the take converted for the clipboard when it is not 16-bit 44100 Hz.
//
// "stop" only asks the engine's file writer to finish; every export first waits, bounded and off the
// main thread, until the take's file is complete and closed.
//
// Threads: main thread only, unless a method says otherwise. The AAC export's completion runs on the
// exporter's thread, the wait for the take and ConvertAudio on worker threads of this object; each
// hands over to the main thread with RunLoop::post, in order, and never waits for it. Engine sends take
// the engine's one lock inside platform/pd. No other locks.

#include <QPointer>
#include <QRect>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/play/SettingsHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/share/DesktopMail.h"
#include "platform/share/SoundCloud.h"

class QWidget;

namespace lv {

class AacExporter;
class LVAnalytics;
class LVController;
class Settings;
class SoundCloudShareSheet;
namespace ui {
class ActionSheet;
class Alert;
class Hud;
}  // namespace ui

class SettingsRecording final : public LVRecorder {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // The record sheet's buttons.
    enum Choice : int { DeleteTake = 0, Email = 1, AudioCopy = 2, SoundCloud = 3, CancelSheet = 4 };

    // A take needs room: below this much free space in the documents folder the take does not start.
    static constexpr std::uint64_t kMinimumFreeBytes = std::uint64_t{32} * 1024 * 1024;

    struct Options {
        std::string documentsPath;  // default: files::documentsPath()
        std::string resourcesPath;  // where "email.htm" is; default: files::resourcesPath()
        LVAnalytics* analytics = nullptr;
        LogSink log;  // default: standard error
        // How long an export waits for the engine's writer to close the take.
        std::chrono::milliseconds takeCloseWait{10000};
        std::uint64_t minimumFreeBytes = kMinimumFreeBytes;
        // Default: SoundCloudSettings{}.withEnvironment().
        std::optional<SoundCloudSettings> soundCloud;
        // Where the mail client's copy of the attachment waits; default: <documents>/mail.
        std::string mailStagingPath;
    };

    SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop = RunLoop::main());
    SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop, Options options);
    // Cancels a running export and waits for the workers; what they had posted is dropped.
    ~SettingsRecording() override;
    SettingsRecording(const SettingsRecording&) = delete;
    SettingsRecording& operator=(const SettingsRecording&) = delete;

    // ---- LVRecorder ---------------------------------------------------------------------------------
    // The record sheet, pointing at anchor (the settings button, in the root view's coordinates).
    void showRecordActionSheet(const QRect& anchor) override;
    // Silences the voices, closes the bar's popover, shows "rec", clears the old take and starts the
    // recorder. A documents folder that cannot be written or has no room: an alert says so, nothing
    // is sent to the engine and the bar stays as it was.
    void startTake() override;

    // ---- the menu bar's recording methods ----------------------------------------------------------
    // The settings button shows "rec".
    void RecButton();
    void emailRecording(const std::string& m4aPath);
    void uploadRecording(const std::string& m4aPath);
    // Presents the clipboard sheet for the WAV file at path, if it exists.
    void AudioCopyRecording(const std::string& wavPath);
    // Converts the take into "audiocopy.wav". Blocks: a worker thread (any thread but the audio thread).
    void ConvertAudio(const std::string& takePath);
    void showConversionAlert();
    // The mail client's answer: logs it; a started client has the take, which is then removed.
    void mailComposeController(MailStatus status, const std::string& detail);
    void dismissAlert();
    void stopRecording();
    // The record sheet's choice (Choice); anything above SoundCloud keeps the take running.
    void actionSheet(int buttonIndex);

    // ---- state (tests and the bar) -----------------------------------------------------------------
    std::string recordingPath() const;  // "recording.wav"
    std::string m4aPath() const;        // "recording.m4a"
    std::string audioCopyPath() const;  // "audiocopy.wav"
    std::string recorderReceiver() const;
    ui::ActionSheet* recordSheet() const;
    ui::Hud* HUD() const;
    SoundCloudShareSheet* soundCloudSheet() const;
    // The clipboard sheet, the mail alert or an error alert, whichever is open.
    ui::Alert* alert() const;
    // True while an export, a wait for the take, a conversion or a mail hand-over still runs.
    bool busy() const { return running_.load() > 0; }
    // The SoundCloud sign-in kept for this run of the program (memory only).
    void setSoundCloudToken(SoundCloudToken token) { token_ = std::move(token); }

private:
    QWidget* rootView() const;
    void setButtonImage(const char* name);
    void showMessage(const QString& message, const QString& title = {});
    void exportAac(int choice);
    void testFormat(const std::string& takePath);
    void startWorker(std::function<void()> work);
    // Runs task on the main thread later, unless this object is gone by then. Any thread.
    void onMain(std::function<void()> task);
    void log(const std::string& line) const;
    void removeFile(const std::string& path, const char* errorLine) const;
    std::string mailBody() const;

    struct Alive {};
    Settings& bar_;
    LVController& controller_;
    RunLoop& loop_;
    Options options_;
    SoundCloudSettings soundCloudSettings_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    QPointer<ui::ActionSheet> sheet_;
    QPointer<ui::Hud> hud_;
    QPointer<ui::Alert> alert_;
    QPointer<SoundCloudShareSheet> soundCloud_;
    std::optional<SoundCloudToken> token_;

    std::atomic<int> running_{0};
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
