#include "platform/pd/PdBase.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>

#include "platform/pd/Denormals.h"
#include "platform/pd/PrintRing.h"

#include "m_pd.h"
#include "z_libpd.h"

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
    if (!out || (!in && gInChannels.load(std::memory_order_relaxed) > 0)) return false;
    ScopedFlushDenormals flush;
    libpd_process_float(ticks, in, out);  // takes the engine lock
    return true;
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
