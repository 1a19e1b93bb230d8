// The settings half of LVController: the user-defaults keys, their load, first-start values and
// migrations, and the setters (each writes its key and synchronises at once).

#include <cmath>
#include <cstdio>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pd/PdBase.h"

namespace lv {

namespace {

// The slots a first start fills (slot 0 is kept but not offered; the menu bar offers 1 to 4).
const std::vector<std::string> kDefaultSlots = {"none", "five", "symm", "hm", "hangdrum"};

// Where an unreadable stored slot list is kept, so that nothing the player had is thrown away.
constexpr const char* kUnreadableSlotsKey = "LoadedPadlayoutsUnreadable";

// What a stored value is, for a log line: its number, or its kind (never outside text itself).
std::string describe(const DefaultsValue& v) {
    char buf[64];
    switch (v.type()) {
        case DefaultsValue::Type::Integer:
            return std::to_string(*v.ifInteger());
        case DefaultsValue::Type::Real:
            std::snprintf(buf, sizeof buf, "%g", *v.ifReal());
            return buf;
        case DefaultsValue::Type::Bool:
            return "a bool";
        case DefaultsValue::Type::String:
            return "text";
        case DefaultsValue::Type::Data:
            return "data";
        case DefaultsValue::Type::Dictionary:
            return "a dictionary";
        case DefaultsValue::Type::Array:
            return "an array";
    }
    return "?";
}

}  // namespace

void LVController::repairStoredNumber(const char* key, double min, double max, DefaultsValue fallback) {
    const DefaultsValue* v = defaults().objectForKey(key);
    if (!v) return;  // absent: the load's own default applies
    // Our setters store integers and reals only. Zero is how the load knows a factor was never
    // set, so it is left for the load to replace.
    const double* real = v->ifReal();
    const std::int64_t* integer = v->ifInteger();
    const double x = real ? *real : integer ? static_cast<double>(*integer) : std::nan("");
    // 32-bit settings are read as floats: a double beyond the float range would become infinite.
    if (std::isfinite(x) && std::isfinite(static_cast<float>(x)) && (x == 0 || (x >= min && x <= max)))
        return;
    log("setting \"" + std::string(key) + "\" holds an unusable value (" + describe(*v) + "); using " +
        describe(fallback));
    defaults().setObject(key, std::move(fallback));
}

void LVController::write(const char* key, DefaultsValue value) {
    defaults().setObject(key, std::move(value));
    defaults().synchronize();
}

// Engine messages before the engine runs (the settings load at start-up) reach no receiver, like
// messages to a patch that is not open.
void LVController::sendToMainPatch(const char* receiver, std::optional<float> value) {
    if (!PdBase::isInitialised()) return;
    const std::string name = std::to_string(shell_ ? shell_->mainPatchDollarZero() : 0) + "-" + receiver;
    if (value)
        PdBase::queueFloat(name, *value);
    else
        PdBase::queueBang(name);
}

// ---- setters ----------------------------------------------------------------------------------------

void LVController::setSizeDetectionOn(bool b) {
    SizeDetectionOn_ = b;
    write("SizeDetectionOn", b);
}

void LVController::setReverbState(bool b) {
    reverbState_ = b;
    sendToMainPatch(b ? "reverbon" : "reverboff", std::nullopt);
    write("ReverbState", b);
}

void LVController::setHideToolbarState(bool b) {
    hideToolbarState_ = b;
    write("HideToolbarState", b);
}

void LVController::setDisableSleep(bool b) {
    DisableSleep_ = b;
    if (shell_) shell_->setIdleTimerDisabled(b);
    write("DisableSleep", b);
}

void LVController::setHideNotenames(bool b) {
    HideNotenames_ = b;
    playController_->HideNotenames(b);
    write("HideNotenames", b);
}

void LVController::setMIDIOut(bool b) {
    MIDIOut_ = b;
    write("MIDIOut", b);
}

void LVController::setMIDIChannels(bool b) {
    MIDIChannels_ = b;
    write("MIDIChannels", b);
}

void LVController::setMIDIPitchbend(bool b) {
    MIDIPitchbend_ = b;
    write("MIDIPitchbend", b);
}

void LVController::setMIDIPoly(bool b) {
    MIDIPoly_ = b;
    write("MIDIPoly", b);
}

void LVController::setMIDILegato(bool b) {
    MIDILegato_ = b;
    write("MIDILegato", b);
}

void LVController::setMonomode(bool b) {
    Monomode_ = b;
    if (PdBase::isInitialised()) PdBase::queueFloat("monomode", b ? 1.0f : 0.0f);
    write("Monomode", b);
}

void LVController::setLunavelSoundWhenMIDIOn(bool b) {
    LunavelSoundWhenMIDIOn_ = b;
    write("LunavelSoundWhenMIDIOn", b);
}

void LVController::setEnableNetworkMIDI(bool b) {
    EnableNetworkMIDI_ = b;
    write("EnableNetworkMIDI", b);
}

void LVController::setSnapIn(bool b) {
    SnapIn_ = b;
    write("SnapIn", b);
}

void LVController::setSizeScaleFactor(float f) {
    SizeScaleFactor_ = f;
    write("SizeScaleFactor", f);
}

void LVController::setBendingFactor(float f) {
    BendingFactor_ = f;
    write("BendingFactor", f);
}

void LVController::setReverbWet(float f) {
    reverbWet_ = f;
    sendToMainPatch("reverbwet", f);
    write("ReverbWet", f);
}

void LVController::setMIDIPressure(std::int64_t p) {
    MIDIPressure_ = p;
    write("MIDIPressure", p);
}

void LVController::setUserName(std::optional<std::string> name) {
    userName_ = std::move(name);
    if (userName_) {
        write("userName", *userName_);
    } else {
        defaults().removeObject("userName");
        defaults().synchronize();
    }
}

void LVController::setDefaultFavoriteButton(std::int64_t n) {
    DefaultFavoriteButton_ = n;
    write("DefaultFavoriteButton", n);
}

void LVController::setMidiChannel(std::int64_t channel, std::int64_t touch) {
    touchToChannelMapping_[std::to_string(touch)] = channel;
    write("touchToChannelMapping", touchToChannelMapping_);
}

// ---- load -------------------------------------------------------------------------------------------

void LVController::loadDefaults() {
    UserDefaults& d = defaults();
    LVPlayController& play = *playController_;

    // 0. Stored numbers reach the engine and the touch maths straight: one that is not a finite
    // number within the range its control gives (a damaged or hand-edited store) would silence or
    // break the sound on every launch, so it takes its default before anything reads it.
    const float sizeDefault = shell_ && shell_->ipad() == 1 ? 1.06f : 0.94f;
    repairStoredNumber("SizeScaleFactor", 0.6, 1.5, sizeDefault);
    repairStoredNumber("BendingFactor", 0.1, 1.5, 0.4f);
    repairStoredNumber("ReverbWet", 0.0, 1.0, 0.4f);
    repairStoredNumber("MIDIPressure", 0.0, 2.0, std::int64_t{1});

    // 1.-3. Touch size and bending; a zero scale or bending factor takes its default on every launch.
    setSizeDetectionOn(d.boolForKey("SizeDetectionOn"));
    SizeScaleFactor_ = d.floatForKey("SizeScaleFactor");
    if (SizeScaleFactor_ == 0.0f) setSizeScaleFactor(sizeDefault);
    BendingFactor_ = d.floatForKey("BendingFactor");
    if (BendingFactor_ == 0.0f) setBendingFactor(0.4f);

    // 4.-5. A first start is a store that has never held a slot index. (A stored index of 0 is a
    // real slot, chosen by an inter-app restore: it keeps the player's settings and slots.)
    play.setCurrentPadlayout(d.integerForKey("currentPadlayout"));
    firstStart_ = false;
    if (!d.objectForKey("currentPadlayout")) {
        for (const char* key : {"ReverbState", "MIDIPitchbend", "MIDIPoly", "MIDILegato"})
            d.setBool(key, true);
        for (const char* key :
             {"HideToolbarState", "DisableSleep", "HideNotenames", "MIDIOut", "MIDIChannels"})
            d.setBool(key, false);
        d.setFloat("ReverbWet", 0.4f);
        d.setInteger("MIDIPressure", 1);
        if (Lunavel_) {
            d.setInteger("currentPadlayout", 1);
            updatePadlayouts(kDefaultSlots, std::vector<std::int32_t>(kDefaultSlots.size(), 0));
        }
        firstStart_ = true;
    }

    // 6.-9. Keys that must exist.
    if (!d.dictionaryForKey("touchToChannelMapping")) {
        DefaultsDictionary map;
        for (int i = 0; i < 8; ++i) map[std::to_string(i)] = 1;
        d.setObject("touchToChannelMapping", std::move(map));
    }
    if (!d.boolForKey("LunavelSoundWhenMIDIOn")) d.setBool("LunavelSoundWhenMIDIOn", false);
    if (!d.boolForKey("EnableNetworkMIDI")) d.setBool("EnableNetworkMIDI", false);
    Monomode_ = d.boolForKey("Monomode");
    if (!Monomode_) d.setBool("Monomode", false);
    DefaultFavoriteButton_ = d.integerForKey("DefaultFavoriteButton");
    if (DefaultFavoriteButton_ == 0) d.setInteger("DefaultFavoriteButton", 1);

    // 10. The slots: the stored slot list, else the legacy favourites. A slot list that cannot be
    // read is kept under another key and the player gets the default slots to play on.
    bool haveSlots = false;
    if (const DefaultsValue* stored = d.objectForKey("LoadedPadlayouts")) {
        std::string why = "not data";
        if (const DefaultsData* data = stored->ifData()) {
            if (std::optional<PadlayoutList> layouts = readSlotList(*data, why)) {
                why = "no slots";
                if (!layouts->empty()) {
                    play.setPadlayouts(std::move(*layouts));
                    haveSlots = true;
                }
            }
        }
        if (!haveSlots) {
            log("the stored padlayout slots cannot be read (" + why + "); kept under \"" +
                kUnreadableSlotsKey + "\", playing the default slots");
            d.setObject(kUnreadableSlotsKey, *stored);
            d.removeObject("LoadedPadlayouts");
        }
    } else {
        std::vector<std::string> names;
        std::vector<std::int32_t> transpositions;
        if (const DefaultsArray* a = d.arrayForKey("favoritesName")) {
            for (const DefaultsValue& v : *a) names.push_back(v.ifString() ? *v.ifString() : std::string());
        }
        if (const DefaultsArray* a = d.arrayForKey("favoritesTransposition")) {
            for (const DefaultsValue& v : *a)
                transpositions.push_back(static_cast<std::int32_t>(v.integerValue()));
        }
        if (!names.empty()) {
            updatePadlayouts(names, transpositions);
            haveSlots = true;
        }
    }
    if (!haveSlots) {
        play.setPadlayouts({});
        updatePadlayouts(kDefaultSlots, std::vector<std::int32_t>(kDefaultSlots.size(), 0));
    }

    // 11. One-time migration: snapping on.
    if (!d.boolForKey("Update_1_6_1")) {
        d.setBool("SnapIn", true);
        d.setBool("Update_1_6_1", true);
    }

    // 12. The slot index, as stored now; one outside the slot list is not followed.
    d.synchronize();
    play.setCurrentPadlayout(d.integerForKey("currentPadlayout"));
    const auto slots = static_cast<std::int64_t>(play.padlayouts().size());
    if (play.currentPadlayout() < 0 || play.currentPadlayout() >= slots) {
        log("stored padlayout slot " + std::to_string(play.currentPadlayout()) +
            " does not exist; playing slot " + (slots > 1 ? "1" : "0"));
        play.setCurrentPadlayout(slots > 1 ? 1 : 0);
    }

    // 13. Re-apply the settings whose setters act, then the plain fields.
    setSizeScaleFactor(d.floatForKey("SizeScaleFactor"));
    setMonomode(d.boolForKey("Monomode"));
    setReverbState(d.boolForKey("ReverbState"));
    setReverbWet(d.floatForKey("ReverbWet"));
    setHideToolbarState(d.boolForKey("HideToolbarState"));
    setMIDIOut(d.boolForKey("MIDIOut"));
    setMIDIChannels(d.boolForKey("MIDIChannels"));
    setMIDIPitchbend(d.boolForKey("MIDIPitchbend"));
    setMIDIPoly(d.boolForKey("MIDIPoly"));
    setMIDILegato(d.boolForKey("MIDILegato"));
    setMIDIPressure(d.integerForKey("MIDIPressure"));
    setDisableSleep(d.boolForKey("DisableSleep"));
    userName_ = d.stringForKey("userName");
    HideNotenames_ = d.boolForKey("HideNotenames");
    DefaultFavoriteButton_ = d.integerForKey("DefaultFavoriteButton");
    if (const DefaultsDictionary* map = d.dictionaryForKey("touchToChannelMapping"))
        touchToChannelMapping_ = *map;
    setEnableNetworkMIDI(d.boolForKey("EnableNetworkMIDI"));
    setLunavelSoundWhenMIDIOn(d.boolForKey("LunavelSoundWhenMIDIOn"));
    SnapIn_ = d.boolForKey("SnapIn");
}

}  // namespace lv
