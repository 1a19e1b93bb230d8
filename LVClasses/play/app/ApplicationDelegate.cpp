#include "LVClasses/play/app/ApplicationDelegate.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <span>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/externals/SignalObjects.h"
#include "LVClasses/play/Links.h"
#include "LVClasses/play/app/CrashReporter.h"
#include "LVClasses/play/app/TriggerIcons.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/motion/MotionManager.h"
#include "platform/pd/PdBase.h"
#include "platform/ui/Sheets.h"
#include "platform/urlopen/UrlOpen.h"

namespace lv {

namespace {

ApplicationDelegate*& sharedSlot() {
    static ApplicationDelegate* delegate = nullptr;
    return delegate;
}

constexpr int kOutputChannels = 2;

}  // namespace

// The inter-app MIDI port as the MIDI engine sends through it.
class ApplicationDelegate::PortSender final : public LVMidiSender {
public:
    explicit PortSender(std::shared_ptr<MidiSendPort> port) : port_(std::move(port)) {}
    void sendPacket(std::uint64_t hostTime, const std::uint8_t* bytes, std::size_t size) override {
        const MidiPacket packet{hostTime, std::span<const std::uint8_t>(bytes, size)};
        port_->sendPacketList(std::span<const MidiPacket>(&packet, 1));
    }

private:
    std::shared_ptr<MidiSendPort> port_;
};

// The play controller as the state a session manager saves and restores.
class ApplicationDelegate::PlayStateDelegate final : public InterAppStateDelegate {
public:
    explicit PlayStateDelegate(LVPlayController& play) : play_(play) {}
    virtual ~PlayStateDelegate() = default;
    DefaultsDictionary interAppStateForCurrentState() override {
        return play_.interAppStateForCurrentState();
    }
    void loadInterAppState(const DefaultsDictionary& state, std::string*) override {
        play_.loadInterAppState(state);
    }

private:
    LVPlayController& play_;
};

// The audio output, the MIDI engine and the inter-app connections, as the state machine switches them.
class ApplicationDelegate::MachineOutside final : public LVAudioMidiStateMachine::Outside {
public:
    explicit MachineOutside(ApplicationDelegate& app) : app_(app) {}
    bool interAppConnected() const override { return app_.interApp_ && app_.interApp_->connected(); }
    bool midiPortConnected() const override { return app_.interApp_ && app_.interApp_->midiPortConnected(); }
    bool audioActive() const override { return app_.audio_ && app_.audio_->isActive(); }
    void switchAudio(bool on) override {
        if (app_.audio_) app_.audio_->setActive(on);
    }
    bool midiActive() const override { return app_.midi_ && app_.midi_->isActive(); }
    void startMidi(LVAudioMidiStateMachine::MidiPath path) override {
        const bool interApp = path == LVAudioMidiStateMachine::MidiPath::InterApp;
        if (!app_.midi_) {
            app_.midi_ = std::make_unique<lv::LVMidiController>(
                app_.midiSettings_, app_, app_.controller_.runLoop(), app_.options_.midi);
            if (interApp) app_.midi_->setMidiSender(app_.midiSender());
        }
        app_.midi_->setAudiobusMIDI(interApp);
        if (!app_.midi_->isActive()) app_.midi_->setActive(true);
    }
    void setNetworkMidi(bool on) override {
        if (MidiSystem* system = app_.midi_ ? app_.midi_->midi() : nullptr) system->setNetworkEnabled(on);
    }
    void stopMidi() override {
        if (app_.midi_) app_.midi_->setActive(false);
    }
    void trackEvent(const std::string& name) override { app_.backend_->trackEvent(name); }

private:
    ApplicationDelegate& app_;
};

ApplicationDelegate::ApplicationDelegate(Options options)
    : options_(std::move(options)),
      controller_(options_.controller ? *options_.controller : LVController::sharedController()),
      resourcesPath_(options_.resourcesPath.empty() ? files::resourcesPath() : options_.resourcesPath),
      ownBackend_(std::make_unique<AppBackend>(
          AppBackend::Services{&controller_.defaults(), &controller_.runLoop(),
                               [this] { return rating_ ? rating_->uses() : std::int64_t{0}; },
                               [this]() -> QWidget* { return root_ ? root_->view() : nullptr; }})) {
    backend_ = ownBackend_.get();
    machineOutside_ = std::make_unique<MachineOutside>(*this);
    machine_ = std::make_unique<LVAudioMidiStateMachine>(controller_, *machineOutside_, resourcesPath_,
                                                         kOutputChannels);
    sharedSlot() = this;
}

ApplicationDelegate::~ApplicationDelegate() {
    // The engine's clients go before the audio they hang on; the play controller must not keep
    // voices of patches that are about to close.
    if (sharedSlot() == this) sharedSlot() = nullptr;
    if (controller_.appShell() == this) controller_.setAppShell(nullptr);
    if (PdBase::isInitialised()) PdBase::setPrintHandler(nullptr, controller_.runLoop());
    playController().silence();
    playController().setRootScreen(nullptr);
    window_.reset();  // lets go of the root screen's view before the root screen goes
    root_.reset();
    nsm_.reset();
    midi_.reset();
    interApp_.reset();
    audio_.reset();
    machine_.reset();
}

ApplicationDelegate* ApplicationDelegate::shared() {
    return sharedSlot();
}

LVPlayController& ApplicationDelegate::playController() const {
    return controller_.playController();
}

void ApplicationDelegate::log(const std::string& line) const {
    logInfo("app", line);
}

void ApplicationDelegate::setBackend(LVBackendServices* backend) {
    backend_ = backend ? backend : ownBackend_.get();
}

LVMenuBarActions* ApplicationDelegate::menuBar() const {
    // The remote triggers and the MIDI engine reach the bar when they need it: the root screen's.
    return root_ ? root_->settingsView() : nullptr;
}

MotionManager* ApplicationDelegate::sharedManager() {
    std::call_once(motionOnce_, [this] { motion_ = std::make_unique<MotionManager>(controller_.runLoop()); });
    return motion_.get();
}

MotionManager* ApplicationDelegate::motionManager() const {
    return const_cast<ApplicationDelegate*>(this)->sharedManager();
}

void ApplicationDelegate::setIdleTimerDisabled(bool disabled) {
    idleTimerDisabled_ = disabled;
    if (idleTimerHandler_) idleTimerHandler_(disabled);
}

// ---- start-up and lifecycle ------------------------------------------------------------------------

BackendConfig ApplicationDelegate::backendConfigFromEnvironment() {
    return BackendConfig::load();
}

void ApplicationDelegate::applicationDidFinishLaunching() {
    // The backend and the crash reporter first, so that whatever follows can report.
    backend_->initialise(backendConfigFromEnvironment());
    if (!CrashReporter::start(options_.crashDirectory.empty() ? CrashReporter::defaultDirectory()
                                                              : options_.crashDirectory)) {
        log("crash reports cannot be written");
    }
    soundCloud_ = SoundCloudSettings{}.withEnvironment();
    // The window and the root screen before the settings load: the load writes into the root
    // screen's content rectangle. Its view (and the menu bar) is made later, when the window shows it.
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Lunavel");
    if (QScreen* screen = QGuiApplication::primaryScreen()) window_->setGeometry(screen->availableGeometry());
    if (options_.makeRootScreen) root_ = options_.makeRootScreen();
    if (root_ && !welcome_) welcome_ = root_->welcome();
    // Size detection is on at every launch, whatever was stored.
    LVPlayController& play = playController();
    detectDeviceVersion();
    controller_.setAppShell(this);
    if (root_) play.setRootScreen(root_->rootScreen());
    controller_.setLunavel(true);
    controller_.setSizeDetectionOn(true);
    if (root_) controller_.setContentRect(root_->contentRect());
    controller_.loadDefaults();
    // A layout save that a crash cut short leaves its temporary file in the custom folder.
    if (const std::size_t removed = files::removeStaleTemporaryFiles(LVController::getCustomLayoutsPath()))
        log("removed " + std::to_string(removed) +
            " temporary file(s) left in the custom padlayout folder by an interrupted save");
    // The engine before audio: the audio callback renders it.
    setupEngine();
    // Under a session manager, JACK is joined only once the session has opened us, under the client
    // id it gave.
    if (options_.sessionManager && !NsmClient::sessionManagerUrl().empty()) {
        NsmClient::Options session;
        nsm_ = std::make_unique<NsmClient>(std::move(session));
        if (nsm_->ok() && nsm_->waitForOpen(options_.sessionOpenTimeout)) {
            options_.audio.jackClientName = nsm_->clientId();
            options_.audio.connectPhysicalOutputs = false;
        } else {
            log("session manager did not open us; starting on our own");
        }
    }
    configureAudio();
    // The main patch needs our signal classes registered; the voices are opened by the state machine.
    registerSignalObjects();
    openMainPatch();
    log("Number of voices: " + std::to_string(controller_.numberOfVoices()) + ", iPad-Version " +
        std::to_string(ipad_));
    startAudio();
    checkAudioSession();
    // The host's connections and the session's state need the play controller's slots loaded.
    setupInterApp();
    if (nsm_ && stateDelegate_) nsm_->setStateDelegate(stateDelegate_.get());
    // Putting the root screen into the window makes its view and the menu bar, after the load.
    // The play area keeps its 1024 x 768 points, scaled uniformly to fill the window.
    if (root_ && root_->view()) {
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new play::PlayAreaView(root_->view(), window_.get()));
    }
    window_->setAttribute(Qt::WA_AcceptTouchEvents);
    window_->show();
    // Audio and MIDI as the settings say, then the current slot's surface.
    updateAudioAndMidiState();
    play.start();
    if (controller_.firstStart()) {
        backend_->writeNewInstall();
        if (welcome_) welcome_->presentWelcome();
    }
    // The rating question is only posted here: it comes once start-up has finished.
    rating_ = std::make_unique<RatingPrompt>(
        controller_.defaults(), controller_.runLoop(),
        [this](RatingPrompt::Reply reply) { askToRate(std::move(reply)); }, 15,
        [](RatingPrompt::Opened opened) {
            const std::string review = Links::shared().storeReview;
            auto finished = [review, opened](bool ok) {
                if (!ok) logWarning("rating", "the desktop could not open " + review);
                opened(ok);
            };
            if (!openURL(review, finished)) finished(false);
        });
    rating_->appLaunched(root_ != nullptr);
    backend_->newsMessage();
    setupRemoteTriggers();
}

void ApplicationDelegate::detectDeviceVersion() {
    controller_.setNumberOfVoices(8);
    ipad_ = 2;
}

void ApplicationDelegate::checkAudioSession() {
    if (!audio_) return;
    auto probe = [this] { return audio_->backend() != AudioController::Backend::None; };
    if (probe()) return;
    // No backend: the equivalent of a session in the wrong state. Off and on once tries them again;
    // audio that was meant to be off stays off.
    const bool wasOn = audio_->isActive();
    audio_->setActive(false);
    audio_->setActive(true);
    if (!wasOn) audio_->setActive(false);
    if (!probe()) log("Got error " + std::to_string(-1) + " while querying input channels");
}

void ApplicationDelegate::applicationStateChanged(Qt::ApplicationState state) {
    const Qt::ApplicationState previous = appState_;
    appState_ = state;
    switch (state) {
        case Qt::ApplicationInactive:
            if (previous == Qt::ApplicationActive) applicationWillResignActive();
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            if (previous == Qt::ApplicationActive) applicationWillResignActive();
            if (!inBackground_) {
                inBackground_ = true;
                applicationDidEnterBackground();
            }
            break;
        case Qt::ApplicationActive:
            if (inBackground_) {
                inBackground_ = false;
                applicationWillEnterForeground();
            }
            applicationDidBecomeActive();
            break;
    }
}

void ApplicationDelegate::applicationWillResignActive() {
    playController().silence();
}

void ApplicationDelegate::applicationDidEnterBackground() {
    if (interApp_ && (interApp_->connected() || interApp_->hostApplicationRunning())) return;
    machine_->setAudioActive(false);
}

void ApplicationDelegate::applicationWillEnterForeground() {
    updateAudioAndMidiState();
    checkAudioSession();
    if (audio_) {
        log("ticks: " + std::to_string(audio_->ticksPerBuffer()) + ", blocksize " +
            std::to_string(PdBase::blockSize()) + ", samplerate " + std::to_string(audio_->sampleRate()));
    }
    if (rating_) rating_->appEnteredForeground(root_ != nullptr);
    backend_->newsMessage();
}

// ---- start-up pieces ------------------------------------------------------------------------------

void ApplicationDelegate::setupEngine() {
    PdBase::initialise();
    PdBase::setPrintHandler([this](const std::string& line) { receivePrint(line); }, controller_.runLoop());
}

void ApplicationDelegate::receivePrint(const std::string& text) {
    log("-[ApplicationDelegate receivePrint:] " + text);
}

void ApplicationDelegate::configureAudio() {
    AudioController::Options audio = options_.audio;
    audio_ = std::make_unique<AudioController>(
        [](int ticks, const float* in, float* out) { PdBase::processFloat(ticks, in, out); },
        std::move(audio));
    // The result is not examined: a server that decides its own rate (PropertyChanged) is simply
    // followed, and without any backend the engine still runs at the wished rate, unheard.
    audio_->configurePlayback(kWishedSampleRate, kOutputChannels, false, true);
    PdBase::openAudio(0, kOutputChannels, audio_->sampleRate());
    audio_->onSampleRateChanged = [this](int rate) {
        // The state machine reopens every patch at the new rate and puts everything back.
        machine_->sampleRateChanged(rate);
    };
}

void ApplicationDelegate::openMainPatch() {
    machine_->openMainPatch();
}

void ApplicationDelegate::startAudio() {
    if (!audio_) return;
    audio_->configureTicksPerBuffer(kTicksPerBuffer);
    PdBase::computeAudio(true);
    audio_->setActive(true);
}

void ApplicationDelegate::setupInterApp() {
    if (!audio_) return;
    InterAppController::Options interApp = options_.interApp;
    interApp_ = std::make_unique<InterAppController>(*audio_, std::move(interApp));
    // Observed before any port exists, so that the first connection is never missed.
    interApp_->addConnectionsObserver([this] { machine_->connectionsChanged(); });
    // The host's connection panel has no counterpart on Linux: the JACK graph is the panel.
    output_ = std::make_shared<AudioOutputPort>(AudioOutputPort{"Lunavel Output", "Lunavel Output"});
    interApp_->addAudioOutputPort(output_);
    stateDelegate_ = std::make_unique<PlayStateDelegate>(playController());
    interApp_->setStateDelegate(stateDelegate_.get());
    midiSender_ = std::make_shared<MidiSendPort>("MIDISend", "Lunavel Notes");
    portSender_ = std::make_shared<PortSender>(midiSender_);
    interApp_->addMidiSenderPort(midiSender_);
}

// ---- the audio and MIDI state machine -----------------------------------------------------------

void ApplicationDelegate::updateAudioAndMidiState() {
    machine_->update();
}

// ---- LVAppShell and LVMidiHost ---------------------------------------------------------------------

int ApplicationDelegate::mainPatchDollarZero() const {
    return machine_->mainPatchDollarZero();
}

std::vector<int> ApplicationDelegate::voicePatchDollarZeros() const {
    return machine_->voicePatchDollarZeros();
}

void ApplicationDelegate::padlayoutDismiss() {
    if (LVMenuBarActions* bar = menuBar()) bar->padlayoutDismiss();
}

std::shared_ptr<LVMidiSender> ApplicationDelegate::midiSender() {
    return portSender_;
}

// ---- remote triggers --------------------------------------------------------------------------------

void ApplicationDelegate::askToRate(RatingPrompt::Reply reply) {
    QWidget* root = root_ ? root_->view() : nullptr;
    if (!root) return;
    auto* alert = new ui::Alert(root, QStringLiteral("Lunavel"),
                                QStringLiteral("Do you enjoy Lunavel? Tell others what you think."));
    const int rate = alert->addButton(QStringLiteral("Rate Lunavel"));
    const int never = alert->addButton(QStringLiteral("No, Thanks"));
    alert->setCancelButtonIndex(alert->addButton(QStringLiteral("Remind Me Later")));
    alert->setOnClicked([reply = std::move(reply), rate, never](int index) {
        reply(index == rate    ? RatingPrompt::Answer::Rate
              : index == never ? RatingPrompt::Answer::Never
                               : RatingPrompt::Answer::Later);
    });
    ratingQuestion_ = alert;
    alert->raise();
    alert->present(true);
    log("asked whether to rate Lunavel");
}

void ApplicationDelegate::setupRemoteTriggers() {
    if (!interApp_) return;
    auto press = [this](const char* what, std::function<void(LVMenuBarActions&)> act) {
        return [this, what, act = std::move(act)] {
            if (LVMenuBarActions* bar = menuBar()) {
                act(*bar);
            } else {
                // Told once: a host may press a trigger many times before the screen exists.
                logOnce(LogLevel::Info, "app", std::string("remote trigger ") + what + ": no menu bar yet");
            }
        };
    };
    interApp_->addTrigger({"Transpose Up", play::triggerIcon(play::triggerImage("Up"), {}),
                           press("Transpose Up", [](auto& bar) { bar.up(); })});
    interApp_->addTrigger({"Transpose Down", play::triggerIcon(play::triggerImage("Down"), {}),
                           press("Transpose Down", [](auto& bar) { bar.down(); })});
    const QImage padlayout = play::triggerImage("padlayout");
    std::vector<RemoteTrigger> slotTriggers;
    for (int n = 1; n <= 4; ++n) {
        slotTriggers.push_back({"Padlayout " + std::to_string(n),
                                play::triggerIcon(padlayout, std::to_string(n)),
                                press("Padlayout", [n](auto& bar) { bar.remoteTriggerChangePadlayout(n); })});
    }
    interApp_->addTriggerMatrix(std::move(slotTriggers), 1, 4);
}

}  // namespace lv
