#include "platform/pd/PdBase.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>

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

// ---- The queue of the touch road's sends -----------------------------------------------------------
// Single producer (the main thread), single consumer (whoever holds the engine lock: the audio
// thread at each tick, or a main-thread taker of the lock). Fixed slots, so nothing allocates.
struct QueuedSend {
    t_symbol* to;
    int count;  // -1: bang; otherwise a list of count values
    float values[PdBase::kMaxQueuedList];
};
constexpr std::size_t kQueueSlots = 2048;
QueuedSend gQueue[kQueueSlots];
std::atomic<std::size_t> gQueueHead{0};  // written by the producer
std::atomic<std::size_t> gQueueTail{0};  // written by the consumer

void deliver(const QueuedSend& m) {
    t_pd* to = m.to->s_thing;
    if (!to) return;
    if (m.count < 0) {
        pd_bang(to);
        return;
    }
    t_atom atoms[PdBase::kMaxQueuedList];
    for (int i = 0; i < m.count; ++i) SETFLOAT(&atoms[i], m.values[i]);
    pd_list(to, &s_list, m.count, atoms);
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
constexpr std::int64_t kRenderingWindowNs = 50'000'000;
constexpr std::int64_t kLockPatienceNs = 20'000;

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // vDSO: no system call, real-time safe
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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

void enqueue(PdBase::Receiver to, int count, const float* values) {
    auto* symbol = static_cast<t_symbol*>(to.symbol);
    if (!symbol) return;
    const std::size_t head = gQueueHead.load(std::memory_order_relaxed);
    const bool rendering = nowNs() - gLastRender.load(std::memory_order_relaxed) < kRenderingWindowNs;
    if (!rendering || head - gQueueTail.load(std::memory_order_acquire) >= kQueueSlots) {
        PdBase::ScopedLock lock;  // delivers what waits first
        QueuedSend m{symbol, count, {}};
        for (int i = 0; i < count; ++i) m.values[i] = values[i];
        deliver(m);
        return;
    }
    QueuedSend& m = gQueue[head % kQueueSlots];
    m.to = symbol;
    m.count = count;
    for (int i = 0; i < count; ++i) m.values[i] = values[i];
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
    libpd_init_audio(inChannels, outChannels, sampleRate);  // takes the engine lock
    gInChannels.store(inChannels, std::memory_order_relaxed);
    gOutChannels.store(outChannels, std::memory_order_relaxed);
    gAudioOpen.store(true, std::memory_order_release);
    return true;
}

void PdBase::computeAudio(bool on) {
    requireInitialised();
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
    gLastRender.store(nowNs(), std::memory_order_relaxed);
    const int frames = libpd_blocksize();
    if (!tryLockBriefly()) {
        std::fill(out, out + std::size_t(ticks) * frames * outs, 0.0f);
        gSkippedTicks.fetch_add(std::uint64_t(ticks), std::memory_order_relaxed);
        return false;
    }
    // What libpd_process_float does, under the lock taken above rather than one that waits.
    ScopedFlushDenormals flush;
    sys_pollgui();
    for (int t = 0; t < ticks; ++t) {
        drainQueue();
        t_sample* soundIn = get_sys_soundin();
        for (int j = 0; j < frames; ++j)
            for (int k = 0; k < ins; ++k) soundIn[k * frames + j] = *in++;
        t_sample* soundOut = get_sys_soundout();
        std::fill(soundOut, soundOut + std::size_t(outs) * frames, t_sample(0));
        sched_tick();
        for (int j = 0; j < frames; ++j)
            for (int k = 0; k < outs; ++k) *out++ = soundOut[k * frames + j];
    }
    sys_unlock();
    return true;
}

std::uint64_t PdBase::skippedTicks() {
    return gSkippedTicks.load(std::memory_order_relaxed);
}

PdBase::Receiver PdBase::receiver(const std::string& name) {
    requireInitialised();
    ScopedLock lock;  // the symbol table is shared with the engine's own thread
    return Receiver{gensym(name.c_str())};
}

void PdBase::queueBang(Receiver to) {
    enqueue(to, -1, nullptr);
}

void PdBase::queueList(Receiver to, std::span<const float> values) {
    enqueue(to, static_cast<int>(std::min<std::size_t>(values.size(), kMaxQueuedList)), values.data());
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
    if (!gPrintHandler) return;
    std::string line;
    while (gPrintHandler && gPrintRing.pop(line)) {
        PrintHandler handler = gPrintHandler;  // a handler may replace itself while it runs
        handler(line);
    }
}

std::uint64_t PdBase::droppedPrintLines() {
    return gPrintRing.dropped();
}

}  // namespace lv
