#pragma once
// Stand-ins for the layers above the MIDI engine (settings store, app shell, destination screen),
// which are interfaces the engine calls, and a log catcher.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LVClasses/midi/LVMidiHost.h"
#include "tests/support/LogCatcher.h"

namespace lv::test {

struct Settings : LVMidiSettings {
    int pressure = 2;
    std::map<int, int> mapping{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
    int midiPressure() const override { return pressure; }
    int touchChannel(int voice) const override {
        auto it = mapping.find(voice);
        return it == mapping.end() ? 0 : it->second;
    }
};

struct Sender : LVMidiSender {
    std::vector<std::vector<std::uint8_t>> packets;
    void sendPacket(std::uint64_t, const std::uint8_t* bytes, std::size_t size) override {
        packets.emplace_back(bytes, bytes + size);
    }
};

struct Host : LVMidiHost {
    int dismissals = 0;
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
    void padlayoutDismiss() override { ++dismissals; }
    std::shared_ptr<LVMidiSender> midiSender() override { return sender; }
};

struct Refresher : LVMidiDestinationsDelegate {
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

}  // namespace lv::test
