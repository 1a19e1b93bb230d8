/*
 * Sends the MIDI layer's log lines to an installed sink or to standard error, one line at a time
 * under one mutex. midiLogOnce first filters repeats through its own set, then calls midiLog after
 * releasing its own lock.
 */
#include "platform/midi/MidiLog.h"

#include <cstdio>
#include <mutex>

namespace lv {
namespace {
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}
MidiLogSink& logSink() {
    static MidiLogSink sink;
    return sink;
}
}  // namespace

void midiLog(const std::string& line) {
    std::lock_guard lock(logMutex());
    if (logSink()) {
        logSink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void setMidiLogSink(MidiLogSink sink) {
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

}  // namespace lv

#include <set>

namespace lv {
void midiLogOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard lock(mutex);
        if (told.contains(line)) return;
        // After 64 distinct lines the set is emptied, so earlier lines can be written again.
        if (told.size() >= 64) told.clear();
        told.insert(line);
    }
    midiLog(line);
}
}  // namespace lv
