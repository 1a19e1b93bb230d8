#pragma once
// The video module ("lunavel-video.so", beside the program), the only part of Lunavel that links the
// web engine (Qt WebEngine): opened with QLibrary when the first video is shown, never at start-up.
//
// The engine reads what it needs from the environment: as root, Chromium's sandbox cannot run and is
// switched off (QTWEBENGINE_DISABLE_SANDBOX, unless the user set it). The application must have been
// made with Qt::AA_ShareOpenGLContexts set.
//
// Threads: main thread only; prepareEnvironment() while the process has no other thread, since
// changing the environment races every thread that reads it.

#include <string>

#include "LVClasses/play/video/VideoPlayer.h"

namespace lv::play {

class VideoModule {
public:
    // The module, opened on the first call; null when it cannot be opened (said once in the log).
    static VideoModule* open();
    // Sets the engine's environment; costs nothing while no video is shown.
    static void prepareEnvironment();
    // Where the module is looked for: beside the program, then in the build folder it was built in.
    static std::string path();

    // A new player, or null. The first one starts the web engine, whose start-up notes (its set-up
    // report, and its sandbox notice where our own log line already says so) stay off the terminal.
    VideoPlayer* makePlayer() const;

private:
    explicit VideoModule(MakeVideoPlayer make) : make_(make) {}
    MakeVideoPlayer make_ = nullptr;
};

}  // namespace lv::play
