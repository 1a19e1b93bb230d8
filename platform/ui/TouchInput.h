#pragma once
// Reads the input events a widget receives as touches for the gesture recognizers (Gestures.h): the
// points of a touch screen that changed (Qt lists the stationary ones too), a mouse as one touch from
// press to release (mouse events that Qt made up from touches are skipped: the touches came first),
// and a touchpad's pinch (native zoom gestures) as zoom steps. A cancelled touch sequence cancels
// every touch of its device that is still down, whether or not the event lists it.
//
// Positions are in the receiving widget's coordinates; timestamps in seconds of the events' clock.
// Main thread only.

#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QEvent;

namespace lv::ui {

struct InputPoint {
    enum class Phase { Began, Moved, Ended, Cancelled };
    Phase phase = Phase::Began;
    std::uint64_t id = 0;
    QPointF position;
    double timestamp = 0;
};

struct InputZoom {
    enum class Phase { Began, Changed, Ended };
    Phase phase = Phase::Began;
    QPointF position;
    double delta = 0;  // relative size change of this step (0.1 = 10 % larger)
    double timestamp = 0;
};

class TouchInput {
public:
    // Times the input by clock (seconds) instead of the events' own timestamps: tests move it by hand.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Appends what event holds to points and zooms; false when it is no input event of these kinds.
    bool read(const QEvent* event, std::vector<InputPoint>& points, std::vector<InputZoom>& zooms);
    // The touches seen begin and not yet end.
    const std::vector<std::uint64_t>& down() const { return down_; }

private:
    bool readEvent(const QEvent* event, std::vector<InputPoint>& points, std::vector<InputZoom>& zooms);
    void began(std::uint64_t id);
    void lifted(std::uint64_t id);
    std::vector<std::uint64_t> down_;
    bool zooming_ = false;
    std::function<double()> clock_;
};

}  // namespace lv::ui
