// The settings half of LVController: the user-defaults keys, their load, first-start values and
// migrations, and the setters (each writes its key and synchronises at once). The plain settings
// are one table; the load and every setter read it.

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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

// One plain stored setting: its key and field, the range a stored number must lie in, its default and
// when the load writes that default, and what a change does besides storing the value.
struct LVController::Setting {
    using Field = std::variant<bool LVController::*, float LVController::*, std::int64_t LVController::*>;
    enum class Fill {
        Never,
        FirstStart,  // written by a first start
        WhenZero,    // written on every load that reads the key as 0 or NO (missing included)
    };
    const char* key;
    Field field;
    // Stored numbers reach the engine and the touch maths straight: the load replaces one that is
    // not a finite number within [min, max] by the default (0 aside, which means never set).
    std::optional<std::pair<double, double>> range;
    DefaultsValue byDefault;
    Fill fill;
    // The load hands the stored value to the setter (sending it and storing it again) rather than
    // only reading it into the field.
    bool reapplied;
    // What a change sends to the engine, the shell or the surfaces; null: nothing.
    void (*sends)(LVController&, const DefaultsValue&) = nullptr;
};

// In the order the load re-applies them: the engine gets mono, then the reverb switch, then its level.
const std::vector<LVController::Setting>& LVController::settings() {
    using F = Setting::Fill;
    const auto mono = [](LVController&, const DefaultsValue& v) {
        if (PdBase::isInitialised()) PdBase::queueFloat("monomode", v.boolValue() ? 1.0f : 0.0f);
    };
    const auto reverb = [](LVController& c, const DefaultsValue& v) {
        c.sendToMainPatch(v.boolValue() ? "reverbon" : "reverboff", std::nullopt);
    };
    const auto reverbWet = [](LVController& c, const DefaultsValue& v) {
        c.sendToMainPatch("reverbwet", static_cast<float>(v.doubleValue()));
    };
    const auto idleTimer = [](LVController& c, const DefaultsValue& v) {
        if (c.shell_) c.shell_->setIdleTimerDisabled(v.boolValue());
    };
    const auto noteNames = [](LVController& c, const DefaultsValue& v) {
        c.playController_->HideNotenames(v.boolValue());
    };
    const std::int64_t one = 1;
    // clang-format off
    static const std::vector<Setting> table = {
        // key                     field                                   range         default fill           re-applied sends
        {"SizeDetectionOn",        &LVController::SizeDetectionOn_,        {},           false,  F::Never,      true},
        // Its default depends on the device class (defaultOf).
        {"SizeScaleFactor",        &LVController::SizeScaleFactor_,        {{0.6, 1.5}}, 0.94f,  F::WhenZero,   true},
        {"BendingFactor",          &LVController::BendingFactor_,          {{0.1, 1.5}}, 0.4f,   F::WhenZero,   false},
        {"Monomode",               &LVController::Monomode_,               {},           false,  F::WhenZero,   true,      mono},
        {"ReverbState",            &LVController::reverbState_,            {},           true,   F::FirstStart, true,      reverb},
        {"ReverbWet",              &LVController::reverbWet_,              {{0.0, 1.0}}, 0.4f,   F::FirstStart, true,      reverbWet},
        {"HideToolbarState",       &LVController::hideToolbarState_,       {},           false,  F::FirstStart, true},
        {"MIDIOut",                &LVController::MIDIOut_,                {},           false,  F::FirstStart, true},
        {"MIDIChannels",           &LVController::MIDIChannels_,           {},           false,  F::FirstStart, true},
        {"MIDIPitchbend",          &LVController::MIDIPitchbend_,          {},           true,   F::FirstStart, true},
        {"MIDIPoly",               &LVController::MIDIPoly_,               {},           true,   F::FirstStart, true},
        {"MIDILegato",             &LVController::MIDILegato_,             {},           true,   F::FirstStart, true},
        {"MIDIPressure",           &LVController::MIDIPressure_,           {{0.0, 2.0}}, one,    F::FirstStart, true},
        {"DisableSleep",           &LVController::DisableSleep_,           {},           false,  F::FirstStart, true,      idleTimer},
        {"HideNotenames",          &LVController::HideNotenames_,          {},           false,  F::FirstStart, false,     noteNames},
        {"DefaultFavoriteButton",  &LVController::DefaultFavoriteButton_,  {},           one,    F::WhenZero,   false},
        {"EnableNetworkMIDI",      &LVController::EnableNetworkMIDI_,      {},           false,  F::WhenZero,   true},
        {"LunavelSoundWhenMIDIOn", &LVController::LunavelSoundWhenMIDIOn_, {},           false,  F::WhenZero,   true},
        // A one-time migration of the load turns it on.
        {"SnapIn",                 &LVController::SnapIn_,                 {},           false,  F::Never,      false},
    };
    // clang-format on
    return table;
}

DefaultsValue LVController::defaultOf(const Setting& s) const {
    // Larger touches on the small-screen device class: the same gesture reads as the same size.
    if (s.field == Setting::Field(&LVController::SizeScaleFactor_) && shell_ && shell_->ipad() == 1)
        return 1.06f;
    return s.byDefault;
}

DefaultsValue LVController::stored(const Setting& s) const {
    const std::string_view key = s.key;
    const UserDefaults& d = *defaults_;
    return std::visit(
        [&](auto field) -> DefaultsValue {
            using T = std::remove_cvref_t<decltype(this->*field)>;
            if constexpr (std::is_same_v<T, bool>)
                return d.boolForKey(key);
            else if constexpr (std::is_same_v<T, float>)
                return d.floatForKey(key);
            else
                return d.integerForKey(key);
        },
        s.field);
}

void LVController::assign(const Setting& s, const DefaultsValue& v) {
    std::visit(
        [&](auto field) {
            using T = std::remove_cvref_t<decltype(this->*field)>;
            if constexpr (std::is_same_v<T, bool>)
                this->*field = v.boolValue();
            else if constexpr (std::is_same_v<T, float>)
                this->*field = static_cast<float>(v.doubleValue());
            else
                this->*field = v.integerValue();
        },
        s.field);
}

void LVController::change(const Setting& s, DefaultsValue v) {
    assign(s, v);
    if (s.sends) s.sends(*this, v);
    write(s.key, std::move(v));
}

template <typename T>
void LVController::change(T LVController::*field, T value) {
    for (const Setting& s : settings()) {
        if (s.field == Setting::Field(field)) return change(s, DefaultsValue(value));
    }
}

void LVController::repairStoredNumber(const Setting& s) {
    const DefaultsValue* v = defaults().objectForKey(s.key);
    if (!v || !s.range) return;  // absent: the load's own default applies
    // Our setters store integers and reals only. Zero is how the load knows a factor was never
    // set, so it is left for the load to replace.
    const double* real = v->ifReal();
    const std::int64_t* integer = v->ifInteger();
    const double x = real ? *real : integer ? static_cast<double>(*integer) : std::nan("");
    const auto [min, max] = *s.range;
    // 32-bit settings are read as floats: a double beyond the float range would become infinite.
    if (std::isfinite(x) && std::isfinite(static_cast<float>(x)) && (x == 0 || (x >= min && x <= max)))
        return;
    DefaultsValue fallback = defaultOf(s);
    log("setting \"" + std::string(s.key) + "\" holds an unusable value (" + describe(*v) + "); using " +
        describe(fallback));
    defaults().setObject(s.key, std::move(fallback));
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
    change(&LVController::SizeDetectionOn_, b);
}
void LVController::setReverbState(bool b) {
    change(&LVController::reverbState_, b);
}
void LVController::setHideToolbarState(bool b) {
    change(&LVController::hideToolbarState_, b);
}
void LVController::setDisableSleep(bool b) {
    change(&LVController::DisableSleep_, b);
}
void LVController::setHideNotenames(bool b) {
    change(&LVController::HideNotenames_, b);
}
void LVController::setMIDIOut(bool b) {
    change(&LVController::MIDIOut_, b);
}
void LVController::setMIDIPitchbend(bool b) {
    change(&LVController::MIDIPitchbend_, b);
}
void LVController::setMIDILegato(bool b) {
    change(&LVController::MIDILegato_, b);
}
void LVController::setMonomode(bool b) {
    change(&LVController::Monomode_, b);
}
void LVController::setLunavelSoundWhenMIDIOn(bool b) {
    change(&LVController::LunavelSoundWhenMIDIOn_, b);
}
void LVController::setEnableNetworkMIDI(bool b) {
    change(&LVController::EnableNetworkMIDI_, b);
}
void LVController::setSnapIn(bool b) {
    change(&LVController::SnapIn_, b);
}
void LVController::setSizeScaleFactor(float f) {
    change(&LVController::SizeScaleFactor_, f);
}
void LVController::setBendingFactor(float f) {
    change(&LVController::BendingFactor_, f);
}
void LVController::setReverbWet(float f) {
    change(&LVController::reverbWet_, f);
}
void LVController::setMIDIPressure(std::int64_t p) {
    change(&LVController::MIDIPressure_, p);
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

void LVController::setMidiChannel(std::int64_t channel, std::int64_t touch) {
    touchToChannelMapping_[std::to_string(touch)] = channel;
    write("touchToChannelMapping", touchToChannelMapping_);
}

// ---- load -------------------------------------------------------------------------------------------

void LVController::loadDefaults() {
    UserDefaults& d = defaults();
    LVPlayController& play = *playController_;

    // 0. A stored number that is not finite or not within the range its control gives (a damaged or
    // hand-edited store) would silence or break the sound on every launch, so it takes its default
    // before anything reads it.
    for (const Setting& s : settings()) repairStoredNumber(s);

    // 1.-3. Settings that take their default whenever they read as zero (a zero scale or bending
    // factor would make touches silent).
    for (const Setting& s : settings()) {
        if (s.fill == Setting::Fill::WhenZero && stored(s).doubleValue() == 0)
            d.setObject(s.key, defaultOf(s));
        assign(s, stored(s));
    }

    // 4.-5. A first start is a store that has never held a slot index. (A stored index of 0 is a
    // real slot, chosen by an inter-app restore: it keeps the player's settings and slots.)
    play.setCurrentPadlayout(d.integerForKey("currentPadlayout"));
    firstStart_ = false;
    if (!d.objectForKey("currentPadlayout")) {
        for (const Setting& s : settings()) {
            if (s.fill == Setting::Fill::FirstStart) d.setObject(s.key, defaultOf(s));
        }
        if (Lunavel_) {
            d.setInteger("currentPadlayout", 1);
            updatePadlayouts(kDefaultSlots, std::vector<std::int32_t>(kDefaultSlots.size(), 0));
        }
        firstStart_ = true;
    }

    // 6.-9. The channel of each touch must exist.
    if (!d.dictionaryForKey("touchToChannelMapping")) {
        DefaultsDictionary map;
        for (int i = 0; i < 8; ++i) map[std::to_string(i)] = 1;
        d.setObject("touchToChannelMapping", std::move(map));
    }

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
    for (const Setting& s : settings()) {
        if (s.reapplied)
            change(s, stored(s));
        else
            assign(s, stored(s));
    }
    userName_ = d.stringForKey("userName");
    if (const DefaultsDictionary* map = d.dictionaryForKey("touchToChannelMapping"))
        touchToChannelMapping_ = *map;
}

}  // namespace lv
