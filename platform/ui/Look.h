#pragma once
// The look every screen shares: the screens' font names mapped to the Gillius ADF family, the common
// tint colour, and the one duration all of the kit's transitions use.
//
// Sizes are in points of the play area (the fixed 1024 x 768 space of the root view). Fonts are sized
// in pixels of that space, so they scale with it whatever the window's real size.

#include <QColor>
#include <QFont>
#include <chrono>
#include <string_view>

namespace lv::ui {

// "Gill Sans", "GillSans" and "GillSans-Light" (and any other name, which falls back to the same
// family) at a size in points.
QFont screenFont(std::string_view name, double points);

// A colour from single-precision components, as the screens give them (red, green, blue, alpha).
QColor rgba(float red, float green, float blue, float alpha = 1.0f);

// The common tint colour (0, 0.8, 0.8, 1).
QColor tintColor();

// How long the popover, navigation and overlay transitions take. Tests set zero: every transition
// then completes inside the call that starts it.
std::chrono::milliseconds transitionDuration();
void setTransitionDuration(std::chrono::milliseconds duration);

}  // namespace lv::ui
