/*
 * Runs a recording take and the exports of its file, driving the engine's writer with PdBase
 * messages. startTake checks the documents folder before it opens and starts the writer. The
 * record sheet's choice reaches actionSheet, which stops the take: mail and SoundCloud go through
 * exportAac, AudioCopy through a worker that waits for the file, then testFormat and, for other
 * formats, ConvertAudio on another worker. Work off the main thread comes back through onMain,
 * which drops tasks once alive_ is gone, and running_ counts every outstanding piece for busy().
 * exportGeneration_ lets only the newest export's result reach the screen.
 */
#include "LVClasses/play/SettingsRecording.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/Settings.h"
#include "LVClasses/play/ShellServices.h"
#include "LVClasses/play/SoundCloudShareSheet.h"
#include "platform/files/Files.h"
#include "platform/localisation/Localisation.h"
#include "platform/media/AacExporter.h"
#include "platform/media/SoundFile.h"
#include "platform/pd/PdBase.h"
#include "platform/share/qt/AudioClipboard.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"

namespace lv {

namespace fs = std::filesystem;

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// Replaces only the first "%@"; a pattern without one comes back unchanged.
std::string format(const char* pattern, const std::string& a) {
    std::string s(pattern);
    const auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, a);
    return s;
}

// A status number's four bytes as characters, the way status codes of the original's audio
// services read ("fmt?"); bytes that are not printable show as '.'.
std::string fourCharacters(unsigned long status) {
    std::string s(4, '.');
    for (int i = 0; i < 4; ++i) {
        // Takes the low 32 bits from the most significant byte down: 0x41424344 gives "ABCD",
        // 0x00414243 gives ".ABC".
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
    // A missing or unreadable file reports 0, so the size log lines never fail.
    return ec ? 0 : static_cast<long long>(size);
}

}  // namespace

SettingsRecording::SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop)
    : SettingsRecording(bar, controller, loop, Options{}) {}

SettingsRecording::SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop, Options options)
    : bar_(bar), controller_(controller), loop_(loop), options_(std::move(options)) {
    // An empty path in the options means the default. mailStagingPath is derived after
    // documentsPath, so it follows an overridden documents folder.
    if (options_.documentsPath.empty()) options_.documentsPath = files::documentsPath();
    if (options_.resourcesPath.empty()) options_.resourcesPath = files::resourcesPath();
    if (options_.mailStagingPath.empty()) options_.mailStagingPath = options_.documentsPath + "/mail";
    soundCloudSettings_ = options_.soundCloud ? *options_.soundCloud : SoundCloudSettings{}.withEnvironment();
}

SettingsRecording::~SettingsRecording() {
    // Every thread ends before alive_ does; the tasks they posted then find nothing to run on.
    if (exporter_) exporter_->cancel();
    exporter_.reset();
    mail_.reset();
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    if (soundCloud_) delete soundCloud_.data();
}

// ---- helpers -------------------------------------------------------------------------------------------

std::string SettingsRecording::recordingPath() const {
    return options_.documentsPath + "/recording.wav";
}
std::string SettingsRecording::m4aPath() const {
    return options_.documentsPath + "/recording.m4a";
}
std::string SettingsRecording::audioCopyPath() const {
    return options_.documentsPath + "/audiocopy.wav";
}

ui::ActionSheet* SettingsRecording::recordSheet() const {
    return sheet_;
}
ui::Hud* SettingsRecording::HUD() const {
    return hud_;
}
SoundCloudShareSheet* SettingsRecording::soundCloudSheet() const {
    return soundCloud_;
}
ui::Alert* SettingsRecording::alert() const {
    return alert_;
}

std::string SettingsRecording::recorderReceiver() const {
    LVAppShell* shell = controller_.appShell();
    // The receiver carries the main patch's dollar-zero so the messages reach that patch's writer;
    // without a shell the prefix is 0.
    return std::to_string(shell ? shell->mainPatchDollarZero() : 0) + "-writesf";
}

QWidget* SettingsRecording::rootView() const {
    // Every method that presents something returns without showing it when this is null, that is
    // when the bar has no view or the view has no parent.
    return bar_.view() ? bar_.view()->parentWidget() : nullptr;
}

void SettingsRecording::log(const std::string& line) const {
    // The exporter's completion calls log on its own thread, so a custom sink is also called off
    // the main thread.
    if (options_.log)
        options_.log(line);
    else
        std::cerr << line << std::endl;
}

void SettingsRecording::removeFile(const std::string& path, const char* errorLine) const {
    std::error_code ec;
    // fs::remove also returns false for a file that is not there, so errorLine is logged for a
    // missing file too, as on the very first take.
    if (!fs::remove(path, ec)) log(errorLine);
}

void SettingsRecording::onMain(std::function<void()> task) {
    // Only a weak_ptr is captured; locking it when the task runs finds alive_ expired once this
    // object is destroyed, and the task is skipped.
    loop_.post([alive = std::weak_ptr<Alive>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void SettingsRecording::startWorker(std::function<void()> work) {
    // Finished workers are joined here (at once: they have ended), so their threads do not pile up.
    std::erase_if(workers_, [](Worker& w) {
        // done is set as the worker's last step, so joining a done worker returns at once;
        // unfinished workers stay in the list.
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
    });
    // Counted on the calling thread before the thread exists, so busy() is true at once. The
    // decrement is posted after everything work posted, and posts run in order, so busy() stays
    // true until those tasks have run.
    ++running_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, done, work = std::move(work)] {
                            work();
                            onMain([this] { --running_; });  // after everything the work posted
                            done->store(true);
                        }),
                        done});
}

void SettingsRecording::setButtonImage(const char* name) {
    if (QPushButton* b = bar_.SettingsButton()) {
        b->setIcon(QIcon(ui::image(name)));
        // The icon's name is also kept as the button's "image" property.
        b->setProperty("image", QString::fromLatin1(name));
    }
}

void SettingsRecording::showMessage(const QString& message, const QString& title) {
    QWidget* root = rootView();
    if (!root) return;
    auto* alert = new ui::Alert(root, title, message);
    alert->addButton(QStringLiteral("Close"));
    alert->setCancelButtonIndex(0);
    // alert_ is a QPointer, so it becomes null once the alert is deleted.
    alert_ = alert;
    alert->present(true);
}

// ---- the take ------------------------------------------------------------------------------------------

void SettingsRecording::RecButton() {
    setButtonImage("rec");
}

void SettingsRecording::startTake() {
    controller_.playController().silence();
    bar_.PadlayoutDismiss();
    RecButton();
    const std::string path = recordingPath();
    // The old take must be gone before the probe, because O_EXCL fails on an existing file.
    removeFile(path, "Error deleting file");

    // The engine's writer reports a file it cannot write only in its own log, long after the take
    // has seemingly started: find out here, before anything is sent.
    QString problem;
    std::error_code ec;
    fs::create_directories(options_.documentsPath, ec);
    // Creating the file exclusively shows that the folder can be written and the name is free; the
    // file is closed and unlinked at once so the engine's writer creates its own.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (probe < 0) {
        log("Cannot record into " + path + ": " + std::strerror(errno));
        problem = loc("RecordingNotWritable")
                      .replace(QStringLiteral("%@"), QString::fromStdString(options_.documentsPath));
    } else {
        ::close(probe);
        ::unlink(path.c_str());
        struct statvfs space {};
        // Free bytes are blocks available to unprivileged users times the fragment size: 8000 ×
        // 4096 = 32,768,000 bytes, which is below the default 33,554,432 and stops the take. When
        // statvfs itself fails, the space is not checked and the take goes on.
        if (::statvfs(options_.documentsPath.c_str(), &space) == 0 &&
            std::uint64_t{space.f_bavail} * space.f_frsize < options_.minimumFreeBytes) {
            log("Cannot record into " + path + ": the disk is full");
            problem = loc("RecordingDiskFull");
        }
    }
    const std::string receiver = recorderReceiver();
    // Nothing is sent when an earlier check failed; a send that fails means the engine has no such
    // receiver.
    if (problem.isEmpty() && !PdBase::sendMessage(receiver, "open", {path})) {
        log("Cannot record: no recorder " + receiver + " in the engine");
        problem = loc("RecordingUnavailable");
    }
    if (!problem.isEmpty()) {
        // RecButton already showed "rec", so a refused take puts the settings icon back.
        setButtonImage("settings");
        showMessage(problem);
        return;
    }
    // "start" only follows an "open" that reached the recorder.
    PdBase::sendMessage(receiver, "start");
    controller_.setRecording(true);
    if (options_.analytics) options_.analytics->trackEvent("Recording Start");
}

void SettingsRecording::stopRecording() {
    const std::string receiver = recorderReceiver();
    log(receiver);
    PdBase::sendMessage(receiver, "stop");
    PdBase::sendMessage(receiver, "print");
    // The controller's state and the icon change whether or not the sends reached the engine.
    controller_.setRecording(false);
    setButtonImage("settings");
}

// ---- the record sheet ----------------------------------------------------------------------------------

void SettingsRecording::showRecordActionSheet(const QRect& anchor) {
    QWidget* root = rootView();
    if (!root) return;
    // One record sheet at a time: opening it again while it is shown does nothing.
    if (sheet_ && sheet_->isShown()) return;
    auto* sheet = new ui::ActionSheet(root);
    // The order of addButton calls fixes the indices that Choice names: delete 0, email 1,
    // AudioCopy 2, SoundCloud 3, cancel 4.
    sheet->setDestructiveButtonIndex(sheet->addButton(loc("Recording Delete")));
    sheet->addButton(loc("email"));
    sheet->addButton(QStringLiteral("AudioCopy"));
    sheet->addButton(QStringLiteral("SoundCloud"));
    sheet->setCancelButtonIndex(sheet->addButton(loc("Cancel")));
    sheet->setTintColor(ui::rgba(0.1f, 0.8f, 0.7f, 1.0f));
    // The sheet can outlive this object, so its dismiss callback checks alive_ as onMain does.
    sheet->setOnDismiss([this, alive = std::weak_ptr<Alive>(alive_)](int index) {
        if (alive.lock()) actionSheet(index);
    });
    sheet_ = sheet;
    sheet->showFrom(anchor, true);
}

void SettingsRecording::actionSheet(int buttonIndex) {
    // Cancel (4) and negative indices return before stopRecording; indices 0 to 3, delete
    // included, all stop the take.
    if (buttonIndex > SoundCloud || buttonIndex < 0) return;  // the take goes on
    stopRecording();
    const std::string take = recordingPath();
    log("filesizerec " + std::to_string(fileSize(take)));
    // Clears the previous AAC export so that mail or upload never picks up an older file.
    removeFile(m4aPath(), "Error");
    switch (buttonIndex) {
        case Email:
        case SoundCloud:
            exportAac(buttonIndex);
            break;
        case AudioCopy: {
            // The format test reads the header that the writer finishes last: wait for it off the main
            // thread, then test on the main thread.
            const bool exists = fs::exists(take);
            startWorker([this, take, exists] {
                if (exists) waitForCompleteWav(take, options_.takeCloseWait);
                onMain([this, take] { testFormat(take); });
            });
            break;
        }
        default:
            break;  // "Recording Delete": the take stays until the next one starts
    }
}

void SettingsRecording::exportAac(int choice) {
    const std::string take = recordingPath();
    AacExporter::Options exportOptions;
    // A take that was never written fails at once instead of after the whole wait.
    if (fs::exists(take)) exportOptions.waitForCompleteSource = options_.takeCloseWait;
    // A superseded exporter may still call back; its task below still undoes its running_ count
    // but returns at the generation test.
    if (exporter_) exporter_->cancel();
    // What a superseded export hands over is dropped: the overlay and the result are the new one's.
    const int generation = ++exportGeneration_;
    exporter_ = std::make_unique<AacExporter>(take, m4aPath(), exportOptions);
    showConversionAlert();
    ++running_;
    exporter_->exportAsynchronously([this, choice, generation](int status, const std::string& output) {
        // On the exporter's thread.
        char line[64];
        if (choice == Email)
            std::snprintf(line, sizeof line, "status: %li for ", static_cast<long>(status));
        else
            std::snprintf(line, sizeof line, "status: %i for ", status);
        log(line + fileUrl(output));
        const bool completed = status == AacExporter::completed;
        onMain([this, choice, completed, output, generation] {
            --running_;
            // Only the current export hides the overlay and shows a result.
            if (generation != exportGeneration_) return;
            dismissAlert();
            if (!completed) {
                showMessage(loc("RecordingExportFailed"));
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

void SettingsRecording::testFormat(const std::string& takePath) {
    SoundFormat format;
    std::string reason;
    const int status = readSoundFormat(takePath, format, &reason);
    // Any nonzero status is a failure, logged both as a number and as four characters.
    if (status != 0) {
        char line[96];
        const auto s = static_cast<unsigned long>(status);
        std::snprintf(line, sizeof line, "AudioFileOpenURL failed! result %lu %4.4s", s,
                      fourCharacters(s).c_str());
        log(line);
        showMessage(loc("RecordingExportFailed"));
        return;
    }
    // Only exactly 44100 Hz with 16 bits goes straight to the clipboard sheet; 48000 Hz or a
    // 24-bit take is converted first.
    if (format.sampleRate == 44100.0 && format.bitsPerChannel == 16) {
        AudioCopyRecording(takePath);
        return;
    }
    showConversionAlert();
    // The overlay is shown before the worker starts; ConvertAudio's main-thread task hides it
    // again.
    startWorker([this, takePath] { ConvertAudio(takePath); });
}

void SettingsRecording::ConvertAudio(const std::string& takePath) {
    const std::string target = audioCopyPath();
    // The old conversion is removed first, and a failed one removes its partial output, so
    // AudioCopyRecording never finds a stale or half-written file.
    removeFile(target, "Error");
    const ConvertStatus status = convertToWav(takePath, target);
    if (status != ConvertStatus::ok) {
        std::error_code ec;
        if (fs::exists(target, ec)) fs::remove(target, ec);
        log("DoConvertFile failed! " + std::to_string(static_cast<long>(status)) + " (" + describe(status) +
            ")");
    }
    // The result crosses to the main thread by value; the clipboard sheet or error alert is
    // presented before the overlay hides.
    onMain([this, ok = status == ConvertStatus::ok, target] {
        if (ok)
            AudioCopyRecording(target);
        else
            showMessage(loc("RecordingExportFailed"));
        dismissAlert();
    });
}

void SettingsRecording::AudioCopyRecording(const std::string& wavPath) {
    std::error_code ec;
    // A missing file shows nothing at all, not even an error.
    if (!fs::exists(wavPath, ec)) return;
    QWidget* root = rootView();
    if (!root) return;
    // The copy sheet: copying puts the WAV on the desktop clipboard for other audio programs.
    auto* sheet = new ui::Alert(root, QStringLiteral("AudioCopy"), loc("AudioCopyMessage"));
    const int copy = sheet->addButton(loc("Copy"));
    sheet->setCancelButtonIndex(sheet->addButton(loc("Cancel")));
    // The Copy button's index is captured when it is added, and the click is ignored once this
    // object is gone.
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

void SettingsRecording::showConversionAlert() {
    QWidget* root = rootView();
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

void SettingsRecording::dismissAlert() {
    if (hud_) hud_->hideAnimated(true);
}

// ---- mail ----------------------------------------------------------------------------------------------

std::string SettingsRecording::mailBody() const {
    // The body comes from email.htm with a 1 MiB read limit; a missing file gives an empty body.
    const auto bytes = files::readFile(options_.resourcesPath + "/email.htm", 1 << 20);
    if (!bytes) return {};
    QTextDocument html;
    html.setHtml(QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()),
                                   static_cast<qsizetype>(bytes->size())));
    // The HTML is reduced to plain text and trimmed.
    return html.toPlainText().trimmed().toStdString();
}

void SettingsRecording::emailRecording(const std::string& m4aPath) {
    log("filesize " + std::to_string(fileSize(m4aPath)));
    MailMessage message;
    message.subject = localized("Lunavel Song");
    message.body = mailBody();
    message.attachmentPath = m4aPath;
    message.attachmentName = "lunavel.m4a";
    // The mail object is created once and reused for every later mail.
    if (!mail_) mail_ = std::make_unique<DesktopMail>(options_.mailStagingPath);
    // Counted until the mail client's answer has been handled on the main thread.
    ++running_;
    mail_->compose(message, [this](MailStatus status, const std::string& detail) {
        onMain([this, status, detail] {
            --running_;
            mailComposeController(status, detail);
        });
    });
    if (options_.analytics) options_.analytics->trackEvent("Export E-Mail");
}

void SettingsRecording::mailComposeController(MailStatus status, const std::string& detail) {
    // Only a started client removes the take; the failures keep it so it can be exported again. A
    // status outside these cases falls through to "not sent".
    switch (status) {
        case MailStatus::started:
            // The mail client holds the message unsent, as a draft would be.
            log("Result: saved");
            // It has its own copy of the attachment now: the take has been handed over.
            removeFile(recordingPath(), "Error");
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

void SettingsRecording::uploadRecording(const std::string& m4aPath) {
    QWidget* root = rootView();
    if (!root) return;
    // An open upload sheet is closed before a new one is made.
    if (soundCloud_) soundCloud_->close();
    auto* sheet = new SoundCloudShareSheet(root, m4aPath, soundCloudSettings_, loop_);
    sheet->setTitle(localized("Lunavel Song"));
    sheet->setPrivate(false);
    // The kept sign-in goes into the sheet and is read back from it on every result, so later
    // uploads can reuse it.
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
