// One pitch-bend send: the table update, the channel's average and the delivery, to one JACK MIDI
// destination on a real JACK server (dummy driver), and to the inter-app port alone. Counts heap
// allocations per send (on the sending thread).

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "LVClasses/midi/LVMidiController.h"
#include "platform/log/Log.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/JackServer.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

struct Settings : LVMidiSettings {
    int midiPressure() const override { return 2; }
    int touchChannel(int) const override { return 1; }
};

struct NullSender : LVMidiSender {
    void sendPacket(std::uint64_t, const std::uint8_t*, std::size_t) override {}
};

struct Host : LVMidiHost {
    std::shared_ptr<LVMidiSender> sender = std::make_shared<NullSender>();
    void padlayoutDismiss() override {}
    std::shared_ptr<LVMidiSender> midiSender() override { return sender; }
};

// paceEvery: pause the clock after that many sends and let the JACK server's cycles drain the
// queue, so that the run measures sends and not an overflowing queue (no player sends this fast).
void bend(benchmark::State& state, LVMidiController& engine, int paceEvery = 0) {
    // Eight voices on one channel, as in full play: each send averages all of them.
    const LVMidiPad pad{60, 0.1f, 0};
    LVMidiNote note;
    for (int voice = 0; voice < 8; ++voice) {
        note = engine.sendMidiNoteOn(pad, 100, voice);
        engine.sendMidiPitchbend(0.5f, voice, note);
    }
    float b = 0;
    test::AllocationTrap::reset();
    test::AllocationTrap::armThisThread();
    int sent = 0;
    for (auto _ : state) {
        engine.sendMidiPitchbend(b, 7, note);
        b = b >= 1.0f ? 0.0f : b + 0.001f;
        if (paceEvery && ++sent == paceEvery) {
            test::AllocationTrap::disarmThisThread();
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            sent = 0;
            state.ResumeTiming();
            test::AllocationTrap::armThisThread();
        }
    }
    test::AllocationTrap::disarmThisThread();
    state.counters["allocations_per_send"] = benchmark::Counter(
        static_cast<double>(test::AllocationTrap::count()) / static_cast<double>(state.iterations()));
}

MidiSystem::Options options() {
    MidiSystem::Options o;
    o.api = MidiApi::Jack;
    o.networkPort = 0;
    o.networkAddress = htonl(INADDR_LOOPBACK);
    return o;
}

void BM_PitchbendToJackDestination(benchmark::State& state) {
    setLogSink([](lv::LogLevel, std::string_view, std::string_view) {});
    // A short period, so that the server's cycles drain the sending port's queue as fast as we fill it.
    test::JackServer server(test::JackServer::Options{48000, 32, 10});
    server.makeDefault();
    jack_client_t* destination = jack_client_open("bench-destination", JackNoStartServer, nullptr);
    jack_port_register(destination, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_activate(destination);
    {
        ManualRunLoop loop;
        Settings settings;
        Host host;
        LVMidiController engine(settings, host, loop, options());
        engine.setActive(true);
        if (engine.midi()->destinations().size() != 1) state.SkipWithError("the destination is not listed");
        bend(state, engine, 256);
    }
    jack_client_close(destination);
}
BENCHMARK(BM_PitchbendToJackDestination)->Iterations(25600)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PitchbendToInterAppPort(benchmark::State& state) {
    setLogSink([](lv::LogLevel, std::string_view, std::string_view) {});
    ManualRunLoop loop;
    Settings settings;
    Host host;
    LVMidiController engine(settings, host, loop, options());
    engine.setAudiobusMIDI(true);
    engine.setActive(true);
    bend(state, engine);
}
BENCHMARK(BM_PitchbendToInterAppPort)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace lv
