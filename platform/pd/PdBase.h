#pragma once
// Our layer over the embedded Pure Data engine (libpd), with exactly the facilities the system uses.
//
// Threads and the lock: the engine has one lock (a plain, non-recursive mutex). The audio thread's
// only entry point is processFloat(), which tries the lock once per call and never waits for it
// beyond a few microseconds: when another thread holds it, the call's ticks are silent and counted
// (skippedTicks). So that this never happens while sound plays, the main thread does not take the
// lock for what it does during play:
//  - messages (queueBang, queueFloat, queueList, queueMessage) wait in a lock-free queue that the
//    audio thread drains at the start of each tick, and that every other taker of the lock drains
//    first, so the engine receives everything in the order it was sent;
//  - names are resolved once (receiver, symbol) and kept: only the first request of a name takes the
//    lock, so resolve the names a part will send to when that part is made, not on its first send;
//  - what must hold the lock for long (opening or closing a patch, opening audio) does so inside a
//    LoadPause, which first has the audio thread fade its output to zero over one tick and stand
//    still, and lets it fade back in afterwards: a pause, never a step to hard zeros.
// The blocking sends (sendBang, sendFloat, ...) take the lock; they are for tests and tools that
// render by hand. Never call a PdBase function while holding ScopedLock yourself.
//
// The engine can be started once per process: initialise() is idempotent, and nothing is ever torn down.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace lv {

// One argument of a typed message: a float or a symbol.
using PdArg = std::variant<float, std::string>;

class PdBase {
public:
    using PrintHandler = std::function<void(const std::string& line)>;

    // Starts the engine with all vanilla classes and routes its print output into the print ring.
    // Idempotent. Call from the main thread before anything else here; takes no lock (nothing else
    // can run in the engine yet).
    static void initialise();
    static bool isInitialised();

    // Runs a signal class's setup function (class_new, class_addmethod, ...) under the engine lock.
    // Any thread (start-up on the main thread in practice). The engine must be initialised.
    static void setupClass(void (*setup)());

    // Opens the engine's audio side: channel counts of the interleaved buffers processFloat() takes,
    // and the sample rate. False for negative channel counts or a sample rate below 1 (nothing changes).
    // Takes the engine lock. Any thread, but never while another thread renders with other buffers.
    static bool openAudio(int inChannels, int outChannels, int sampleRate);
    // DSP on or off (the message "dsp" to the receiver "pd"). Takes the engine lock.
    static void computeAudio(bool on);

    // Frames per engine tick (64). Any thread, no lock.
    static int blockSize();
    // The engine's sample rate. Takes the engine lock.
    static float sampleRate();

    // REAL-TIME ENTRY POINT (audio thread). Renders ticks x blockSize() frames: in holds ticks x
    // blockSize() x inChannels interleaved samples (may be null when there are no inputs), out as many
    // with outChannels. Tries the engine lock once, then delivers the queued sends and renders every
    // tick under it; sets flush-to-zero and denormals-are-zero for the calling thread and restores them
    // after. No allocation, no logging, no I/O waits, and no wait for the lock beyond a few
    // microseconds: when another thread holds it, out is silence and the result false. During a
    // LoadPause it renders one tick faded to zero, then silence without touching the lock, and fades
    // the first tick after the pause in. False (and out untouched) when audio is not open, ticks < 0
    // or a buffer is missing.
    static bool processFloat(int ticks, const float* in, float* out);
    // Ticks that processFloat() left silent because another thread held the lock (muted ticks: a
    // click while sound plays). Any thread.
    static std::uint64_t skippedTicks();
    // Ticks left silent on purpose, inside LoadPauses. Any thread.
    static std::uint64_t pausedTicks();
    // Logs, through the rate-limited log, how many ticks were muted since the last call, if any.
    // Main thread (the print drain calls it too).
    static void logMutedTicks();

    // A symbol of the engine, resolved once: a receiver's name, a message's selector or a symbol
    // argument. Engine symbols live as long as the process.
    struct Symbol {
        void* symbol = nullptr;
    };
    using Receiver = Symbol;
    // The symbol for name. The first request of a name takes the engine lock (briefly); later ones
    // only the small lock of the names already resolved, never the engine's. Any thread.
    static Symbol symbol(const std::string& name);
    static Receiver receiver(const std::string& name) { return symbol(name); }
    // Whether an object is bound to the receiver now. Objects bind and unbind as patches open and
    // close, which only the main thread does: main thread, no lock.
    static bool hasReceiver(Receiver to);

    // Queued sends (see the top): no lock and no allocation while the audio thread renders;
    // delivered at once, under the lock, when it does not render (audio off, tests rendering by
    // hand) or the queue is full. At most kMaxQueuedList numbers or arguments (longer ones are cut).
    // A receiver without an object bound to it receives nothing. Main thread only.
    static constexpr int kMaxQueuedList = 16;
    using QueuedArg = std::variant<float, Symbol>;
    static void queueBang(Receiver to);
    static void queueFloat(Receiver to, float value);
    static void queueList(Receiver to, std::span<const float> values);
    static void queueMessage(Receiver to, Symbol selector, std::span<const QueuedArg> args = {});
    // The same by name: the names go through symbol() (resolved once, see there).
    static void queueBang(const std::string& receiver) { queueBang(symbol(receiver)); }
    static void queueFloat(const std::string& receiver, float value) { queueFloat(symbol(receiver), value); }
    static void queueMessage(const std::string& receiver, const std::string& selector,
                             const std::vector<PdArg>& args = {});

    // While one exists, the audio thread stands still (see the top): made around work that holds the
    // engine lock for long. The first one made waits for the audio thread's faded tick (at most
    // about one period, and never when no thread renders or the caller is the one rendering); nested
    // ones do nothing more. Any one thread at a time (the main thread in practice).
    class LoadPause {
    public:
        LoadPause();
        ~LoadPause();
        LoadPause(const LoadPause&) = delete;
        LoadPause& operator=(const LoadPause&) = delete;
    };

    // Sends to a named receiver. False when no object is bound to the name. Take the engine lock, so
    // not for use while sound plays (see the top). Any thread.
    static bool sendBang(const std::string& receiver);
    static bool sendFloat(const std::string& receiver, float value);
    static bool sendList(const std::string& receiver, std::span<const float> values);
    static bool sendMessage(const std::string& receiver, const std::string& selector,
                            const std::vector<PdArg>& args = {});

    // The engine's own MIDI-note-to-frequency function. Any thread, no lock (pure function).
    static float mtof(float note);

    // The engine's print output, concatenated into whole lines (without the trailing newline), is
    // handed to handler on the main thread by a repeating 0.02 s drain on loop. A null handler stops
    // the drain. Main thread only. Lines printed while no handler is set wait in the ring (which
    // holds 64 KiB; lines that find it full are dropped and counted).
    static void setPrintHandler(PrintHandler handler, RunLoop& loop = RunLoop::main());
    // Delivers every waiting line to the handler now (what the timer does). Main thread only.
    static void drainPrint();

    // Holds the engine lock for its lifetime, for work done directly against the engine's own C
    // interface (creating objects in tests, for instance), after delivering the queued sends. Any
    // thread; blocks while the audio thread renders a buffer.
    class ScopedLock {
    public:
        ScopedLock();
        ~ScopedLock();
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
    };
};

}  // namespace lv
