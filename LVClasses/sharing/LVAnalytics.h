#pragma once
// Fire-and-forget analytics events ("MIDI Off", "Recording Start", ...), sent through the backend
// client by whoever implements this.
//
// Threads: main thread only.

#include <string>

namespace lv {

class LVAnalytics {
public:
    virtual ~LVAnalytics() = default;
    virtual void trackEvent(const std::string& name) = 0;
};

}  // namespace lv
