#include "platform/pd/PdBase.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "platform/log/LogLimit.h"
#include "platform/pd/Denormals.h"
#include "platform/pd/PrintRing.h"

#include "m_pd.h"
#include "z_libpd.h"

// The engine's scheduler and sound buffers, exported by the engine library (declared in its
// internal header, which the library does not install).
extern "C" {
t_sample* get_sys_soundin(void);
t_sample* get_sys_soundout(void);
void sched_tick(void);
int sys_pollgui(void);
}

namespace lv {
namespace {

std::atomic<bool> gInitialised{false};
std::once_flag gInitOnce;

std::atomic<bool> gAudioOpen{false};
std::atomic<int> gInChannels{0};
std::atomic<int> gOutChannels{0};

// The print hook runs inside the engine, always serialised by the engine lock (or during start-up,
// before anything else runs), so the line being assembled needs no lock of its own.
PrintRing<1u << 16> gPrintRing;
char gLine[2048];
std::size_t gLineLength = 0;

void printHook(const char* text) {
    for (; *text; ++text) {
        if (*text == '\n') {
            gPrintRing.push(gLine, gLineLength);
            gLineLength = 0;
            continue;
        }
        if (gLineLength == sizeof gLine) {  // an overlong line goes out in pieces
            gPrintRing.push(gLine, gLineLength);
            gLineLength = 0;
        }
        gLine[gLineLength++] = *text;
    }
}

// Main thread only.
PdBase::PrintHandler gPrintHandler;
RunLoop* gPrintLoop = nullptr;
RunLoop::TimerId gPrintTimer = 0;
constexpr RunLoop::Seconds kPrintDrainInterval{0.02};

// ---- The queue of sends ------------------------------------------------------------------------------
// Single producer (the main thread), single consumer (whoever holds the engine lock: the audio
// thread at each tick, or a main-thread taker of the lock). Fixed slots, so nothing allocates. Every
// send is a typed message: a bang, a float and a list are messages with the selectors "bang",
// "float" and "list", which the engine dispatches to the receiver's own methods for them.
struct QueuedSend {
    t_symbol* to;
    t_symbol* selector;
    int count;
    t_atom atoms[PdBase::kMaxQueuedList];
};
constexpr std::size_t kQueueSlots = 2048;
QueuedSend gQueue[kQueueSlots];
std::atomic<std::size_t> gQueueHead{0};  // written by the producer
std::atomic<std::size_t> gQueueTail{0};  // written by the consumer

void deliver(const QueuedSend& m) {
    t_pd* to = m.to->s_thing;
    if (!to) return;
    // pd_typedmess may write into the atoms it is given; the slot stays as it was sent.
    t_atom atoms[PdBase::kMaxQueuedList];
    std::copy(m.atoms, m.atoms + m.count, atoms);
    pd_typedmess(to, m.selector, m.count, atoms);
}

// Under the engine lock.
void drainQueue() {
    std::size_t tail = gQueueTail.load(std::memory_order_relaxed);
    const std::size_t head = gQueueHead.load(std::memory_order_acquire);
    for (; tail != head; ++tail) deliver(gQueue[tail % kQueueSlots]);
    gQueueTail.store(tail, std::memory_order_release);
}

// When the audio thread last rendered (steady clock, ns): sends are queued only while it renders.
std::atomic<std::int64_t> gLastRender{0};
std::atomic<std::uint64_t> gSkippedTicks{0};
std::atomic<std::uint64_t> gPausedTicks{0};
constexpr std::int64_t kRenderingWindowNs = 50'000'000;
constexpr std::int64_t kLockPatienceNs = 20'000;

// The thread that last rendered, by the address of a thread-local (unique per live thread).
thread_local char tThreadTag;
std::atomic<const void*> gRenderThread{nullptr};

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // vDSO: no system call, real-time safe
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Some thread has rendered within the window: audio runs.
bool rendering() {
    return nowNs() - gLastRender.load(std::memory_order_relaxed) < kRenderingWindowNs;
}

bool renderingElsewhere() {
    return rendering() && gRenderThread.load(std::memory_order_relaxed) != &tThreadTag;
}

// Takes the engine lock unless another thread holds it for longer than a few microseconds.
bool tryLockBriefly() {
    if (sys_trylock() == 0) return true;
    const std::int64_t giveUp = nowNs() + kLockPatienceNs;
    do {
        if (sys_trylock() == 0) return true;
    } while (nowNs() < giveUp);
    return false;
}

// ---- Load pauses --------------------------------------------------------------------------------------
// The loader asks (FadeOut); the audio thread renders one tick faded to zero and answers (Paused);
// while paused it writes silence and leaves the lock alone; the loader lets go (FadeIn), and the
// audio thread fades its next tick in (Running).
enum PauseState : int { kRunning, kFadeOut, kPaused, kFadeIn };
std::atomic<int> gPause{kRunning};
std::atomic<int> gPauseDepth{0};
std::atomic<bool> gPauseOwned{false};  // the outermost pause asked the audio thread to stand still
constexpr auto kPauseAnswerTimeout = std::chrono::milliseconds(200);

// Scales the first tick of out (frames x outs interleaved) by a straight ramp.
void ramp(float* out, int frames, int outs, bool in) {
    for (int j = 0; j < frames; ++j) {
        const float g = float(j + 1) / float(frames);
        for (int k = 0; k < outs; ++k) out[j * outs + k] *= in ? g : 1.0f - g;
    }
}

// ---- Names resolved once ----------------------------------------------------------------------------
std::mutex gSymbolsMutex;
std::unordered_map<std::string, t_symbol*> gSymbols;

void enqueue(t_symbol* to, t_symbol* selector, int count, const t_atom* atoms) {
    if (!to || !selector) return;
    const std::size_t head = gQueueHead.load(std::memory_order_relaxed);
    if (!rendering() || head - gQueueTail.load(std::memory_order_acquire) >= kQueueSlots) {
        PdBase::ScopedLock lock;  // delivers what waits first
        QueuedSend m{to, selector, count, {}};
        std::copy(atoms, atoms + count, m.atoms);
        deliver(m);
        return;
    }
    QueuedSend& m = gQueue[head % kQueueSlots];
    m.to = to;
    m.selector = selector;
    m.count = count;
    std::copy(atoms, atoms + count, m.atoms);
    gQueueHead.store(head + 1, std::memory_order_release);
}

void requireInitialised() {
    if (!gInitialised.load(std::memory_order_acquire))
        throw std::logic_error("PdBase: the engine is not initialised");
}

t_pd* receiverNamed(const std::string& name) {
    return gensym(name.c_str())->s_thing;
}

}  // namespace

PdBase::ScopedLock::ScopedLock() {
    sys_lock();
    drainQueue();
}
PdBase::ScopedLock::~ScopedLock() {
    sys_unlock();
}

void PdBase::initialise() {
    std::call_once(gInitOnce, [] {
        // The hook must be in place before libpd_init: the engine copies it while starting.
        libpd_set_printhook(printHook);
        libpd_init();
        gInitialised.store(true, std::memory_order_release);
    });
}

bool PdBase::isInitialised() {
    return gInitialised.load(std::memory_order_acquire);
}

void PdBase::setupClass(void (*setup)()) {
    requireInitialised();
    ScopedLock lock;
    setup();
}

bool PdBase::openAudio(int inChannels, int outChannels, int sampleRate) {
    requireInitialised();
    if (inChannels < 0 || outChannels < 0 || sampleRate < 1) return false;
    LoadPause pause;
    libpd_init_audio(inChannels, outChannels, sampleRate);  // takes the engine lock
    gInChannels.store(inChannels, std::memory_order_relaxed);
    gOutChannels.store(outChannels, std::memory_order_relaxed);
    gAudioOpen.store(true, std::memory_order_release);
    return true;
}

void PdBase::computeAudio(bool on) {
    requireInitialised();
    LoadPause pause;
    ScopedLock lock;
    t_atom arg;
    SETFLOAT(&arg, on ? 1.0f : 0.0f);
    if (t_pd* pd = receiverNamed("pd")) pd_typedmess(pd, gensym("dsp"), 1, &arg);
}

int PdBase::blockSize() {
    return libpd_blocksize();
}

float PdBase::sampleRate() {
    requireInitialised();
    ScopedLock lock;
    return sys_getsr();
}

bool PdBase::processFloat(int ticks, const float* in, float* out) {
    if (!gAudioOpen.load(std::memory_order_acquire) || ticks < 0) return false;
    if (ticks == 0) return true;
    const int ins = gInChannels.load(std::memory_order_relaxed);
    const int outs = gOutChannels.load(std::memory_order_relaxed);
    if (!out || (!in && ins > 0)) return false;
    gRenderThread.store(&tThreadTag, std::memory_order_relaxed);
    gLastRender.store(nowNs(), std::memory_order_relaxed);
    const int frames = libpd_blocksize();
    const std::size_t samples = std::size_t(ticks) * std::size_t(frames) * std::size_t(outs);
    const int pause = gPause.load(std::memory_order_acquire);
    if (pause == kPaused) {
        std::fill(out, out + samples, 0.0f);
        gPausedTicks.fetch_add(std::uint64_t(ticks), std::memory_order_relaxed);
        return false;
    }
    if (!tryLockBriefly()) {
        std::fill(out, out + samples, 0.0f);
        gSkippedTicks.fetch_add(std::uint64_t(ticks), std::memory_order_relaxed);
        return false;
    }
    // A pause asked for: one tick, faded out, and silence after it.
    const int rendered = pause == kFadeOut ? 1 : ticks;
    // What libpd_process_float does, under the lock taken above rather than one that waits.
    {
        ScopedFlushDenormals flush;
        sys_pollgui();
        float* o = out;
        for (int t = 0; t < rendered; ++t) {
            drainQueue();
            t_sample* soundIn = get_sys_soundin();
            for (int j = 0; j < frames; ++j)
                for (int k = 0; k < ins; ++k) soundIn[k * frames + j] = *in++;
            t_sample* soundOut = get_sys_soundout();
            std::fill(soundOut, soundOut + std::size_t(outs) * frames, t_sample(0));
            sched_tick();
            for (int j = 0; j < frames; ++j)
                for (int k = 0; k < outs; ++k) *o++ = soundOut[k * frames + j];
        }
    }
    sys_unlock();
    if (pause == kFadeOut) {
        ramp(out, frames, outs, false);
        std::fill(out + std::size_t(frames) * outs, out + samples, 0.0f);
        gPausedTicks.fetch_add(std::uint64_t(ticks - 1), std::memory_order_relaxed);
        int expected = kFadeOut;
        gPause.compare_exchange_strong(expected, kPaused, std::memory_order_acq_rel);
    } else if (pause == kFadeIn) {
        ramp(out, frames, outs, true);
        int expected = kFadeIn;
        gPause.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel);
    }
    return true;
}

std::uint64_t PdBase::skippedTicks() {
    return gSkippedTicks.load(std::memory_order_relaxed);
}

std::uint64_t PdBase::pausedTicks() {
    return gPausedTicks.load(std::memory_order_relaxed);
}

void PdBase::logMutedTicks() {
    static std::uint64_t logged = 0;  // main thread only
    const std::uint64_t now = skippedTicks();
    if (now == logged) return;
    const std::uint64_t fresh = now - logged;
    logged = now;
    logLimited(LogLevel::Warning, "audio", "muted ticks", "engine",
               std::to_string(fresh) + (fresh == 1 ? " tick" : " ticks") +
                   " of sound muted: the engine was busy elsewhere (" + std::to_string(now) + " in all)");
}

PdBase::LoadPause::LoadPause() {
    if (gPauseDepth.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    // Nobody renders (audio off), or the caller itself does (tests rendering by hand): nothing to wait for.
    if (!renderingElsewhere()) return;
    gPauseOwned.store(true, std::memory_order_relaxed);
    gPause.store(kFadeOut, std::memory_order_release);
    const auto giveUp = std::chrono::steady_clock::now() + kPauseAnswerTimeout;
    while (gPause.load(std::memory_order_acquire) != kPaused) {
        if (std::chrono::steady_clock::now() > giveUp) {
            // The audio thread has stopped calling: it finds the pause when it comes back.
            int expected = kFadeOut;
            gPause.compare_exchange_strong(expected, kPaused, std::memory_order_acq_rel);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

PdBase::LoadPause::~LoadPause() {
    if (gPauseDepth.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (gPauseOwned.exchange(false, std::memory_order_relaxed))
        gPause.store(kFadeIn, std::memory_order_release);
}

PdBase::Symbol PdBase::symbol(const std::string& name) {
    requireInitialised();
    {
        std::lock_guard lock(gSymbolsMutex);
        if (auto it = gSymbols.find(name); it != gSymbols.end()) return Symbol{it->second};
    }
    t_symbol* s = nullptr;
    {
        ScopedLock lock;  // the symbol table is shared with the engine's own thread
        s = gensym(name.c_str());
    }
    std::lock_guard lock(gSymbolsMutex);
    gSymbols.emplace(name, s);
    return Symbol{s};
}

bool PdBase::hasReceiver(Receiver to) {
    return to.symbol && static_cast<t_symbol*>(to.symbol)->s_thing;
}

void PdBase::queueBang(Receiver to) {
    enqueue(static_cast<t_symbol*>(to.symbol), &s_bang, 0, nullptr);
}

void PdBase::queueFloat(Receiver to, float value) {
    t_atom atom;
    SETFLOAT(&atom, value);
    enqueue(static_cast<t_symbol*>(to.symbol), &s_float, 1, &atom);
}

void PdBase::queueList(Receiver to, std::span<const float> values) {
    t_atom atoms[kMaxQueuedList];
    const int n = static_cast<int>(std::min<std::size_t>(values.size(), kMaxQueuedList));
    for (int i = 0; i < n; ++i) SETFLOAT(&atoms[i], values[std::size_t(i)]);
    enqueue(static_cast<t_symbol*>(to.symbol), &s_list, n, atoms);
}

void PdBase::queueMessage(Receiver to, Symbol selector, std::span<const QueuedArg> args) {
    t_atom atoms[kMaxQueuedList];
    const int n = static_cast<int>(std::min<std::size_t>(args.size(), kMaxQueuedList));
    for (int i = 0; i < n; ++i) {
        const QueuedArg& a = args[std::size_t(i)];
        if (const float* f = std::get_if<float>(&a)) {
            SETFLOAT(&atoms[i], *f);
        } else {
            auto* s = static_cast<t_symbol*>(std::get<Symbol>(a).symbol);
            SETSYMBOL(&atoms[i], s ? s : &s_);
        }
    }
    enqueue(static_cast<t_symbol*>(to.symbol), static_cast<t_symbol*>(selector.symbol), n, atoms);
}

void PdBase::queueMessage(const std::string& receiver, const std::string& selector,
                          const std::vector<PdArg>& args) {
    std::vector<QueuedArg> resolved;
    resolved.reserve(args.size());
    for (const PdArg& a : args) {
        if (const float* f = std::get_if<float>(&a))
            resolved.emplace_back(*f);
        else
            resolved.emplace_back(symbol(std::get<std::string>(a)));
    }
    queueMessage(symbol(receiver), symbol(selector), resolved);
}

bool PdBase::sendBang(const std::string& receiver) {
    requireInitialised();
    ScopedLock lock;
    t_pd* to = receiverNamed(receiver);
    if (!to) return false;
    pd_bang(to);
    return true;
}

bool PdBase::sendFloat(const std::string& receiver, float value) {
    requireInitialised();
    ScopedLock lock;
    t_pd* to = receiverNamed(receiver);
    if (!to) return false;
    pd_float(to, value);
    return true;
}

bool PdBase::sendList(const std::string& receiver, std::span<const float> values) {
    requireInitialised();
    // Every touch sends a short list: those are assembled on the stack, so a touch never allocates.
    constexpr std::size_t kShortList = 32;
    t_atom shortAtoms[kShortList];
    std::vector<t_atom> longAtoms;
    t_atom* atoms = shortAtoms;
    if (values.size() > kShortList) {
        longAtoms.resize(values.size());
        atoms = longAtoms.data();
    }
    for (std::size_t i = 0; i < values.size(); ++i) SETFLOAT(&atoms[i], values[i]);
    ScopedLock lock;
    t_pd* to = receiverNamed(receiver);
    if (!to) return false;
    pd_list(to, &s_list, static_cast<int>(values.size()), atoms);
    return true;
}

bool PdBase::sendMessage(const std::string& receiver, const std::string& selector,
                         const std::vector<PdArg>& args) {
    requireInitialised();
    std::vector<t_atom> atoms(args.size());
    ScopedLock lock;  // the symbol table is shared with the engine's own thread
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const float* f = std::get_if<float>(&args[i]))
            SETFLOAT(&atoms[i], *f);
        else
            SETSYMBOL(&atoms[i], gensym(std::get<std::string>(args[i]).c_str()));
    }
    t_pd* to = receiverNamed(receiver);
    if (!to) return false;
    pd_typedmess(to, gensym(selector.c_str()), static_cast<int>(atoms.size()), atoms.data());
    return true;
}

float PdBase::mtof(float note) {
    return ::mtof(note);
}

void PdBase::setPrintHandler(PrintHandler handler, RunLoop& loop) {
    if (gPrintTimer != 0) {
        gPrintLoop->cancel(gPrintTimer);
        gPrintTimer = 0;
        gPrintLoop = nullptr;
    }
    gPrintHandler = std::move(handler);
    if (!gPrintHandler) return;
    gPrintLoop = &loop;
    gPrintTimer = loop.repeat(kPrintDrainInterval, [] { drainPrint(); });
}

void PdBase::drainPrint() {
    logMutedTicks();
    if (!gPrintHandler) return;
    std::string line;
    while (gPrintHandler && gPrintRing.pop(line)) {
        PrintHandler handler = gPrintHandler;  // a handler may replace itself while it runs
        handler(line);
    }
}

}  // namespace lv
