#pragma once
// The embedded video player that the info screen shows on its video pages: a web view, made by the
// video module (VideoModule.h) so that the web engine loads only when a video is first shown.
//
// The module exports one C function, kMakeVideoPlayer, of type MakeVideoPlayer.
//
// Threads: main thread only.

#include <QString>
#include <QWidget>

namespace lv::play {

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    // The player's widget. It owns the player: deleting it ends the player.
    // While it is hidden the page is frozen, so that a playing video stops sounding; shown, it is
    // active again (paused where it was).
    virtual QWidget* widget() = 0;
    // Loads an HTML document, with no base address.
    virtual void setHtml(const QString& html) = 0;
    // Widget pixels per document pixel.
    virtual void setZoomFactor(double factor) = 0;
};

// Makes a player; its widget has no parent until it is given one.
extern "C" {
using MakeVideoPlayer = VideoPlayer* (*)();
}
inline constexpr const char* kMakeVideoPlayer = "lunavel_make_video_player";

}  // namespace lv::play
