#pragma once
// Whether a press over the video is the start of a page swipe or the video's own.
//
// The player holds a press back until this says: a pointer that goes more than kSlop points, mostly
// sideways, before it lets go swipes the page; one let go first (a tap), one that goes mostly up or
// down, one held still for kLongHold first (a press on the video's own controls, its seek bar) or one
// given up by the player (a second finger) is the video's, and gets what was held back. A release is
// also the last move: a pointer let go far to the side, even outside the video, swiped.
//
// Positions in points, times in seconds of one clock. Plain logic, on whatever thread owns it.

#include <cmath>

namespace lv::play {

class SwipeHold {
public:
    enum class Verdict { Holding, Swipe, Video };

    static constexpr double kSlop = 10;
    static constexpr double kLongHold = 0.5;

    void press(double x, double y, double time) {
        verdict_ = Verdict::Holding;
        x_ = x;
        y_ = y;
        time_ = time;
    }
    Verdict move(double x, double y, double time) {
        if (verdict_ != Verdict::Holding) return verdict_;
        if (time - time_ >= kLongHold) return verdict_ = Verdict::Video;
        const double dx = std::abs(x - x_), dy = std::abs(y - y_);
        if (std::hypot(dx, dy) > kSlop) verdict_ = dx > dy ? Verdict::Swipe : Verdict::Video;
        return verdict_;
    }
    Verdict release(double x, double y, double time) {
        move(x, y, time);
        if (verdict_ == Verdict::Holding) verdict_ = Verdict::Video;
        return verdict_;
    }
    // The hold ran out, or the player gives the press to the video for a reason of its own.
    Verdict giveUp() {
        if (verdict_ == Verdict::Holding) verdict_ = Verdict::Video;
        return verdict_;
    }
    Verdict verdict() const { return verdict_; }

private:
    Verdict verdict_ = Verdict::Video;
    double x_ = 0, y_ = 0, time_ = 0;
};

}  // namespace lv::play
