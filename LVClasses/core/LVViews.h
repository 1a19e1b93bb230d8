#pragma once
// What core knows of the views that show pads and layouts: a pad sees its face on the surface
// (LVPadFace), a layout sees the surface it is played on (LVPadlayoutSurface). The widgets behind them,
// play::LVPadView and play::LVPadlayoutView, are made above core and implement these interfaces, which
// grow the calls core makes on them (glow, shake, label text, ...). A pad owns its face and a layout
// owns its surface; the widgets refer back to their pad or layout without owning it.
//
// Threads: main thread only, every method. Each call does nothing unless the view overrides it.

#include <string>

namespace lv {

// A pad's face: how the pad looks on the surface while it is played.
class LVPadFace {
public:
    virtual ~LVPadFace() = default;

    // Lights the pad for a touch of the given size (0 to 1); unglow puts it out.
    virtual void glow(float /*size*/) {}
    virtual void unglow() {}
    // Moves the pad's view in front of its sibling views on the surface.
    virtual void bringToFront() {}
    // The text the pad shows (its label, or its note name).
    virtual void setLabelText(const std::string& /*text*/) {}
    // Colours the pad for a shaker stroke of the given intensity (0 to 1); unshake clears it.
    virtual void shake(float /*intensity*/) {}
    virtual void unshake() {}
};

class LVPadlayoutSurface {
public:
    virtual ~LVPadlayoutSurface() = default;

    // Hides or shows the note names on every pad of the surface.
    virtual void setHideNotenames(bool /*hide*/) {}
    // Shows or hides the marks of the shaker pads.
    virtual void setShowShakerPadStatus(bool /*show*/) {}
};

}  // namespace lv
