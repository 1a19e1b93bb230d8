#pragma once
// How the process reaches a JACK server, decided once in main() before any thread starts (it sets
// environment variables, which no other thread may be reading, and may execute the program again).
//
// PipeWire serves the JACK API through a libjack of its own, installed beside the system's (Debian:
// <libdir>/pipewire-0.3/jack/libjack.so.0) and found first when LD_LIBRARY_PATH names its folder,
// which is all that pw-jack does. A program started on a PipeWire desktop by a desktop entry or a
// link gets jackd's libjack, finds no server, and falls back to PulseAudio with several times the
// latency; so the program does what pw-jack does, by itself, once.
//
// Main thread, before any other thread exists.

#include <string>

namespace lv {

class JackEnvironment {
public:
    // Asks PipeWire's JACK for a period of frames. PipeWire takes the fraction as a duration and
    // scales it to the rate its graph runs at (512/44100 is 512 frames at 44.1 and at 48 kHz); it
    // never sets the graph's rate, and nothing of ours reads a rate from it. A value the user set
    // is kept; jackd ignores it.
    static void requestPeriod(int frames, int rate);

    struct Route {
        bool reexecute = false;  // the caller should call reexecute() (nothing else has run yet)
        std::string line;        // what to log (empty: nothing worth saying)
    };
    // Decides the JACK path: when the libjack the process runs with is jackd's, a PipeWire server
    // runs, no JACK server answers and PipeWire's libjack lies beside the system's, the program is
    // to run again with PipeWire's libjack first on its library path. Run again so, it checks that
    // PipeWire plays to a sound device (a physical playback port); where it does not (a bare server
    // woken by its socket on a PulseAudio desktop), the program is to run once more without it. A
    // marker in the environment keeps this to those two times at most.
    static Route choose();
    // Executes the running program again with argv and the environment choose() prepared. Returns
    // only on failure (with the reason).
    static std::string reexecute(char** argv);

    // The file the process's libjack was loaded from ("" when unknown).
    static std::string loadedLibrary();
    // Whether that libjack is PipeWire's.
    static bool runsPipeWireJack();
};

}  // namespace lv
