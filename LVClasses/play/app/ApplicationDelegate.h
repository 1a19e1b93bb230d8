#pragma once
// The application shell: owns the engine objects (the audio controller, the opened main patch, the
// voice patches, through the audio and MIDI state machine), the inter-app controller with its audio
// output port and MIDI port, the MIDI output engine once it exists and the one motion manager; runs
// the state machine (LVClasses/core/LVAudioMidiStateMachine.h) when the settings or the inter-app
// connections change and when the engine's rate changes; publishes the remote triggers. Other parts
// reach it through ApplicationDelegate::shared().
//
// The engine runs at the sample rate the audio backend decides (a JACK server keeps its own, usually
// 48000 Hz): patches are opened only once that rate is known, since the signal objects fix their
// delay lengths when they are made.
//
// Threads: main thread only, every method. The audio thread only runs the render function, which
// takes the engine's lock. sharedManager() is safe against concurrent first calls.

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVAudioMidiStateMachine.h"
#include "LVClasses/midi/LVControllerMidiSettings.h"
#include "LVClasses/midi/LVMidiController.h"
#include "LVClasses/midi/LVMidiHost.h"
#include "LVClasses/play/app/AppBackend.h"
#include "LVClasses/play/app/RatingPrompt.h"
#include "LVClasses/play/app/ShellServices.h"
#include "LVClasses/play/menubar/SettingsHost.h"
#include "platform/audio/AudioController.h"
#include "platform/interapp/InterAppController.h"
#include "platform/interapp/NsmClient.h"
#include "platform/pd/PdFile.h"
#include "platform/share/SoundCloud.h"

namespace lv {

class LVController;
class LVPlayController;
class MotionManager;

class ApplicationDelegate final : public LVAppShell, public LVMidiHost, public LVMenuBarApp {
public:
    // What start-up asks of the audio output: the rate (a server may run at another, which the
    // engine then follows) and 8 ticks of 64 frames per buffer.
    static constexpr int kWishedSampleRate = 44100;
    static constexpr int kTicksPerBuffer = 8;

    struct Options {
        LVController* controller = nullptr;  // default: LVController::sharedController()
        std::string resourcesPath;  // where "main.pd" and "voice.pd" are; default: the resource folder
        AudioController::Options audio;
        InterAppController::Options interApp;
        MidiSystem::Options midi;
        // Makes the root screen (start-up step 5); none: the window stays empty.
        std::function<std::unique_ptr<LVShellRootScreen>()> makeRootScreen;
        // Where crash reports go; empty: CrashReporter::defaultDirectory().
        std::string crashDirectory;
        // Join a session manager when NSM_URL names one.
        bool sessionManager = true;
        std::chrono::milliseconds sessionOpenTimeout{5000};
    };

    using VoicePatch = LVAudioMidiStateMachine::VoicePatch;

    // Becomes shared() until destroyed. Builds nothing: the start-up steps do.
    explicit ApplicationDelegate(Options options);
    ~ApplicationDelegate() override;
    ApplicationDelegate(const ApplicationDelegate&) = delete;
    ApplicationDelegate& operator=(const ApplicationDelegate&) = delete;

    // The application's delegate; null when none exists.
    static ApplicationDelegate* shared();

    // ---- accessors -----------------------------------------------------------------------------------

    LVController& controller() const { return controller_; }
    LVPlayController& playController() const;
    AudioController* audioController() const { return audio_.get(); }
    PdFile* MainPatch() const { return machine_->mainPatch(); }
    const std::vector<VoicePatch>& VoicePatches() const { return machine_->voicePatches(); }
    // The MIDI output engine; null until the state machine first turns MIDI output on.
    lv::LVMidiController* lvMidiController() const { return midi_.get(); }
    InterAppController* audiobusController() const { return interApp_.get(); }
    const std::shared_ptr<AudioOutputPort>& output() const { return output_; }
    const std::shared_ptr<MidiSendPort>& midiSenderPort() const { return midiSender_; }
    int ipad() const override { return ipad_; }
    const std::string& resourcesPath() const { return resourcesPath_; }

    // The process-wide motion manager, made on the first request (once-only, any thread).
    MotionManager* sharedManager();

    // The online backend: the shell's own (AppBackend) unless a test has set another.
    LVBackendServices& backend() const { return *backend_; }
    // The shell's own backend, whose client the online library's calls share.
    AppBackend& appBackend() const { return *ownBackend_; }

    void setWelcome(LVWelcomePresenter* welcome) { welcome_ = welcome; }
    LVShellRootScreen* MainViewController() const { return root_.get(); }
    QWidget* window() const { return window_.get(); }
    RatingPrompt* ratingPrompt() const { return rating_.get(); }
    // The rating question while it is shown in the root screen, else null.
    QWidget* ratingQuestion() const { return ratingQuestion_; }
    const SoundCloudSettings& soundCloudSettings() const { return soundCloud_; }
    NsmClient* sessionManager() const { return nsm_.get(); }

    // The backend's settings: backend.conf and the $LUNAVEL_BACKEND_* variables over a local
    // development default (the parse-server of scripts/backend), see platform/backend/BackendConfig.h.
    static BackendConfig backendConfigFromEnvironment();

    // ---- start-up and lifecycle ------------------------------------------------------------------------

    // The start-up sequence, in its fixed order. Needs a QApplication (the window).
    void applicationDidFinishLaunching();
    // numberOfVoices 8, ipad 2.
    void detectDeviceVersion();
    // Probes the audio backend; when there is none, switches audio off and on once (which tries the
    // backends again) and logs "Got error %d while querying input channels" if that did not help.
    void checkAudioSession();
    // The lifecycle from the application's state: inactive is resigning active, hidden or suspended
    // is entering the background, active after the background is returning to the foreground.
    void applicationStateChanged(Qt::ApplicationState state);
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive() {}

    // ---- start-up pieces (the start-up sequence calls them in its order) --------------------------

    // Starts the engine and hooks its print output to receivePrint on the main run loop.
    void setupEngine();
    // Makes the audio controller for playback (44100 Hz wished, 2 channels, no input, mixing) and opens
    // the engine's audio at the rate the backend decided.
    void configureAudio();
    // Opens "main.pd" as MainPatch (logs either way). The signal objects must be registered first.
    void openMainPatch();
    // 8 ticks of 64 frames per buffer, DSP on, audio on.
    void startAudio();
    // The inter-app controller with its connection observer, the audio output port, the empty
    // CoreMIDI-sending handler, the state delegate and the MIDI port, in that order.
    void setupInterApp();
    // The six remote triggers: transpose up, transpose down, then slots 1 to 4 as a row of four.
    void setupRemoteTriggers();

    // The engine's print hook: one log line "-[ApplicationDelegate receivePrint:] <text>".
    void receivePrint(const std::string& text);

    // ---- the audio and MIDI state machine (LVAudioMidiStateMachine) ---------------------------------

    void updateAudioAndMidiState() override;

    // ---- LVAppShell --------------------------------------------------------------------------------------

    int mainPatchDollarZero() const override;
    std::vector<int> voicePatchDollarZeros() const override;
    LVMidiOutput* midiController() const override { return midi_.get(); }
    MotionManager* motionManager() const override;
    // Hands the setting on to handler (the screen-saver inhibitor the app gives) and keeps it.
    void setIdleTimerDisabled(bool disabled) override;
    void setIdleTimerHandler(std::function<void(bool)> handler) { idleTimerHandler_ = std::move(handler); }
    bool idleTimerDisabled() const { return idleTimerDisabled_; }

    // ---- LVMenuBarApp -------------------------------------------------------------------------------

    lv::LVMidiController* midiEngine() override { return midi_.get(); }
    void trackEvent(const std::string& name) override { backend_->trackEvent(name); }

    // ---- LVMidiHost ----------------------------------------------------------------------------------

    void padlayoutDismiss() override;
    std::shared_ptr<LVMidiSender> midiSender() override;

    void log(const std::string& line) const;

private:
    friend struct ApplicationDelegateTestAccess;
    // Puts another backend in the shell's place; null restores the shell's own.
    void setBackend(LVBackendServices* backend);

    class PortSender;
    class PlayStateDelegate;
    class MachineOutside;
    LVMenuBarActions* menuBar() const;
    // The rating question as an alert of the root screen; the answer comes back through reply.
    void askToRate(RatingPrompt::Reply reply);

    Options options_;
    LVController& controller_;
    std::string resourcesPath_;
    std::unique_ptr<AppBackend> ownBackend_;
    LVBackendServices* backend_ = nullptr;

    std::unique_ptr<AudioController> audio_;
    std::unique_ptr<MachineOutside> machineOutside_;
    // The patches and the modes; made with the delegate, so that its patches outlive nothing they send to.
    std::unique_ptr<LVAudioMidiStateMachine> machine_;
    LVControllerMidiSettings midiSettings_{controller_};
    std::unique_ptr<lv::LVMidiController> midi_;
    std::unique_ptr<InterAppController> interApp_;
    std::shared_ptr<AudioOutputPort> output_;
    std::shared_ptr<MidiSendPort> midiSender_;
    std::shared_ptr<PortSender> portSender_;
    std::unique_ptr<PlayStateDelegate> stateDelegate_;
    int ipad_ = 0;
    bool idleTimerDisabled_ = false;
    std::function<void(bool)> idleTimerHandler_;

    LVWelcomePresenter* welcome_ = nullptr;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<LVShellRootScreen> root_;
    std::unique_ptr<RatingPrompt> rating_;
    QPointer<QWidget> ratingQuestion_;
    std::unique_ptr<NsmClient> nsm_;
    SoundCloudSettings soundCloud_;
    Qt::ApplicationState appState_ = Qt::ApplicationActive;
    bool inBackground_ = false;

    std::once_flag motionOnce_;
    std::unique_ptr<MotionManager> motion_;
};

}  // namespace lv
