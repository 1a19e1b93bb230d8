#pragma once
// The MIDI layer's log: short English lines to the system log (standard error), or to a sink that
// the app or a test installs.

#include <functional>
#include <string>

namespace lv {

using MidiLogSink = std::function<void(const std::string& line)>;

// Writes one line. Any thread except the audio thread (takes the log's own lock).
void midiLog(const std::string& line);
// Replaces where lines go; an empty sink restores standard error. Any thread (takes the log's lock);
// the sink is called under that lock, so it must not log itself.
void setMidiLogSink(MidiLogSink sink);

}  // namespace lv

namespace lv {
// Writes the line unless the same line was already written by this call (bounded memory), so that a
// condition retried every second (no MIDI server) is told once. Any thread but the audio thread.
void midiLogOnce(const std::string& line);
}  // namespace lv
