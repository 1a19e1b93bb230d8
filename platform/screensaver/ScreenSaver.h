#pragma once
// Keeps the desktop's screen saver and idle blanking away while the player wants the screen awake:
// the freedesktop screen-saver interface ("org.freedesktop.ScreenSaver" on the session bus, which
// GNOME, KDE, Xfce and most others serve) is asked to inhibit, and the cookie it returns is handed
// back to lift it. Where there is no session bus or no such service, it says so in the log (once per
// reason) and the screen saver stays as the desktop has it.
//
// Threads: main thread only. Each change makes one D-Bus call that waits at most kTimeoutMs.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace lv {

class ScreenSaverInhibitor {
public:
    static constexpr int kTimeoutMs = 1000;
    // The session bus from the environment.
    ScreenSaverInhibitor();
    // Lifts an inhibition still held.
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Inhibits (true) or lets the screen saver run again (false). Repeating a state does nothing.
    void setInhibited(bool inhibited);
    // True while the desktop holds our inhibition.
    bool inhibited() const { return cookie_.has_value(); }

private:
    void report(const std::string& line);
    std::optional<std::uint32_t> cookie_;
    std::set<std::string> reported_;
};

}  // namespace lv
