#pragma once
// What the menu bar tests read of the bar's insides: the slot buttons and their labels, the record
// sheet, and the export's overlays.

#include <QLabel>
#include <QPushButton>

#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsRecording.h"
#include "LVClasses/sharing/RecordingExport.h"

namespace lv {

struct SettingsTestAccess {
    static QPushButton* menuLayoutButton(const Settings& s, int slot) { return s.menuLayoutButton(slot); }
    static QLabel* menuLayoutLabel(const Settings& s, int slot) { return s.menuLayoutLabel(slot); }
};

struct SettingsRecordingTestAccess {
    static ui::ActionSheet* recordSheet(const SettingsRecording& r) { return r.recordSheet(); }
};

struct RecordingExportTestAccess {
    static ui::Hud* HUD(const RecordingExport& e) { return e.HUD(); }
    static SoundCloudShareSheet* soundCloudSheet(const RecordingExport& e) { return e.soundCloudSheet(); }
    static ui::Alert* alert(const RecordingExport& e) { return e.alert(); }
};

}  // namespace lv
