#pragma once
// What the core's play and settings tests share: the real engine with receivers that record what
// reaches them (through the engine's message hooks), recording doubles of the interfaces core calls
// above it (MIDI engine, pad views, surfaces, app shell, root screen), and a controller over a
// fresh settings store in a temporary folder with a hand-driven run loop.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <z_libpd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVMidiOutput.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVViews.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pd/PdBase.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::test {

// One message as the engine delivered it to a bound receiver.
struct EngineMessage {
    std::string receiver;
    std::string kind;  // "bang", "float" or "list"
    std::vector<float> values;
};

// Binds receivers in the real engine and records what reaches them, in order.
class EngineRecorder {
public:
    EngineRecorder() {
        PdBase::initialise();
        current() = this;
        libpd_set_banghook([](const char* r) { current()->got.push_back({r, "bang", {}}); });
        libpd_set_floathook([](const char* r, float x) { current()->got.push_back({r, "float", {x}}); });
        libpd_set_listhook([](const char* r, int argc, t_atom* argv) {
            EngineMessage m{r, "list", {}};
            for (int i = 0; i < argc; ++i) m.values.push_back(libpd_get_float(argv + i));
            current()->got.push_back(std::move(m));
        });
    }
    ~EngineRecorder() {
        for (void* b : bindings_) libpd_unbind(b);
        libpd_set_banghook(nullptr);
        libpd_set_floathook(nullptr);
        libpd_set_listhook(nullptr);
        current() = nullptr;
    }
    void bind(const std::string& receiver) { bindings_.push_back(libpd_bind(receiver.c_str())); }
    // Binds "<dz>-pluck" and "<dz>-banger" for each voice dollar-zero.
    void bindVoice(int dz) {
        bind(std::to_string(dz) + "-pluck");
        bind(std::to_string(dz) + "-banger");
    }
    std::vector<EngineMessage> take() {
        std::vector<EngineMessage> out;
        out.swap(got);
        return out;
    }
    // The receivers and kinds, as "1001-pluck list", for checking the order of messages.
    std::vector<std::string> takeKinds() {
        std::vector<std::string> out;
        for (const auto& m : take()) out.push_back(m.receiver + " " + m.kind);
        return out;
    }

    std::vector<EngineMessage> got;

private:
    static EngineRecorder*& current() {
        static EngineRecorder* r = nullptr;
        return r;
    }
    std::vector<void*> bindings_;
};

inline std::string padName(const std::shared_ptr<LVPad>& pad) {
    if (!pad) return "none";
    if (pad->label() && !pad->label()->empty()) return *pad->label();
    return std::to_string(static_cast<int>(pad->midi()));
}

// Records every MIDI call as a line: "on A v63 t0", "off A t0", "press A v63 t0", "bend 0.5 A t0",
// "reset A t0", "legato 100 A t0". A is the name of the pad the note started on (its label), kept
// with the note-on: later calls name the note by what the note-on handed back, so a call made with
// another note (the pad's number after a transposition, say) shows that note's number instead.
class RecordingMidi : public LVMidiOutput {
public:
    LVMidiNote sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int v, int t) override {
        LVMidiNote note;
        note.note = pad ? static_cast<int>(pad->midi()) : 0;
        note.channel = pad ? static_cast<int>(pad->midiChannel()) : 0;
        note.sent = true;
        names_[note.note] = padName(pad);
        add("on " + padName(pad) + " v" + std::to_string(v) + " t" + std::to_string(t));
        return note;
    }
    void sendMidiNoteOff(const LVMidiNote& note, int v, int t) override {
        add("off " + name(note) + " v" + std::to_string(v) + " t" + std::to_string(t));
    }
    void sendMidiAftertouch(const LVMidiNote& note, int v, int t) override {
        add("press " + name(note) + " v" + std::to_string(v) + " t" + std::to_string(t));
    }
    void sendMidiPitchbend(float bend, int t, const LVMidiNote& note) override {
        std::ostringstream s;
        s << "bend " << bend << " " << name(note) << " t" << t;
        add(s.str());
        bends.push_back(bend);
    }
    void sendMidiLegatoWidthVelocity(int value, int t, const LVMidiNote& note) override {
        add("legato " + std::to_string(value) + " " + name(note) + " t" + std::to_string(t));
    }
    void resetPitchwheel(const LVMidiNote& note, int t) override {
        add("reset " + name(note) + " t" + std::to_string(t));
    }
    void setSilencing(bool on) override { add(on ? "silencing" : "playing"); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    std::vector<float> bends;

private:
    std::string name(const LVMidiNote& note) const {
        auto it = names_.find(note.note);
        return it != names_.end() ? it->second : std::to_string(note.note);
    }
    void add(std::string line) { lines.push_back(std::move(line)); }
    std::map<int, std::string> names_;
};

// A shared log of view calls, as "glow A 0.5", "unglow A", "front A", "label A C4", "shake A 0.45",
// "unshake A", "names hidden 1", "marks 1".
struct ViewLog {
    std::vector<std::string> lines;
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

class RecordingPadFace : public LVPadFace {
public:
    RecordingPadFace(std::string name, ViewLog& log) : name_(std::move(name)), log_(log) {}
    void glow(float size) override { add("glow " + name_ + " " + num(size)); }
    void unglow() override { add("unglow " + name_); }
    void bringToFront() override { add("front " + name_); }
    void setLabelText(const std::string& text) override { add("label " + name_ + " " + text); }
    void shake(float intensity) override { add("shake " + name_ + " " + num(intensity)); }
    void unshake() override { add("unshake " + name_); }

private:
    static std::string num(float f) {
        std::ostringstream s;
        s << f;
        return s.str();
    }
    void add(std::string line) { log_.lines.push_back(std::move(line)); }
    std::string name_;
    ViewLog& log_;
};

class RecordingSurface : public LVPadlayoutSurface {
public:
    explicit RecordingSurface(ViewLog& log) : log_(log) {}
    void setHideNotenames(bool hide) override {
        log_.lines.push_back("names hidden " + std::to_string(hide));
    }
    void setShowShakerPadStatus(bool show) override { log_.lines.push_back("marks " + std::to_string(show)); }

private:
    ViewLog& log_;
};

class FakeShell : public LVAppShell {
public:
    int mainPatchDollarZero() const override { return mainDollarZero; }
    std::vector<int> voicePatchDollarZeros() const override { return voices; }
    LVMidiOutput* midiController() const override { return midi; }
    int ipad() const override { return ipadClass; }
    MotionManager* motionManager() const override { return motion; }
    void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled.push_back(disabled); }

    int mainDollarZero = 0;
    std::vector<int> voices;
    LVMidiOutput* midi = nullptr;
    int ipadClass = 2;
    MotionManager* motion = nullptr;
    std::vector<bool> idleTimerDisabled;
};

class FakeRootScreen : public LVRootScreen {
public:
    explicit FakeRootScreen(ViewLog& log) : log_(log) {}
    std::shared_ptr<LVPadlayoutSurface> makeSurface(const std::shared_ptr<LVPadlayout>& layout) override {
        ++surfacesMade;
        auto surface = std::make_shared<RecordingSurface>(log_);
        layout->setView(surface);
        return surface;
    }
    void showSurface(const std::shared_ptr<LVPadlayoutSurface>& surface) override { shown = surface; }
    void showShakerModeCheckButton() override { ++checkButtonShown; }
    void fillPadlayouts() override { ++slotLabelsFilled; }

    int surfacesMade = 0;
    std::shared_ptr<LVPadlayoutSurface> shown;
    int checkButtonShown = 0;
    int slotLabelsFilled = 0;

private:
    ViewLog& log_;
};

// A pad at (x, y) with radius r and MIDI note midi, labelled name, with a recording view.
inline std::shared_ptr<LVPad> makePad(const std::string& name, double x, double y, float r, float midi,
                                      ViewLog* log = nullptr) {
    auto pad = std::make_shared<LVPad>();
    pad->setCenter({x, y});
    pad->setRadius(r);
    pad->setMidi(midi);
    pad->setLabel(name);
    if (log) pad->setView(std::make_shared<RecordingPadFace>(name, *log));
    return pad;
}

inline std::shared_ptr<LVPadlayout> makeLayout(const std::string& name, PadList pads) {
    auto layout = std::make_shared<LVPadlayout>();
    layout->setName(name);
    layout->setPads(std::make_shared<PadList>(std::move(pads)));
    return layout;
}

// A controller over a fresh store (in a temporary folder) and a hand-driven run loop, wired to a
// recording shell, root screen and MIDI engine. The engine runs; nothing is bound until a test binds.
class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() {
        char tmpl[] = "/tmp/lv-core-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        openStore();
    }
    ~CoreFixture() override {
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string storePath() const { return dir + "/config/lunavel/defaults.plist"; }
    // Opens (again) the store file and a new controller over it, as a new launch would.
    void openStore() {
        controller.reset();
        defaults.reset();  // writes what it holds before the file is read again
        defaults = std::make_unique<UserDefaults>(storePath());
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setAppShell(&shell);
        play().setRootScreen(&screen);
    }
    LVPlayController& play() { return controller->playController(); }

    std::string dir;
    ManualRunLoop loop;
    EngineRecorder engine;
    ViewLog views;
    RecordingMidi midi;
    FakeShell shell;
    FakeRootScreen screen{views};
    LogCatcher storeLog{"defaults"};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
};

}  // namespace lv::test
