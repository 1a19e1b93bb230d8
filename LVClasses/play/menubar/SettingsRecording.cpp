/*
 * Runs a recording take and the sheet that ends it. startTake silences the voices, closes the
 * popover and clears the previous file. It then checks that the documents folder can be written
 * and has room, and that the engine has the recorder receiver. Only after that does it queue open
 * and start and mark the controller as recording. While a take runs, the record sheet offers its
 * choices, and any index from 0 to SoundCloud stops the take and hands the index to
 * RecordingExport. The settings button shows "rec" during a take and "settings" otherwise.
 */
#include "LVClasses/play/menubar/SettingsRecording.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QIcon>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/sharing/LVAnalytics.h"
#include "platform/localisation/Localisation.h"
#include "platform/pd/PdBase.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"

namespace lv {

namespace fs = std::filesystem;

namespace {

// Looks a key up in the localisation table and converts it for the Qt widgets.
QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

}  // namespace

// Delegates with default Options, so the minimum free space is kMinimumFreeBytes, 32 MiB.
SettingsRecording::SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop)
    : SettingsRecording(bar, controller, loop, Options{}) {}

SettingsRecording::SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop, Options options)
    : bar_(bar),
      controller_(controller),
      minimumFreeBytes_(options.minimumFreeBytes),
      exports_([this] { return rootView(); }, loop, std::move(options)) {
    // The take's names are resolved now, before anything plays: the first resolution of a name takes
    // the engine lock (platform/pd), which a take's start must not do while a note rings.
    if (PdBase::isInitialised()) {
        // Each call's result is discarded; the call is made only to resolve the name. The whole
        // step is skipped when the engine is not initialised yet.
        for (const std::string& name : {recorderReceiver(), std::string("open"), std::string("start"),
                                        std::string("stop"), std::string("print"), exports_.recordingPath()})
            PdBase::symbol(name);
    }
}

SettingsRecording::~SettingsRecording() = default;

ui::ActionSheet* SettingsRecording::recordSheet() const {
    return sheet_;
}

bool SettingsRecording::sheetShown() const {
    // The QPointer turns null once the sheet widget is deleted, so a deleted sheet counts as not
    // shown.
    return (sheet_ && sheet_->isShown()) || exports_.sheetShown();
}

std::string SettingsRecording::recorderReceiver() const {
    LVAppShell* shell = controller_.appShell();
    // Built from the main patch's dollar-zero value: 1003 gives "1003-writesf". Without an app
    // shell it gives "0-writesf".
    return std::to_string(shell ? shell->mainPatchDollarZero() : 0) + "-writesf";
}

QWidget* SettingsRecording::rootView() const {
    // Sheets and export overlays are parented to the bar view's parent. The result is null when
    // the bar has no view or that view has no parent.
    return bar_.view() ? bar_.view()->parentWidget() : nullptr;
}

void SettingsRecording::setButtonImage(const char* name) {
    // Does nothing when the bar has no settings button. The image name is also stored in the
    // button's "image" property.
    if (QPushButton* b = bar_.SettingsButton()) {
        b->setIcon(QIcon(ui::image(name)));
        b->setProperty("image", QString::fromLatin1(name));
    }
}

// ---- the take ------------------------------------------------------------------------------------------

void SettingsRecording::RecButton() {
    setButtonImage("rec");
}

void SettingsRecording::startTake() {
    controller_.playController().silence();
    bar_.PadlayoutDismiss();
    RecButton();
    const std::string path = exports_.recordingPath();
    // The previous take is removed first; otherwise the exclusive create below would fail on the
    // existing file.
    exports_.removeFile(path, "Error deleting file");

    // The engine's writer reports a file it cannot write only in its own log, long after the take
    // has seemingly started: find out here, before anything is sent.
    QString problem;
    std::error_code ec;
    // Errors from creating the folder are ignored here; a folder that is still missing shows up as
    // the probe failing.
    fs::create_directories(exports_.options().documentsPath, ec);
    // O_EXCL makes the open fail if the file exists, so success shows the path can be created
    // fresh. The probe file is then closed and unlinked.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (probe < 0) {
        exports_.log("Cannot record into " + path + ": " + std::strerror(errno));
        // "%@" in the localised text is replaced by the documents folder path.
        problem =
            loc("RecordingNotWritable")
                .replace(QStringLiteral("%@"), QString::fromStdString(exports_.options().documentsPath));
    } else {
        ::close(probe);
        ::unlink(path.c_str());
        struct statvfs space {};
        // Free space is available blocks times fragment size. For example, 4096 blocks of 4096
        // bytes is 16 MiB, under the 32 MiB default, so the take is refused. A failing statvfs is
        // not treated as a problem.
        if (::statvfs(exports_.options().documentsPath.c_str(), &space) == 0 &&
            std::uint64_t{space.f_bavail} * space.f_frsize < minimumFreeBytes_) {
            exports_.log("Cannot record into " + path + ": the disk is full");
            problem = loc("RecordingDiskFull");
        }
    }
    const std::string receiver = recorderReceiver();
    // The receiver check runs only when the file checks passed, so only the first problem found is
    // shown.
    if (problem.isEmpty() && !PdBase::hasReceiver(PdBase::receiver(receiver))) {
        exports_.log("Cannot record: no recorder " + receiver + " in the engine");
        problem = loc("RecordingUnavailable");
    }
    if (!problem.isEmpty()) {
        // On any problem the icon goes back from "rec" to "settings", and neither the engine nor
        // the recording flag is touched.
        setButtonImage("settings");
        exports_.showMessage(problem);
        return;
    }
    // Queued, as every message while sound plays: the audio thread never waits for the main thread.
    PdBase::queueMessage(receiver, "open", {path});
    // start follows open in the same queue, so the writer has been given its file before it is
    // told to start.
    PdBase::queueMessage(receiver, "start");
    // The recording flag is set only after both messages are queued.
    controller_.setRecording(true);
    // Analytics is optional in Options; with none set, the event is skipped.
    if (exports_.options().analytics) exports_.options().analytics->trackEvent("Recording Start");
}

void SettingsRecording::stopRecording() {
    const std::string receiver = recorderReceiver();
    exports_.log(receiver);
    // stop and print are queued with no check of the recording state, and the button goes back to
    // "settings" either way.
    PdBase::queueMessage(receiver, "stop");
    PdBase::queueMessage(receiver, "print");
    controller_.setRecording(false);
    setButtonImage("settings");
}

// ---- the record sheet ----------------------------------------------------------------------------------

void SettingsRecording::showRecordActionSheet(const QRect& anchor) {
    QWidget* root = rootView();
    // Without a root view there is nowhere to show the sheet, so the call does nothing.
    if (!root) return;
    // A second tap while the sheet is up does not open another sheet.
    if (sheet_ && sheet_->isShown()) return;
    auto* sheet = new ui::ActionSheet(root);
    // actionSheet receives the dismissed button's index and compares it with SoundCloud, so the
    // order in which buttons are added decides what each one does.
    sheet->setDestructiveButtonIndex(sheet->addButton(loc("Recording Delete")));
    sheet->addButton(loc("email"));
    sheet->addButton(QStringLiteral("AudioCopy"));
    const int soundCloud = sheet->addButton(QStringLiteral("SoundCloud"));
    // Without a client to upload as, the row says so before anything is converted or typed.
    if (!exports_.soundCloudUsable()) sheet->setButtonDisabled(soundCloud, loc("SoundCloudNotConfigured"));
    sheet->setCancelButtonIndex(sheet->addButton(loc("Cancel")));
    sheet->setTintColor(ui::rgba(0.1f, 0.8f, 0.7f, 1.0f));
    // The callback holds only a weak_ptr to alive_, so a sheet dismissed after this object is gone
    // calls nothing.
    sheet->setOnDismiss([this, alive = std::weak_ptr<Alive>(alive_)](int index) {
        if (alive.lock()) actionSheet(index);
    });
    // Kept in a QPointer, so the repeat check and sheetShown see null once the sheet is deleted.
    sheet_ = sheet;
    sheet->showFrom(anchor, true);
}

void SettingsRecording::actionSheet(int buttonIndex) {
    // Negative indices and any index above SoundCloud return early and leave the take running.
    if (buttonIndex > SoundCloud || buttonIndex < 0) return;  // the take goes on
    // The writer is asked to stop before the export gets the index.
    stopRecording();
    exports_.exportTake(buttonIndex);
}

}  // namespace lv
