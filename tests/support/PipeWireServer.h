#pragma once
// A private PipeWire server for tests: its own configuration (a dummy driver that clocks the graph, a
// null sink in place of a sound card, no session manager) and its own runtime folder, so that it never meets
// the desktop's server nor another test's. The graph runs at the rate given and may run at no other
// (default.clock.rate and default.clock.allowed-rates), as a desktop's does. The constructor returns
// once the server's socket is there; it throws, with the server's output, when PipeWire cannot
// start, so that a test needing it fails loudly. The destructor stops the server.
//
// JACK clients reach it through PipeWire's libjack (run the test through pw-jack) once makeDefault()
// has pointed the process's XDG_RUNTIME_DIR at its runtime folder.
//
// Main thread only (the test's thread), before the process starts other threads.

#include <sys/types.h>

#include <string>

namespace lv::test {

class PipeWireServer {
public:
    struct Options {
        int rate = 48000;
        int quantum = 1024;  // the graph's period while no client asks for another
        // A sink that stands for the desktop's sound card (JACK clients see its physical playback
        // ports), as a session manager would set one up; without it, a bare server.
        bool soundCard = true;
        double startTimeout = 10;
    };

    PipeWireServer();
    explicit PipeWireServer(Options options);
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // The folder holding the server's socket ("pipewire-0").
    const std::string& runtimeDir() const { return runtime_; }
    // Points XDG_RUNTIME_DIR at runtimeDir() (and clears PIPEWIRE_REMOTE).
    void makeDefault() const;
    std::string log() const;

private:
    std::string dir_, runtime_, logPath_;
    pid_t pid_ = -1;
};

}  // namespace lv::test
