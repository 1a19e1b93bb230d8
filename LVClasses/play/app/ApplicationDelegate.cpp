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
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Files.h"
#include "platform/motion/MotionManager.h"
#include "platform/pd/PdBase.h"
#include "platform/urlopen/UrlOpen.h"

namespace lv {

namespace {

ApplicationDelegate*& sharedSlot() {
    static ApplicationDelegate* delegate = nullptr;
    return delegate;
}

constexpr int kMidiVoices = 10;
constexpr int kWishedSampleRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kTicksPerBuffer = 8;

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

ApplicationDelegate::ApplicationDelegate() : ApplicationDelegate(Options{}) {}

ApplicationDelegate::ApplicationDelegate(Options options)
    : options_(std::move(options)),
      controller_(options_.controller ? *options_.controller : LVController::sharedController()),
      resourcesPath_(options_.resourcesPath.empty() ? files::resourcesPath() : options_.resourcesPath),
      log_(options_.log),
      ownBackend_(std::make_unique<AppBackend>(
          AppBackend::Services{&controller_.defaults(), &controller_.runLoop(),
                               [this] { return rating_ ? rating_->uses() : std::int64_t{0}; },
                               [this]() -> QWidget* { return root_ ? root_->view() : nullptr; },
                               [this](const std::string& line) { log(line); }})) {
    backend_ = ownBackend_.get();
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
    if (HUD_) delete HUD_.data();
    window_.reset();  // lets go of the root screen's view before the root screen goes
    root_.reset();
    nsm_.reset();
    midi_.reset();
    interApp_.reset();
    audio_.reset();
    voicePatches_.clear();
    mainPatch_.reset();
}

ApplicationDelegate* ApplicationDelegate::shared() {
    return sharedSlot();
}

LVPlayController& ApplicationDelegate::playController() const {
    return controller_.playController();
}

void ApplicationDelegate::log(const std::string& line) const {
    if (log_) {
        log_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void ApplicationDelegate::setBackend(LVBackendServices* backend) {
    backend_ = backend ? backend : ownBackend_.get();
}

LVMenuBarActions* ApplicationDelegate::menuBar() const {
    return menuBar_ ? menuBar_() : nullptr;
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
}

// ---- start-up and lifecycle ------------------------------------------------------------------------

BackendConfig ApplicationDelegate::backendConfigFromEnvironment() {
    return BackendConfig::load();
}

void ApplicationDelegate::applicationDidFinishLaunching() {
    // 1-3: the backend, the crash reporter, the sound-sharing client.
    backend_->initialise(backendConfigFromEnvironment());
    if (!CrashReporter::start(options_.crashDirectory.empty() ? CrashReporter::defaultDirectory()
                                                              : options_.crashDirectory)) {
        log("crash reports cannot be written");
    }
    soundCloud_ = SoundCloudSettings{}.withEnvironment();
    // 4-5: the window with the screen's bounds, the root screen (which computes its content rectangle).
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Lunavel");
    if (QScreen* screen = QGuiApplication::primaryScreen()) window_->setGeometry(screen->availableGeometry());
    if (options_.makeRootScreen) root_ = options_.makeRootScreen();
    if (root_ && !welcome_) welcome_ = root_->welcome();
    // 6-8: the controllers, the device class, the settings (size detection is on at every launch).
    LVPlayController& play = playController();
    detectDeviceVersion();
    controller_.setAppShell(this);
    if (root_) play.setRootScreen(root_->rootScreen());
    controller_.setLunavel(true);
    controller_.setSizeDetectionOn(true);
    if (root_) controller_.setContentRect(root_->contentRect());
    controller_.loadDefaults();
    // 9: orientation notifications have no desktop counterpart; the window's size is followed by Qt.
    // 10: the print hook.
    setupEngine();
    // 11: audio for playback. Under a session manager, JACK is joined only once the session has
    // opened us, under the client id it gave.
    if (options_.sessionManager && !NsmClient::sessionManagerUrl().empty()) {
        NsmClient::Options session;
        session.log = [this](std::string_view line) { log(std::string(line)); };
        nsm_ = std::make_unique<NsmClient>(std::move(session));
        if (nsm_->ok() && nsm_->waitForOpen(options_.sessionOpenTimeout)) {
            options_.audio.jackClientName = nsm_->clientId();
            options_.audio.connectPhysicalOutputs = false;
        } else {
            log("session manager did not open us; starting on our own");
        }
    }
    configureAudio();
    // 12: the connections observer is registered with the inter-app controller, before its ports (19).
    // 13-15: the voice list, the signal classes, "main.pd".
    voicePatches_.clear();
    registerSignalObjects();
    openMainPatch();
    // 16-18
    log("Number of voices: " + std::to_string(controller_.numberOfVoices()) + ", iPad-Version " +
        std::to_string(ipad_));
    startAudio();
    checkAudioSession();
    // 19
    setupInterApp();
    if (nsm_ && stateDelegate_) nsm_->setStateDelegate(stateDelegate_.get());
    // 20: the root screen in the window, touches on.
    // The play area keeps its 1024 x 768 points, scaled uniformly to fill the window.
    if (root_ && root_->view()) {
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new play::PlayAreaView(root_->view(), window_.get()));
    }
    window_->setAttribute(Qt::WA_AcceptTouchEvents);
    window_->show();
    // 21-22
    updateAudioAndMidiState();
    play.start();
    // 23: a first start.
    if (controller_.firstStart()) {
        backend_->writeNewInstall();
        if (welcome_) welcome_->presentWelcome();
    }
    // 24-26
    rating_ = std::make_unique<RatingPrompt>(controller_.defaults(), options_.ratingAsk, 15, [] {
        const std::string& review = Links::shared().storeReview;
        if (canOpenURL(review)) openURL(review);
    });
    rating_->appLaunched(static_cast<bool>(options_.ratingAsk));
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
    if (audio_) audio_->setActive(false);
}

void ApplicationDelegate::applicationWillEnterForeground() {
    updateAudioAndMidiState();
    checkAudioSession();
    if (audio_) {
        log("ticks: " + std::to_string(audio_->ticksPerBuffer()) + ", blocksize " +
            std::to_string(PdBase::blockSize()) + ", samplerate " + std::to_string(audio_->sampleRate()));
    }
    if (rating_) rating_->appEnteredForeground(static_cast<bool>(options_.ratingAsk));
    backend_->newsMessage();
}

int ApplicationDelegate::supportedInterfaceOrientationsForWindow(bool tabletIdiom) {
    return tabletIdiom ? 30 : 26;
}

void ApplicationDelegate::hudWasHidden() {
    if (!HUD_) return;
    HUD_->hide();
    HUD_->deleteLater();
    HUD_ = nullptr;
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
    if (!audio.log) audio.log = [this](std::string_view line) { log(std::string(line)); };
    audio_ = std::make_unique<AudioController>(
        [](int ticks, const float* in, float* out) { PdBase::processFloat(ticks, in, out); },
        std::move(audio));
    // The result is not examined: a server that decides its own rate (PropertyChanged) is simply
    // followed, and without any backend the engine still runs at the wished rate, unheard.
    audio_->configurePlayback(kWishedSampleRate, kOutputChannels, false, true);
    PdBase::openAudio(0, kOutputChannels, audio_->sampleRate());
    audio_->onSampleRateChanged = [this](int rate) {
        // The signal objects fixed their delay lengths for the old rate: reopen every patch at the
        // new one, then let the state machine and the play controller put everything back.
        log("sample rate changed to " + std::to_string(rate) + ", reopening the patches");
        PdBase::openAudio(0, kOutputChannels, rate);
        const bool hadMain = mainPatch_ != nullptr;
        mainPatch_.reset();
        voicePatches_.clear();
        if (hadMain) openMainPatch();
        updateAudioAndMidiState();
        playController().setup();
    };
}

void ApplicationDelegate::openMainPatch() {
    mainPatch_ = PdFile::openFileNamed("main.pd", resourcesPath_);
    if (mainPatch_) {
        log("opened Mainpatch with $0 = " + std::to_string(mainPatch_->dollarZero()));
    } else {
        log("error: couldn't open patch");
    }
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
    if (!interApp.log) interApp.log = [this](std::string_view line) { log(std::string(line)); };
    interApp_ = std::make_unique<InterAppController>(*audio_, std::move(interApp));
    // Observed before any port exists, so that the first connection is never missed.
    interApp_->addConnectionsObserver([this] { connectionsChanged(); });
    // The host's connection panel has no counterpart on Linux: the JACK graph is the panel.
    output_ = std::make_shared<AudioOutputPort>(AudioOutputPort{"Lunavel Output", "Lunavel Output"});
    // The MIDI engine decides its path itself; a host's wish to send MIDI changes nothing.
    interApp_->setEnableSendingCoreMidiHandler([](bool) {});
    interApp_->addAudioOutputPort(output_);
    stateDelegate_ = std::make_unique<PlayStateDelegate>(playController());
    interApp_->setStateDelegate(stateDelegate_.get());
    midiSender_ = std::make_shared<MidiSendPort>("MIDISend", "Lunavel Notes");
    portSender_ = std::make_shared<PortSender>(midiSender_);
    interApp_->addMidiSenderPort(midiSender_);
}

// ---- the audio and MIDI state machine -----------------------------------------------------------

void ApplicationDelegate::setAudioActive(bool on) {
    if (audio_ && audio_->isActive() != on) audio_->setActive(on);
}

void ApplicationDelegate::soundPart() {
    if (controller_.LunavelSoundWhenMIDIOn()) {
        loadVoicePatches();
        setAudioActive(true);
        return;
    }
    loadMidiVoices();
    if (interApp_ && interApp_->connected()) {
        unloadVoicePatches();
        setAudioActive(true);
    } else {
        setAudioActive(false);
    }
}

void ApplicationDelegate::ensureMidiEngine(bool withSender) {
    if (midi_) return;
    midi_ = std::make_unique<lv::LVMidiController>(static_cast<LVMidiSettings&>(*this), *this,
                                                   controller_.runLoop(), options_.midi);
    if (withSender) midi_->setMidiSender(midiSender());
}

void ApplicationDelegate::updateAudioAndMidiState() {
    machineRan_ = true;
    if (interApp_ && interApp_->midiPortConnected()) {
        soundPart();
        ensureMidiEngine(true);
        midi_->setAudiobusMIDI(true);
        controller_.setAudiobusMIDIOut(true);
        if (!midi_->isActive()) midi_->setActive(true);
        playController().fillUpVoices();
        return;
    }
    if (controller_.MIDIOut()) {
        soundPart();
        ensureMidiEngine(false);
        midi_->setAudiobusMIDI(false);
        controller_.setAudiobusMIDIOut(false);
        if (!midi_->isActive()) midi_->setActive(true);
        // After activation, which itself turns the network session off.
        if (MidiSystem* system = midi_->midi()) system->setNetworkEnabled(controller_.EnableNetworkMIDI());
        playController().fillUpVoices();
    } else {
        loadVoicePatches();
        setAudioActive(true);
        if (midi_ && midi_->isActive()) {
            midi_->setActive(false);
            backend_->trackEvent("MIDI Off");
        }
        // With the host gone and MIDI out off, the MIDI pages must show their switch again rather
        // than "Audiobus MIDI" for a path that no longer exists.
        controller_.setAudiobusMIDIOut(false);
    }
    log("Updated Audio and MIDI states");
}

void ApplicationDelegate::connectionsChanged() {
    // Until start-up first runs the machine, which reads every input afresh, there is nothing to
    // bring in line (the inter-app layer also reports its own ports appearing).
    if (!machineRan_) return;
    if (audio_ && !audio_->isActive() && interApp_ && interApp_->connected()) audio_->setActive(true);
    updateAudioAndMidiState();
}

void ApplicationDelegate::loadVoicePatches() {
    std::int64_t opened = 0;
    for (const auto& entry : voicePatches_) opened += entry.isOpenedPatch() ? 1 : 0;
    if (opened == controller_.numberOfVoices()) return;
    voicePatches_.clear();
    for (int i = 0; i < controller_.numberOfVoices(); ++i) {
        auto file = PdFile::openFileNamed("voice.pd", resourcesPath_);
        if (file) {
            log("opened patch with $0 = " + std::to_string(file->dollarZero()) + ", iteration " +
                std::to_string(i));
            voicePatches_.push_back(VoicePatch{std::move(file), {}});
        } else {
            log("error: couldn't open patch, iteration " + std::to_string(i));
        }
    }
    playController().fillUpVoices();
}

void ApplicationDelegate::loadMidiVoices() {
    voicePatches_.clear();
    for (int i = 0; i < kMidiVoices; ++i)
        voicePatches_.push_back(VoicePatch{nullptr, "MIDI voice " + std::to_string(i)});
    playController().fillUpVoices();
}

void ApplicationDelegate::unloadVoicePatches() {
    for (auto& entry : voicePatches_) {
        if (entry.file) entry.file->closeFile();
    }
}

// ---- LVAppShell and LVMidiHost ---------------------------------------------------------------------

int ApplicationDelegate::mainPatchDollarZero() const {
    return mainPatch_ ? mainPatch_->dollarZero() : 0;
}

std::vector<int> ApplicationDelegate::voicePatchDollarZeros() const {
    std::vector<int> out;
    out.reserve(voicePatches_.size());
    for (const auto& entry : voicePatches_) out.push_back(entry.file ? entry.file->dollarZero() : 0);
    return out;
}

void ApplicationDelegate::padlayoutDismiss() {
    if (LVMenuBarActions* bar = menuBar()) bar->padlayoutDismiss();
}

std::shared_ptr<LVMidiSender> ApplicationDelegate::midiSender() {
    return portSender_;
}

int ApplicationDelegate::midiPressure() const {
    return static_cast<int>(controller_.MIDIPressure());
}

int ApplicationDelegate::touchChannel(int voice) const {
    const auto& map = controller_.touchToChannelMapping();
    const auto it = map.find(std::to_string(voice));
    if (it == map.end()) return 0;
    if (const auto* i = it->second.ifInteger()) return static_cast<int>(*i);
    if (const auto* d = it->second.ifReal()) return static_cast<int>(*d);
    return 0;
}

// ---- remote triggers --------------------------------------------------------------------------------

QImage ApplicationDelegate::drawText(const QString& text, const QImage& image, QPointF point, double scale) {
    const QSizeF size = image.deviceIndependentSize();
    QImage out(QSize(qRound(size.width() * scale), qRound(size.height() * 2 * scale)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);  // 13 points of the play area's coordinates
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 1));
    painter.drawText(QRectF(point, size).toAlignedRect(), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    return out;
}

QImage ApplicationDelegate::bundleImage(const std::string& name) {
    // As the screens' images: drawn at twice the point size ("name@2x.png"), else at the point size.
    const QString base = QString::fromStdString(resourcesPath_ + "/images/" + name);
    QImage image;
    if (QFile::exists(base + "@2x.png") && image.load(base + "@2x.png")) {
        image.setDevicePixelRatio(2.0);
        return image;
    }
    if (QFile::exists(base + ".png") && image.load(base + ".png")) return image;
    log("missing image " + name + ", drawing a plain one");
    // A plain stand-in: an arrow for the transpose triggers, a pad outline for the slot triggers.
    image = QImage(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0, 0.8f, 0.8f, 1), 2));
    if (name == "Up" || name == "Down") {
        QPainterPath arrow;
        const bool up = name == "Up";
        arrow.moveTo(20, up ? 8 : 32);
        arrow.lineTo(34, up ? 30 : 10);
        arrow.lineTo(6, up ? 30 : 10);
        arrow.closeSubpath();
        painter.setBrush(QColor::fromRgbF(0, 0.8f, 0.8f, 1));
        painter.drawPath(arrow);
    } else {
        painter.drawEllipse(QRectF(4, 4, 32, 32));
    }
    return image;
}

namespace {

std::vector<std::uint8_t> encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<std::uint8_t> ApplicationDelegate::triggerIcon(const QImage& image, const std::string& number) {
    if (number.empty()) return encodePng(image);
    return encodePng(
        drawText(QString::fromStdString(number), image, QPointF(15, 16), image.devicePixelRatio()));
}

void ApplicationDelegate::setupRemoteTriggers() {
    if (!interApp_) return;
    auto press = [this](const char* what, std::function<void(LVMenuBarActions&)> act) {
        return [this, what, act = std::move(act)] {
            if (LVMenuBarActions* bar = menuBar()) {
                act(*bar);
            } else {
                log(std::string("remote trigger ") + what + ": no menu bar yet");
            }
        };
    };
    interApp_->addTrigger({"Transpose Up", triggerIcon(bundleImage("Up"), {}),
                           press("Transpose Up", [](auto& bar) { bar.up(); })});
    interApp_->addTrigger({"Transpose Down", triggerIcon(bundleImage("Down"), {}),
                           press("Transpose Down", [](auto& bar) { bar.down(); })});
    const QImage padlayout = bundleImage("padlayout");
    std::vector<RemoteTrigger> slotTriggers;
    for (int n = 1; n <= 4; ++n) {
        slotTriggers.push_back({"Padlayout " + std::to_string(n), triggerIcon(padlayout, std::to_string(n)),
                                press("Padlayout", [n](auto& bar) { bar.remoteTriggerChangePadlayout(n); })});
    }
    interApp_->addTriggerMatrix(std::move(slotTriggers), 1, 4);
}

}  // namespace lv
