#pragma once
// Our layer over the embedded Pure Data engine (libpd), with exactly the facilities the system uses.
//
// Threads and the lock: the engine has one lock (a plain, non-recursive mutex). Every function here
// that touches the engine takes it for the duration of the call, so any thread may call them;
// main-thread sends hold it for microseconds, patch loads for milliseconds. The audio thread's only
// entry point is processFloat(), which never waits for the lock: when another thread holds it, the
// tick is silent. The touch road's sends (queueBang, queueList) take no lock at all while the audio
// thread renders: they wait in a lock-free queue that the audio thread drains at the start of its
// next tick, and that every other taker of the lock drains first, so the engine receives everything
// in the order it was sent. Never call a PdBase function while holding ScopedLock yourself.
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
    // with outChannels. Delivers the queued sends first, then renders, holding the engine lock for the
    // whole call; sets flush-to-zero and denormals-are-zero for the calling thread and restores them
    // after. No allocation, no logging, no I/O waits, and no wait for the lock beyond a few
    // microseconds: when another thread holds it (a patch loading), out is silence and the result
    // false. False (and out untouched) when audio is not open, ticks < 0 or a buffer is missing.
    static bool processFloat(int ticks, const float* in, float* out);
    // Ticks that processFloat() left silent because the lock was taken. Any thread.
    static std::uint64_t skippedTicks();

    // A receiver name resolved once (takes the engine lock), for the queued sends.
    struct Receiver {
        void* symbol = nullptr;
    };
    static Receiver receiver(const std::string& name);
    // Queued sends for the touch road (see the top): no lock and no allocation while the audio
    // thread renders (lists of up to kMaxQueuedList values; longer ones are cut); delivered at once,
    // under the lock, when it does not render (audio off, tests rendering by hand) or the queue is
    // full. A receiver without an object bound to it receives nothing. Main thread only.
    static constexpr int kMaxQueuedList = 16;
    static void queueBang(Receiver to);
    static void queueList(Receiver to, std::span<const float> values);

    // Sends to a named receiver. False when no object is bound to the name. Take the engine lock.
    // Any thread (main thread in practice: the strings may allocate).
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
    // Lines lost because the ring was full. Any thread.
    static std::uint64_t droppedPrintLines();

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
