#pragma once
// The menu bar's recording: the take's start and stop and the record sheet the settings button opens
// while a take runs. The sheet's export choices go to RecordingExport.
//
// The main patch records through its receiver "<dollar-zero>-writesf" into "recording.wav" in the
// documents folder; the old take is removed at the next take start. "stop" only asks the engine's
// file writer to finish.
//
// Threads: main thread only. Engine sends take the engine's one lock inside platform/pd.

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "LVClasses/play/menubar/SettingsHost.h"
#include "LVClasses/sharing/RecordingExport.h"
#include "platform/runloop/RunLoop.h"

class QWidget;

namespace lv {

class LVController;
class Settings;
namespace ui {
class ActionSheet;
}

class SettingsRecording final : public LVRecorder {
public:
    using Choice = RecordingExport::Choice;
    static constexpr Choice DeleteTake = RecordingExport::DeleteTake;
    static constexpr Choice Email = RecordingExport::Email;
    static constexpr Choice AudioCopy = RecordingExport::AudioCopy;
    static constexpr Choice SoundCloud = RecordingExport::SoundCloud;
    static constexpr Choice CancelSheet = RecordingExport::CancelSheet;

    // A take needs room: below this much free space in the documents folder the take does not start.
    static constexpr std::uint64_t kMinimumFreeBytes = std::uint64_t{32} * 1024 * 1024;

    struct Options : RecordingExport::Options {
        std::uint64_t minimumFreeBytes = kMinimumFreeBytes;
    };

    SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop = RunLoop::main());
    SettingsRecording(Settings& bar, LVController& controller, RunLoop& loop, Options options);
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
    bool sheetShown() const override;

    // The settings button shows "rec".
    void RecButton();
    void stopRecording();
    // The record sheet's choice (Choice): stops the take and exports it; anything above SoundCloud
    // keeps the take running.
    void actionSheet(int buttonIndex);

    std::string recorderReceiver() const;
    RecordingExport& exports() { return exports_; }

private:
    friend struct SettingsRecordingTestAccess;
    ui::ActionSheet* recordSheet() const;

    QWidget* rootView() const;
    void setButtonImage(const char* name);

    struct Alive {};
    Settings& bar_;
    LVController& controller_;
    std::uint64_t minimumFreeBytes_;
    RecordingExport exports_;
    QPointer<ui::ActionSheet> sheet_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

}  // namespace lv
