#pragma once
// The embedded video player that the info screen shows on its video pages: a web view, made by the
// video module (VideoModule.h) so that the web engine loads only when a video is first shown.
//
// The module exports one C function, kMakeVideoPlayer, of type MakeVideoPlayer.
//
// Threads: main thread only.

#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>

namespace lv::play {

// A page swipe that began over the video: a drag with the left button or one finger that went mostly
// sideways (SwipeHold.h), or a sideways wheel or touchpad turn.
struct PageSwipe {
    enum class Phase { Began, Moved, Ended, Cancelled, Wheel };
    Phase phase = Phase::Began;
    QPointF position;   // in the pixels of the player's window
    double time = 0;    // seconds, on the input events' own clock
    QPoint angleDelta;  // Wheel: the turn
};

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
    // Where page swipes over the video go, instead of to the video: a press is held back until it is
    // known to be one, and reaches the video unchanged when it is not (a tap, a drag up or down). The
    // Began of a drag comes with the held press's own position and time. Not while full screen.
    virtual void setPageSwipe(std::function<void(const PageSwipe&)> swipe) = 0;
};

// Makes a player; its widget has no parent until it is given one.
extern "C" {
using MakeVideoPlayer = VideoPlayer* (*)();
}
inline constexpr const char* kMakeVideoPlayer = "lunavel_make_video_player";

}  // namespace lv::play
