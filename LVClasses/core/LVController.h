#pragma once
// The process-wide controller: the padlayout store (built-in XML layouts, custom layout files,
// layout identifiers, the custom file and slot list formats) and, beside it, the settings store.
//
// Threads: main thread, except where a method says otherwise. buildinPadlayouts,
// customPadlayouts and contentRect are read and written whole (each under the controller's
// small lock, held only while the pointer or rectangle is copied); the lists themselves are not
// guarded: a reload builds a new list and swaps it in, so a list once fetched never changes under
// its reader.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVPadlayout.h"
#include "platform/defaults/DefaultsValue.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

using PadlayoutList = std::vector<std::shared_ptr<LVPadlayout>>;

class LVAppShell;
class LVPlayController;
class UserDefaults;

class LVController {
public:
    // Settings in UserDefaults::standard(), scheduling on RunLoop::main(), each taken on first use.
    LVController();
    // Settings in defaults, scheduling on loop.
    LVController(UserDefaults& defaults, RunLoop& loop);
    ~LVController();
    LVController(const LVController&) = delete;
    LVController& operator=(const LVController&) = delete;

    // The one controller, made on first request (main thread).
    static LVController& sharedController();

    // The play controller (slots, voices, shaker mode), made with this controller.
    LVPlayController& playController() { return *playController_; }
    const LVPlayController& playController() const { return *playController_; }
    UserDefaults& defaults();
    RunLoop& runLoop();

    // The application shell (engine objects, MIDI engine, device class, idle timer), set by the app
    // before loadDefaults and handed on to the play controller. Null until then.
    void setAppShell(LVAppShell* shell);
    LVAppShell* appShell() const { return shell_; }

    // ---- Settings store -------------------------------------------------------------------------

    // Reads every setting, writes the first-start values and the one-time migrations, restores the
    // slot list into the play controller and re-applies the settings whose setters act.
    void loadDefaults();

    // Run-time values, never stored.
    bool Lunavel() const { return Lunavel_; }
    void setLunavel(bool b) { Lunavel_ = b; }
    // True when loadDefaults found a store that had never held a slot index (a first launch).
    bool firstStart() const { return firstStart_; }
    bool AudiobusMIDIOut() const { return AudiobusMIDIOut_; }
    void setAudiobusMIDIOut(bool b) { AudiobusMIDIOut_ = b; }
    bool Recording() const { return Recording_; }
    void setRecording(bool b) { Recording_ = b; }
    // The size of the sound-voice pool: 1 at creation, 8 after start-up.
    std::int64_t numberOfVoices() const { return numberOfVoices_; }
    void setNumberOfVoices(std::int64_t n) { numberOfVoices_ = n; }

    // Stored settings; each setter sets the field, acts where said, writes its key, synchronises.
    bool SizeDetectionOn() const { return SizeDetectionOn_; }
    void setSizeDetectionOn(bool b);
    // Sends a bang to the main patch's "<$0>-reverbon" or "<$0>-reverboff" ($0 is 0 while none is
    // open; nothing is sent before the engine runs).
    bool reverbState() const { return reverbState_; }
    void setReverbState(bool b);
    bool hideToolbarState() const { return hideToolbarState_; }
    void setHideToolbarState(bool b);
    // Keeps the desktop's screen saver away while on (through the app shell).
    bool DisableSleep() const { return DisableSleep_; }
    void setDisableSleep(bool b);
    // Hides or shows the note names on every surface (through the play controller).
    bool HideNotenames() const { return HideNotenames_; }
    void setHideNotenames(bool b);
    bool MIDIOut() const { return MIDIOut_; }
    void setMIDIOut(bool b);
    bool MIDIChannels() const { return MIDIChannels_; }
    bool MIDIPitchbend() const { return MIDIPitchbend_; }
    void setMIDIPitchbend(bool b);
    bool MIDIPoly() const { return MIDIPoly_; }
    bool MIDILegato() const { return MIDILegato_; }
    void setMIDILegato(bool b);
    // Sends 1 (on) or 0 (off) to the engine's global receiver "monomode".
    bool Monomode() const { return Monomode_; }
    void setMonomode(bool b);
    bool LunavelSoundWhenMIDIOn() const { return LunavelSoundWhenMIDIOn_; }
    void setLunavelSoundWhenMIDIOn(bool b);
    bool EnableNetworkMIDI() const { return EnableNetworkMIDI_; }
    void setEnableNetworkMIDI(bool b);
    bool SnapIn() const { return SnapIn_; }
    void setSnapIn(bool b);
    float SizeScaleFactor() const { return SizeScaleFactor_; }
    void setSizeScaleFactor(float f);
    float BendingFactor() const { return BendingFactor_; }
    void setBendingFactor(float f);
    // Sends the level to the main patch's "<$0>-reverbwet".
    float reverbWet() const { return reverbWet_; }
    void setReverbWet(float f);
    // 0 no pressure, 1 polyphonic key pressure, 2 channel pressure.
    std::int64_t MIDIPressure() const { return MIDIPressure_; }
    void setMIDIPressure(std::int64_t p);
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> name);
    std::int64_t DefaultFavoriteButton() const { return DefaultFavoriteButton_; }
    // The MIDI channel (1 to 16) of each voice number, under the keys "0" to "7".
    const DefaultsDictionary& touchToChannelMapping() const { return touchToChannelMapping_; }
    // Stores channel for touch number touch and writes the whole mapping.
    void setMidiChannel(std::int64_t channel, std::int64_t touch);

    // ---- Slots (with the play controller) -------------------------------------------------------

    // Appends one slot per built-in layout name (with its transposition; a missing one counts as 0)
    // to the play controller's slot list and writes the slot list archive under "LoadedPadlayouts"
    // (the caller synchronises).
    void updatePadlayouts(const std::vector<std::string>& names,
                          const std::vector<std::int32_t>& transpositions);
    // A downloaded layout, its objectID already the identifier of the record it came from: made not
    // editable and custom, without a vote of this installation (userRating 0), stored as a custom
    // file, put into the current slot. A download never takes the place of one of the player's own
    // layouts (isOwnPadlayout): then nothing is stored or played and it returns false (logged).
    bool downloadPadlayoutWithLayout(const std::shared_ptr<LVPadlayout>& layout);
    // Puts a layout into the current slot without storing it.
    void changeToPadlayout(const std::shared_ptr<LVPadlayout>& layout);
    // A slot list archive as decodeSlotList reads it, without exceptions: none (with the reason in
    // why) when it cannot be read or a slot holds no layout.
    static std::optional<PadlayoutList> readSlotList(const Bytes& bytes, std::string& why);
    // The layout in the slot in play (null when there is none) and its editable flag.
    std::shared_ptr<LVPadlayout> currentPadlayout() const;
    bool currentPadlayoutEditable() const;

    // ---- Padlayout store ------------------------------------------------------------------------

    // Built-in layouts in the order the resource folder is enumerated; null until first loaded.
    // Any thread.
    std::shared_ptr<PadlayoutList> buildinPadlayouts() const;
    void setBuildinPadlayouts(std::shared_ptr<PadlayoutList> list);
    // Custom layouts in the order the custom folder is enumerated; null until first loaded.
    // Any thread.
    std::shared_ptr<PadlayoutList> customPadlayouts() const;
    void setCustomPadlayouts(std::shared_ptr<PadlayoutList> list);

    // The landscape play area in points ((0, 0, 1024, 768) until the root screen sets it); the
    // built-in layouts are scaled to its size. Any thread.
    Rect contentRect() const;
    void setContentRect(Rect rect);

    // The custom folder (documents folder + "/CustomPadlayouts"), created with its parents when
    // missing. Any thread.
    static std::string getCustomLayoutsPath();
    // A new identifier: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12. Any thread.
    static std::string createUUID();
    // The custom file's path for an identifier, or none when the identifier cannot be a file name
    // inside the custom folder (empty, ".", "..", a leading dot, a slash, a NUL byte, longer than
    // 255 bytes). Any thread.
    static std::optional<std::string> customFilePath(const std::optional<std::string>& objectID);

    // Writes the layout's custom file (atomically), replacing one of the same identifier, except
    // that a layout that is not editable (a download) never replaces one of the player's own
    // (isOwnPadlayout): that file is kept. Returns whether the file was written; failures are logged.
    // Main thread or a worker.
    bool storePadlayout(const LVPadlayout& layout);
    // Whether the identifier is that of one of the player's own layouts: its custom file holds a
    // layout made or edited here (an editable one), or a write key is kept for it (the player shared
    // it from here, see LVShareKeys.h). Any thread.
    static bool isOwnPadlayout(const std::string& objectID);
    // Removes the custom file of an identifier. The identifier may come from any file or record,
    // so it is turned into a path by customFilePath only, and only a file (or link) directly inside
    // the custom folder is removed, never a folder. Returns whether one was removed; a failure is
    // logged. Main thread or a worker.
    bool removeCustomPadlayout(const std::optional<std::string>& objectID);
    // Removes the file a layout of customPadlayouts was read from (its customFile, when that still
    // lies inside the custom folder), else the custom file of its identifier, as above.
    bool removeCustomPadlayout(const LVPadlayout& layout);
    // Rebuilds customPadlayouts from the custom folder: the new list is built first and then
    // swapped in. Entries that are not custom padlayout files are skipped with one log line each.
    // Each layout remembers its entry (customFile). A file directly in the folder is its layout's
    // custom file whatever identifier it holds: one named otherwise (copied or renamed by hand) is
    // read with its file name as identifier, so that saving and deleting it reach that file and
    // never another one holding the same identifier. Main thread or a worker.
    void loadCustomPadlayouts();

    // A new layout read from the built-in XML file "padlayouts/<name>.xml" of the resource folder
    // (name may hold a subfolder path), its pads scaled to contentRect and transposed by
    // transposition. A missing, unreadable or malformed file gives a layout with only filename,
    // transposition and editable NO set; so does a name that would lead outside the folder.
    // Main thread or a worker.
    std::shared_ptr<LVPadlayout> LoadPadlayout(const std::string& name, std::int32_t transposition) const;
    // The reader behind LoadPadlayout: a layout from the bytes of a padlayout XML file, named name,
    // its pads scaled to surface and transposed. Anything that is not such a file gives the layout
    // without pads; values beyond a pad's meaning are clamped (LVPad's bounds). Any thread.
    static std::shared_ptr<LVPadlayout> readPadlayoutXml(const Bytes& bytes, const std::string& name,
                                                         std::int32_t transposition, Size surface);
    // Fills buildinPadlayouts once per run from every ".xml" file below the resource folder
    // "padlayouts", in the order the folder is enumerated. Main thread or a worker; a second
    // caller waits for the first.
    void loadBuildInPadlayouts();

    // ---- File formats ---------------------------------------------------------------------------

    // The custom padlayout file: a keyed archive whose root is data holding the padlayout archive.
    static Bytes encodeCustomFile(const LVPadlayout& layout);
    // Throws ArchiveError (as unarchive does, and when memory runs out while decoding). isCustom is
    // not set here.
    static std::shared_ptr<LVPadlayout> decodeCustomFile(const Bytes& bytes);
    // The slot list archive: a keyed archive whose root is the array of the slots' layouts.
    static Bytes encodeSlotList(const PadlayoutList& layouts);
    // Far more slots than the menus offer; a slot list with more is refused.
    static constexpr std::size_t kMaxSlots = 256;
    // Throws ArchiveError, also for a list beyond the decoding bounds (objects, bytes, kMaxSlots,
    // LVPadlayout::kMaxPads) and when memory runs out while decoding.
    static PadlayoutList decodeSlotList(const Bytes& bytes);

private:
    void log(const std::string& line) const;
    void write(const char* key, DefaultsValue value);
    // The stored settings that are one plain value each, as a table (in LVControllerSettings.cpp):
    // key, field, range, default, what a change sends.
    struct Setting;
    static const std::vector<Setting>& settings();
    DefaultsValue defaultOf(const Setting& s) const;
    // The stored value as the setting's field type reads it.
    DefaultsValue stored(const Setting& s) const;
    void assign(const Setting& s, const DefaultsValue& v);
    // Sets the field, sends what the setting sends, writes the key and synchronises.
    void change(const Setting& s, DefaultsValue v);
    template <typename T>
    void change(T LVController::*field, T value);
    // Replaces a stored number that is not finite, not a number or outside the setting's range (0
    // aside) by its default, with one log line.
    void repairStoredNumber(const Setting& s);
    void sendToMainPatch(const char* receiver, std::optional<float> value);

    UserDefaults* defaults_ = nullptr;
    RunLoop* loop_ = nullptr;
    LVAppShell* shell_ = nullptr;
    std::unique_ptr<LVPlayController> playController_;

    bool Lunavel_ = false;
    bool firstStart_ = false;
    bool AudiobusMIDIOut_ = false;
    bool Recording_ = false;
    bool SizeDetectionOn_ = false;
    bool reverbState_ = false;
    bool hideToolbarState_ = false;
    bool DisableSleep_ = false;
    bool HideNotenames_ = false;
    bool MIDIOut_ = false;
    bool MIDIChannels_ = false;
    bool MIDIPitchbend_ = false;
    bool MIDIPoly_ = false;
    bool MIDILegato_ = false;
    bool Monomode_ = false;
    bool LunavelSoundWhenMIDIOn_ = false;
    bool EnableNetworkMIDI_ = false;
    bool SnapIn_ = false;
    float SizeScaleFactor_ = 0;
    float BendingFactor_ = 0;
    float reverbWet_ = 0;
    std::int64_t numberOfVoices_ = 1;
    std::int64_t MIDIPressure_ = 0;
    std::int64_t DefaultFavoriteButton_ = 0;
    DefaultsDictionary touchToChannelMapping_;
    std::optional<std::string> userName_;

    std::mutex buildinLoad_;    // serialises loadBuildInPadlayouts (held across the folder walk)
    mutable std::mutex mutex_;  // guards the two list pointers and contentRect_
    std::shared_ptr<PadlayoutList> buildin_;
    std::shared_ptr<PadlayoutList> custom_;
    Rect contentRect_{{0, 0}, {1024, 768}};
};

}  // namespace lv
