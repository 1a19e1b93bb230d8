/*
 * Picks and runs the audio backend for the engine. openBackend() tries the kinds in
 * options_.backends in order and keeps the first that opens. process(), on that backend's audio
 * thread, renders through adapter_ or writes silence depending on rendering_. A lost backend only
 * sets lostFlag_ and raises lostNotice_, and handleLost() closes it later on the main run loop.
 * While JACK is allowed but not in use, a one-second timer calls rejoinJack(), which swaps in a
 * JACK client once one opens; the connections of our JACK ports are kept in links_ and replayed
 * from pendingLinks_. rendering_, resetPending_ and lostFlag_ are the atomics shared across
 * threads.
 */
#include "platform/audio/AudioController.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <cstdio>

#include "platform/audio/JackBackend.h"
#include "platform/audio/OfflineBackend.h"
#include "platform/audio/RtAudioBackend.h"
#include "platform/audio/VectorState.h"
#include "platform/jack/JackClients.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

AudioController::AudioController(RenderFunction render) : AudioController(std::move(render), Options{}) {}

// lostNotice_ is tied to the main run loop, so handleLost() runs there whichever thread called
// lost(). The adapter is configured at once with the default format, before any backend exists.
AudioController::AudioController(RenderFunction render, Options options)
    : render_(std::move(render)),
      options_(std::move(options)),
      lostNotice_(RunLoop::main(), [this] { handleLost(); }) {
    adapter_.configure(format_.inChannels, format_.outChannels, &render_);
}

AudioController::~AudioController() {
    // The timer callback captures this, so the timer is cancelled before the backend is closed.
    if (rejoinTimer_) RunLoop::main().cancel(rejoinTimer_);
    closeBackend(false);
}

void AudioController::log(const std::string& line) {
    logInfo("audio", line);
}

std::string AudioController::jackLine(const JackBackend& j) {
    // The period the client has now, read after activation; later changes are told as they come.
    loggedPeriod_ = j.bufferSize();
    return "JACK client \"" + j.clientName() + "\" at " + std::to_string(format_.sampleRate) +
           " Hz, period " + std::to_string(loggedPeriod_) + " frames";
}

const char* AudioController::backendName() const {
    return backend_ ? backend_->name() : "none";
}

JackBackend* AudioController::jack() const {
    // kind_ is Jack only while backend_ holds a JackBackend, so the cast matches the object.
    return kind_ == Backend::Jack ? static_cast<JackBackend*>(backend_.get()) : nullptr;
}

std::unique_ptr<AudioBackend> AudioController::makeBackend(Backend kind, bool rejoining) {
    AudioBackendHost& host = *this;
    switch (kind) {
        case Backend::Jack: {
            JackBackend::Events events;
            // Listeners are called on a copy of the list, so a listener may add or remove
            // listeners from inside its callback.
            events.portConnection = [this](jack_port_id_t a, jack_port_id_t b, bool connected) {
                if (JackClients::serverGone()) return;  // nothing is asked of a dead server
                noteConnection(a, b, connected);
                for (auto* l : std::vector<JackClientListener*>(jackListeners_))
                    l->jackPortConnection(a, b, connected);
            };
            events.portRegistered = [this] {
                // Links that waited for ports that did not exist yet get another try each time a
                // port is registered.
                if (!pendingLinks_.empty()) restoreConnections();
            };
            events.bufferSize = [this] {
                JackBackend* j = jack();
                if (!j || JackClients::serverGone()) return;
                // PipeWire's JACK tells a joining client the graph's period of the moment, and
                // moves the graph to the period asked for right after.
                const jack_nframes_t period = j->bufferSize();
                // A period of 0, or the one already logged, is not reported again.
                if (period == 0 || period == loggedPeriod_) return;
                openedLine_ = jackLine(*j);
                log("the JACK server now runs a period of " + std::to_string(period) + " frames");
            };
            events.sampleRate = [this](int rate) {
                // JACK reports the rate at activation too, often the one open() already read.
                if (rate <= 0 || rate == format_.sampleRate) return;
                format_.sampleRate = rate;
                log("the JACK server now runs at " + std::to_string(rate) + " Hz");
                if (onSampleRateChanged) onSampleRateChanged(rate);
            };
            // A client that rejoins makes its old connections again rather than the default ones.
            return std::make_unique<JackBackend>(
                host,
                JackBackend::Names{options_.jackClientName, options_.outputPortName,
                                   options_.connectPhysicalOutputs && !rejoining},
                std::move(events));
        }
        case Backend::RtAudio:
            return std::make_unique<RtAudioBackend>(host);
        case Backend::Offline:
            // When pacedOffline is false, the caller drives this backend through renderOffline().
            return std::make_unique<OfflineBackend>(host, options_.pacedOffline);
        case Backend::None:
            break;
    }
    // Backend::None yields no backend, and openBackend() skips it.
    return nullptr;
}

bool AudioController::openBackend() {
    // The old backend is closed before any new one opens.
    closeBackend(false);
    // Before any backend opens: a JACK client calls process() as soon as it is active. Backends
    // may change the rate, never the channels.
    adapter_.configure(format_.inChannels, format_.outChannels, &render_);
    std::string reasons;
    // Kinds are tried in the order given. Each failure adds "name: error" to reasons, joined by ";
    // ", for the log line.
    for (Backend kind : options_.backends) {
        auto backend = makeBackend(kind, false);
        if (!backend) continue;
        // Each attempt opens with a copy, so a failed open leaves format_ unchanged.
        AudioFormat format = format_;
        std::string error;
        if (!backend->open(format, error)) {
            reasons += std::string(reasons.empty() ? "" : "; ") + backend->name() + ": " + error;
            continue;
        }
        format_ = format;
        // Clearing lostFlag_ lets lost() raise the notice again for this backend, and clearing
        // failureLogged_ lets a later failure be logged.
        lostFlag_ = false;
        backend_ = std::move(backend);
        kind_ = kind;
        failureLogged_ = false;
        std::string line;
        if (kind == Backend::Offline) {
            line = "no sound device" + (reasons.empty() ? std::string() : " (" + reasons + ")") +
                   "; rendering offline at " + std::to_string(format_.sampleRate) + " Hz";
        } else if (kind == Backend::Jack) {
            line = jackLine(*jack());
        } else {
            line = std::string(backend_->name()) + " at " + std::to_string(format_.sampleRate) + " Hz";
        }
        // Reopening the same device (for a new period, say) is not news.
        if (line != openedLine_) log(line);
        openedLine_ = line;
        if (auto* j = jack()) {
            jackJoined_ = true;
            for (auto* l : std::vector<JackClientListener*>(jackListeners_)) l->jackClientOpened(*j);
        }
        // The offline backend keeps running while the timer looks for a JACK server to move to.
        if (kind == Backend::Offline) lookForJack();
        backendChanged();
        return true;
    }
    openedLine_.clear();
    // The failure is logged once, until some backend opens again.
    if (!failureLogged_) {
        log("no backend could start (" + reasons + "); going on without sound");
        failureLogged_ = true;
    }
    lookForJack();
    backendChanged();
    return false;
}

void AudioController::backendChanged() {
    if (onBackendChanged) onBackendChanged();
}

void AudioController::lookForJack() {
    // Nothing to do if the timer already runs or JACK is not among the allowed kinds.
    if (rejoinTimer_ || std::find(options_.backends.begin(), options_.backends.end(), Backend::Jack) ==
                            options_.backends.end())
        return;
    rejoinTimer_ = RunLoop::main().repeat(RunLoop::Seconds(1.0), [this] { rejoinJack(); });
}

void AudioController::closeBackend(bool wasLost) {
    if (!backend_) return;
    // rendering_ drops first, so process() writes silence while the backend is being stopped.
    rendering_ = false;
    // Listeners hear of this while the JACK client still exists; wasLost is true only when called
    // from handleLost().
    if (auto* j = jack()) {
        for (auto* l : std::vector<JackClientListener*>(jackListeners_)) l->jackClientClosing(*j, wasLost);
    }
    backend_->stop();
    backend_->close();
    backend_.reset();
    kind_ = Backend::None;
}

AudioController::Status AudioController::configurePlayback(int sampleRate, int numberChannels,
                                                           bool inputEnabled, bool mixingEnabled) {
    mixing_ = mixingEnabled;
    // Channels are clamped to 1 through kMaxChannels, so 0 gives 1. Inputs match the output count,
    // or are 0 when input is off.
    const int channels = std::clamp(numberChannels, 1, PeriodAdapter::kMaxChannels);
    const int inputs = inputEnabled ? channels : 0;
    // The same request again keeps what runs: reopening would drop a JACK client's connections.
    if (backend_ && requestedRate_ == sampleRate && format_.outChannels == channels &&
        format_.inChannels == inputs) {
        return format_.sampleRate == sampleRate ? Status::Ok : Status::PropertyChanged;
    }
    requestedRate_ = sampleRate;
    format_.sampleRate = sampleRate;
    format_.outChannels = std::clamp(numberChannels, 1, PeriodAdapter::kMaxChannels);
    format_.inChannels = inputs;
    // A freshly opened backend is not started, so an active controller starts it again.
    if (!openBackend()) return Status::Error;
    if (active_) setActive(true);
    return format_.sampleRate == sampleRate ? Status::Ok : Status::PropertyChanged;
}

AudioController::Status AudioController::configureTicksPerBuffer(int ticks) {
    // Fewer than one tick counts as one.
    format_.ticksPerBuffer = std::max(1, ticks);
    // JACK's period belongs to the server, so nothing reopens; the result only says whether that
    // period equals ticks * kTickFrames.
    if (kind_ == Backend::Jack) {
        const auto period = static_cast<int>(jack()->bufferSize());
        return period == format_.ticksPerBuffer * PeriodAdapter::kTickFrames ? Status::Ok
                                                                             : Status::PropertyChanged;
    }
    if (backend_) {
        // The sound card's period is fixed when the stream opens.
        const int rate = format_.sampleRate;
        if (!openBackend()) return Status::Error;
        if (active_) setActive(true);
        return format_.sampleRate == rate ? Status::Ok : Status::PropertyChanged;
    }
    return Status::Ok;
}

void AudioController::setActive(bool active) {
    // Switching on what already plays changes nothing: starting afresh would drop the frames the
    // adapter holds, an audible click.
    if (active && active_ && backend_ && rendering_.load()) return;
    active_ = active;
    if (!active) {
        // rendering_ drops before stop(), so process() writes silence meanwhile; a JACK client
        // that stays connected keeps receiving that silence.
        rendering_ = false;
        if (backend_) backend_->stop();
        return;
    }
    if (!backend_ && !openBackend()) return;
    // resetPending_ is set before rendering_, so the first period that renders starts from a
    // cleared adapter.
    resetPending_ = true;
    rendering_ = true;
    std::string error;
    if (!backend_->start(error)) {
        if (!failureLogged_) {
            log(std::string(backend_->name()) + " would not start (" + error + "); going on without sound");
            failureLogged_ = true;
        }
        closeBackend(false);
        lookForJack();
        backendChanged();
    }
}

bool AudioController::isActive() const {
    // setActive(true) with no backend that opens leaves active_ true but this false.
    return active_ && backend_ != nullptr;
}

void AudioController::addJackListener(JackClientListener* listener) {
    if (std::find(jackListeners_.begin(), jackListeners_.end(), listener) == jackListeners_.end()) {
        jackListeners_.push_back(listener);
    }
}

void AudioController::removeJackListener(JackClientListener* listener) {
    jackListeners_.erase(std::remove(jackListeners_.begin(), jackListeners_.end(), listener),
                         jackListeners_.end());
}

bool AudioController::renderOffline(float* const* out, int frames) noexcept {
    // Only an unpaced offline backend lets the caller pull frames; otherwise the result is false
    // and out is left untouched.
    if (kind_ != Backend::Offline || options_.pacedOffline) return false;
    static_cast<OfflineBackend*>(backend_.get())->render(out, frames);
    return true;
}

void AudioController::process(const float* const* in, float* const* out, int frames) noexcept {
    clearUpperVectorState();
    // The acquire load pairs with the stores in setActive(), so a period that sees rendering_ true
    // also sees resetPending_ as it was set before.
    if (!rendering_.load(std::memory_order_acquire)) {
        for (int c = 0; c < adapter_.outChannels(); ++c) std::fill(out[c], out[c] + frames, 0.0f);
        return;
    }
    // exchange makes exactly one period perform the reset, however many times setActive(true) set
    // the flag.
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) adapter_.reset();
    adapter_.process(in, out, frames);
}

void AudioController::lost() noexcept {
    // Only the first call per backend raises the notice; the flag is cleared when a backend opens
    // or JACK rejoins. The closing work waits for handleLost() on the main loop.
    if (!lostFlag_.exchange(true)) lostNotice_.raise();
}

void AudioController::handleLost() {
    // A notice arriving after the backend was already closed finds no backend and does nothing.
    if (!lostFlag_.load() || !backend_) return;
    const std::string name = backend_->name();
    const bool wasJack = kind_ == Backend::Jack;
    closeBackend(true);
    openedLine_.clear();
    if (!failureLogged_) {
        log("" + name + " went away; going on without sound");
        failureLogged_ = true;
    }
    // The connections our JACK ports had are kept, to be remade once a new client joins.
    if (wasJack) pendingLinks_ = links_;
    if (wasJack) lookForJack();
    backendChanged();
}

void AudioController::rejoinJack() {
    // Only while nothing else took over, and only once the process has let go of the old server.
    if (backend_ && kind_ != Backend::Offline) {
        // A device or JACK client is running, so the timer stops; only lookForJack() starts it
        // again.
        RunLoop::main().cancel(rejoinTimer_);
        rejoinTimer_ = 0;
        return;
    }
    if (JackClients::serverGone()) return;
    // jackJoined_ tells makeBackend() this is a rejoin, so physical outputs are not connected by
    // default and the old links are replayed instead.
    auto backend = makeBackend(Backend::Jack, jackJoined_);
    AudioFormat format = format_;
    std::string error;
    // A fallback backend may be rendering: the JACK client calls process() as soon as it is
    // active, and no two threads may render through the adapter at once. Both write silence
    // until the fallback has closed.
    const bool wasRendering = rendering_.exchange(false);
    if (!backend->open(format, error)) {
        // The fallback goes on rendering as before, and the timer tries again a second later.
        rendering_ = wasRendering;
        return;
    }
    RunLoop::main().cancel(rejoinTimer_);
    rejoinTimer_ = 0;
    // closeBackend() sees the fallback, not JACK, so no closing event reaches the JACK listeners.
    closeBackend(false);
    const int oldRate = format_.sampleRate;
    format_ = format;
    lostFlag_ = false;
    failureLogged_ = false;
    backend_ = std::move(backend);
    kind_ = Backend::Jack;
    auto* j = jack();
    openedLine_ = jackLine(*j);
    log(std::string(jackJoined_ ? "rejoined" : "joined") + " the JACK server; " + openedLine_);
    jackJoined_ = true;
    for (auto* l : std::vector<JackClientListener*>(jackListeners_)) l->jackClientOpened(*j);
    // links_ starts empty; the connections restored below are recorded again through
    // noteConnection() as the server reports them.
    links_.clear();
    restoreConnections();
    // After closeBackend() rendering_ is false, so this starts rendering on the new client.
    if (active_) setActive(true);
    // The new server may run at another rate: the engine follows, as when a server changes its rate.
    if (format_.sampleRate != oldRate && onSampleRateChanged) onSampleRateChanged(format_.sampleRate);
    backendChanged();
}

void AudioController::noteConnection(jack_port_id_t a, jack_port_id_t b, bool connected) {
    auto* j = jack();
    if (!j) return;
    jack_client_t* c = j->client();
    // Port ids from the event are looked up on our client; if either port is already gone, nothing
    // is recorded.
    jack_port_t* pa = jack_port_by_id(c, a);
    jack_port_t* pb = jack_port_by_id(c, b);
    if (!pa || !pb) return;
    // Both orders are tried, so a link is recorded whichever end is ours. Links between two of our
    // own ports, or two foreign ones, are ignored.
    for (auto [ours, other] : {std::pair{pa, pb}, std::pair{pb, pa}}) {
        if (!jack_port_is_mine(c, ours) || jack_port_is_mine(c, other)) continue;
        // Our end is kept by short name and joined to the client's current name in
        // restoreConnections(); the other end is kept by full name.
        Link link{jack_port_short_name(ours), jack_port_name(other),
                  (jack_port_flags(ours) & JackPortIsOutput) != 0};
        // Erasing first means a link reported connected twice is kept once, and a disconnect
        // removes it.
        std::erase(links_, link);
        if (connected) links_.push_back(std::move(link));
    }
}

void AudioController::restoreConnections() {
    auto* j = jack();
    if (!j) return;
    jack_client_t* c = j->client();
    std::vector<Link> waiting;
    // Links whose ports do not exist yet stay pending for the next portRegistered event.
    for (const Link& link : pendingLinks_) {
        const std::string ours = j->clientName() + ":" + link.ours;
        if (!jack_port_by_name(c, ours.c_str()) || !jack_port_by_name(c, link.other.c_str())) {
            waiting.push_back(link);
            continue;
        }
        // The output flag keeps the direction: our output feeds the other port, otherwise the
        // other port feeds ours.
        if (link.output)
            jack_connect(c, ours.c_str(), link.other.c_str());
        else
            jack_connect(c, link.other.c_str(), ours.c_str());
    }
    pendingLinks_ = std::move(waiting);
}

void AudioController::setOutputPortName(const std::string& name) {
    if (name == options_.outputPortName) return;
    options_.outputPortName = name;
    // Other backends keep the name for when JACK is next opened.
    if (kind_ != Backend::Jack) return;
    // Reopening gives the JACK port its new name; the reopened client is not started, so an active
    // controller starts it again.
    if (openBackend() && active_) setActive(true);
}

}  // namespace lv
