#pragma once
// What the MIDI output engine needs of the layers above it: the application shell's inter-app MIDI
// port and the menu bar's popover. The app shell implements these; the engine only calls them.
//
// Threads: main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lv {

// The inter-app MIDI output port: sends to whatever the inter-app host has connected to it.
class LVMidiSender {
public:
    virtual ~LVMidiSender() = default;
    // One packet: size bytes (at most 65535) stamped with hostTime (CLOCK_MONOTONIC, nanoseconds).
    virtual void sendPacket(std::uint64_t hostTime, const std::uint8_t* bytes, std::size_t size) = 0;
};

class LVMidiHost {
public:
    virtual ~LVMidiHost() = default;
    // Closes the menu bar's open popover; nothing happens when none is open.
    virtual void padlayoutDismiss() = 0;
    // The inter-app MIDI port as it is now; null when there is none.
    virtual std::shared_ptr<LVMidiSender> midiSender() = 0;
};

// The destination list screen, told to refresh when a destination appears or goes away.
class LVMidiDestinationsDelegate {
public:
    virtual ~LVMidiDestinationsDelegate() = default;
    virtual void refresh() = 0;
};

// The settings the engine reads on every message (the settings store implements it).
class LVMidiSettings {
public:
    virtual ~LVMidiSettings() = default;
    // MIDIPressure: 1 key pressure, any other value channel pressure.
    virtual int midiPressure() const = 0;
    // touchToChannelMapping's integer under the voice number as decimal text; 0 when missing.
    virtual int touchChannel(int voice) const = 0;
};

}  // namespace lv
