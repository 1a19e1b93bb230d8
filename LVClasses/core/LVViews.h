#pragma once
// What core knows of the views that show pads and layouts. The playing surface (LVPadlayoutView)
// and the pad views (LVPadView) are Qt widgets made above core; they implement these interfaces,
// which grow the calls core makes on them (glow, shake, label text, ...). A pad owns its view and a
// layout owns its surface; the views refer back to their pad or layout without owning it.

namespace lv {

class LVPadView {
public:
    virtual ~LVPadView() = default;
};

class LVPadlayoutView {
public:
    virtual ~LVPadlayoutView() = default;
};

}  // namespace lv
