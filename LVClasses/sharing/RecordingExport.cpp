#include "LVClasses/sharing/RecordingExport.h"

#include <QTextDocument>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "LVClasses/sharing/LVAnalytics.h"
#include "LVClasses/sharing/SoundCloudShareSheet.h"
#include "platform/files/Files.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/media/AacExporter.h"
#include "platform/media/SoundFile.h"
#include "platform/share/qt/AudioClipboard.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"

namespace lv {

namespace fs = std::filesystem;

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

std::string format(const char* pattern, const std::string& a) {
    std::string s(pattern);
    const auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, a);
    return s;
}

// A status number's four bytes as characters, since audio status codes are often four-character
// codes that read as text ("fmt?"); bytes that are not printable show as '.'.
std::string fourCharacters(unsigned long status) {
    std::string s(4, '.');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((status >> (8 * (3 - i))) & 0xff);
        if (c >= 0x20 && c < 0x7f) s[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return s;
}

std::string fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

long long fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(size);
}

}  // namespace

RecordingExport::RecordingExport(std::function<QWidget*()> rootView, RunLoop& loop, Options options)
    : rootView_(std::move(rootView)), loop_(loop), options_(std::move(options)) {
    gate_->loop = &loop_;
    if (options_.documentsPath.empty()) options_.documentsPath = files::documentsPath();
    if (options_.resourcesPath.empty()) options_.resourcesPath = files::resourcesPath();
    if (options_.mailStagingPath.empty()) options_.mailStagingPath = options_.documentsPath + "/mail";
    soundCloudSettings_ = options_.soundCloud ? *options_.soundCloud : SoundCloudSettings{}.withEnvironment();
}

RecordingExport::~RecordingExport() {
    // The export and the mail go on their own threads without us (their completions never run after
    // this); our workers end before alive_ does, at once where they wait for the take or convert it,
    // and the tasks they posted then find nothing to run on.
    stopping_ = true;
    {
        std::lock_guard lock(gate_->mutex);
        gate_->loop = nullptr;
    }
    if (exporter_) exporter_->cancel();
    exporter_.reset();
    mail_.reset();
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    if (soundCloud_) delete soundCloud_.data();
}

// ---- helpers -------------------------------------------------------------------------------------------

std::string RecordingExport::recordingPath() const {
    return options_.documentsPath + "/recording.wav";
}
std::string RecordingExport::m4aPath() const {
    return options_.documentsPath + "/recording.m4a";
}
std::string RecordingExport::audioCopyPath() const {
    return options_.documentsPath + "/audiocopy.wav";
}

ui::Hud* RecordingExport::HUD() const {
    return hud_;
}
SoundCloudShareSheet* RecordingExport::soundCloudSheet() const {
    return soundCloud_;
}
ui::Alert* RecordingExport::alert() const {
    return alert_;
}
bool RecordingExport::sheetShown() const {
    return (hud_ && hud_->isShowing()) || (soundCloud_ && soundCloud_->isPresented()) ||
           (alert_ && alert_->isPresented());
}

void RecordingExport::log(const std::string& line) const {
    logInfo("recording", line);
}

void RecordingExport::removeFile(const std::string& path, const char* errorLine) const {
    std::error_code ec;
    if (!fs::remove(path, ec)) log(errorLine);
}

void RecordingExport::onMain(std::function<void()> task) {
    loop_.post([alive = std::weak_ptr<Alive>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

std::shared_ptr<void> RecordingExport::runningToken() {
    ++running_;
    // The token may end on a thread that outlives us (a mail client still starting), when the
    // loop may be gone too: it posts only through the gate, which the destructor closes.
    return std::shared_ptr<void>(
        nullptr, [gate = gate_, alive = std::weak_ptr<Alive>(alive_), running = &running_](void*) {
            std::lock_guard lock(gate->mutex);
            if (!gate->loop) return;
            gate->loop->post([alive, running] {
                if (alive.lock()) --*running;
            });
        });
}

void RecordingExport::startWorker(std::function<void()> work) {
    // Finished workers are joined here (at once: they have ended), so their threads do not pile up.
    std::erase_if(workers_, [](Worker& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
    });
    ++running_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, done, work = std::move(work)] {
                            work();
                            onMain([this] { --running_; });  // after everything the work posted
                            done->store(true);
                        }),
                        done});
}

QString RecordingExport::failedMessage() const {
    std::error_code ec;
    if (!fs::exists(recordingPath(), ec)) return loc("RecordingNoTake");
    // A take with no sound in it (Lunavel's own sound was off while it ran) cannot be tried again.
    SoundFormat format;
    if (readSoundFormat(recordingPath(), format) == 0 && format.frames == 0) return loc("RecordingEmptyTake");
    return loc("RecordingExportFailed");
}

void RecordingExport::showMessage(const QString& message, const QString& title) {
    QWidget* root = rootView_ ? rootView_() : nullptr;
    if (!root) return;
    auto* alert = new ui::Alert(root, title, message);
    alert->addButton(QStringLiteral("Close"));
    alert->setCancelButtonIndex(0);
    alert_ = alert;
    alert->present(true);
}

// ---- the exports --------------------------------------------------------------------------------------

void RecordingExport::exportTake(int choice) {
    const std::string take = recordingPath();
    log("filesizerec " + std::to_string(fileSize(take)));
    removeFile(m4aPath(), "Error");
    switch (choice) {
        case Email:
        case SoundCloud:
            exportAac(choice);
            break;
        case AudioCopy: {
            // The format test reads the header that the writer finishes last: wait for it off the main
            // thread, then test on the main thread.
            const bool exists = fs::exists(take);
            startWorker([this, take, exists] {
                if (exists)
                    waitForCompleteWav(take, options_.takeCloseWait, std::chrono::milliseconds(20),
                                       [this](std::chrono::milliseconds step) {
                                           if (!stopping_) std::this_thread::sleep_for(step);
                                       });
                onMain([this, take] { testFormat(take); });
            });
            break;
        }
        default:
            break;  // "Recording Delete": the take stays until the next one starts
    }
}

void RecordingExport::exportAac(int choice) {
    const std::string take = recordingPath();
    AacExporter::Options exportOptions;
    // A take that was never written fails at once instead of after the whole wait.
    if (fs::exists(take)) exportOptions.waitForCompleteSource = options_.takeCloseWait;
    if (exporter_) exporter_->cancel();
    // What a superseded export hands over is dropped: the overlay and the result are the new one's.
    const int generation = ++exportGeneration_;
    exporter_ = std::make_unique<AacExporter>(take, m4aPath(), exportOptions);
    showConversionAlert();
    exporter_->exportAsynchronously(
        [this, choice, generation, running = runningToken()](int status, const std::string& output) {
            // On the exporter's thread.
            char line[64];
            if (choice == Email)
                std::snprintf(line, sizeof line, "status: %li for ", static_cast<long>(status));
            else
                std::snprintf(line, sizeof line, "status: %i for ", status);
            log(line + fileUrl(output));
            const bool completed = status == AacExporter::completed;
            onMain([this, choice, completed, output, generation] {
                if (generation != exportGeneration_) return;
                dismissAlert();
                if (!completed) {
                    showMessage(failedMessage());
                    return;
                }
                if (choice == Email)
                    emailRecording(output);
                else
                    uploadRecording(output);
            });
        });
}

// ---- the audio clipboard -------------------------------------------------------------------------------

void RecordingExport::testFormat(const std::string& takePath) {
    SoundFormat format;
    std::string reason;
    const int status = readSoundFormat(takePath, format, &reason);
    if (status != 0) {
        char line[96];
        const auto s = static_cast<unsigned long>(status);
        std::snprintf(line, sizeof line, "AudioFileOpenURL failed! result %lu %4.4s", s,
                      fourCharacters(s).c_str());
        log(line);
        showMessage(failedMessage());
        return;
    }
    if (format.frames == 0) {
        log("The take holds no sound");
        showMessage(failedMessage());
        return;
    }
    if (format.sampleRate == 44100.0 && format.bitsPerChannel == 16) {
        AudioCopyRecording(takePath);
        return;
    }
    showConversionAlert();
    startWorker([this, takePath] { ConvertAudio(takePath); });
}

void RecordingExport::ConvertAudio(const std::string& takePath) {
    const std::string target = audioCopyPath();
    removeFile(target, "Error");
    const ConvertStatus status = convertToWav(takePath, target, &stopping_);
    if (status != ConvertStatus::ok) {
        std::error_code ec;
        if (fs::exists(target, ec)) fs::remove(target, ec);
        log("DoConvertFile failed! " + std::to_string(static_cast<long>(status)) + " (" + describe(status) +
            ")");
    }
    onMain([this, ok = status == ConvertStatus::ok, target] {
        if (ok)
            AudioCopyRecording(target);
        else
            showMessage(failedMessage());
        dismissAlert();
    });
}

void RecordingExport::AudioCopyRecording(const std::string& wavPath) {
    std::error_code ec;
    if (!fs::exists(wavPath, ec)) return;
    QWidget* root = rootView_ ? rootView_() : nullptr;
    if (!root) return;
    // The copy sheet: copying puts the WAV on the desktop clipboard for other audio programs.
    auto* sheet = new ui::Alert(root, QStringLiteral("AudioCopy"), loc("AudioCopyMessage"));
    const int copy = sheet->addButton(loc("Copy"));
    sheet->setCancelButtonIndex(sheet->addButton(loc("Cancel")));
    sheet->setOnClicked([this, copy, wavPath, alive = std::weak_ptr<Alive>(alive_)](int index) {
        if (index != copy || !alive.lock()) return;
        const AudioClipboardStatus status = copyWavToClipboard(wavPath);
        if (status == AudioClipboardStatus::copied) return;
        log("AudioCopy failed for " + wavPath + ": " + std::to_string(static_cast<int>(status)));
        // The copy sheet closes after this call; the message comes once it has.
        onMain([this] { showMessage(loc("AudioCopyFailed")); });
    });
    alert_ = sheet;
    sheet->present(true);
    if (options_.analytics) options_.analytics->trackEvent("Export AudioCopy");
}

// ---- the overlay ---------------------------------------------------------------------------------------

void RecordingExport::showConversionAlert() {
    QWidget* root = rootView_ ? rootView_() : nullptr;
    if (!root) return;
    if (!hud_) {
        auto* hud = new ui::Hud(root, loop_);
        hud->setLabelText(loc("Converting"));
        hud->setLabelFont(ui::screenFont("Gill Sans", 18));
        hud->setMinSize(QSize(135, 135));
        hud->setRemoveFromParentOnHide(true);
        hud_ = hud;
    }
    hud_->raise();
    hud_->showAnimated(true);
}

void RecordingExport::dismissAlert() {
    if (hud_) hud_->hideAnimated(true);
}

// ---- mail ----------------------------------------------------------------------------------------------

std::string RecordingExport::mailBody() const {
    const auto bytes = files::readFile(options_.resourcesPath + "/email.htm", 1 << 20);
    if (!bytes) return {};
    QTextDocument html;
    html.setHtml(QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()),
                                   static_cast<qsizetype>(bytes->size())));
    return html.toPlainText().trimmed().toStdString();
}

void RecordingExport::emailRecording(const std::string& m4aPath) {
    log("filesize " + std::to_string(fileSize(m4aPath)));
    MailMessage message;
    message.subject = localized("Lunavel Song");
    message.body = mailBody();
    message.attachmentPath = m4aPath;
    message.attachmentName = "lunavel.m4a";
    if (!mail_) mail_ = std::make_unique<DesktopMail>(options_.mailStagingPath);
    mail_->compose(message, [this, running = runningToken()](MailStatus status, const std::string& detail) {
        onMain([this, status, detail] { mailComposeController(status, detail); });
    });
    if (options_.analytics) options_.analytics->trackEvent("Export E-Mail");
}

void RecordingExport::mailComposeController(MailStatus status, const std::string& detail) {
    switch (status) {
        case MailStatus::started:
            // The mail client holds the message unsent, as a draft would be.
            log("Result: saved");
            // It has its own copy of the attachment now: the take has been handed over.
            removeFile(recordingPath(), "Error");
            removeFile(m4aPath(), "Error");
            return;
        case MailStatus::noMailClient:
            log("Result: failed");
            log(detail);
            showMessage(QStringLiteral("This device is not able to send mail"));
            return;
        case MailStatus::attachmentMissing:
        case MailStatus::failed:
            log("Result: failed");
            log(detail);
            showMessage(loc("MailFailed"));
            return;
    }
    log("Result: not sent");
}

// ---- SoundCloud ----------------------------------------------------------------------------------------

void RecordingExport::uploadRecording(const std::string& m4aPath) {
    QWidget* root = rootView_ ? rootView_() : nullptr;
    if (!root) return;
    if (soundCloud_) soundCloud_->close();
    auto* sheet = new SoundCloudShareSheet(root, m4aPath, soundCloudSettings_, loop_);
    sheet->setTitle(localized("Lunavel Song"));
    sheet->setPrivate(false);
    sheet->setToken(token_);
    sheet->setCompletion([this, sheet, alive = std::weak_ptr<Alive>(alive_)](const SoundCloudResult& result,
                                                                             const SoundCloudTrack& track) {
        if (!alive.lock()) return;
        token_ = sheet->token();
        if (result.error == SoundCloudError::cancelled) {
            log("Canceled!");
        } else if (!result.ok()) {
            log(format("Ooops, something went wrong: %@", result.message));
        } else {
            log(format("Uploaded track: %@", track.title + " " + track.permalinkUrl + " (" +
                                                 std::to_string(track.id) + ", " + track.sharing + ")"));
            // The service has the take now.
            removeFile(recordingPath(), "Error");
        }
    });
    soundCloud_ = sheet;
    if (options_.analytics) options_.analytics->trackEvent("Export SoundCloud");
    sheet->present(true);
}

}  // namespace lv
