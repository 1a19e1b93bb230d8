#pragma once
// Points and rectangles in surface points (the 1024 x 768 play area, origin top left).

namespace lv {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Strips across the play area that the play screen's own controls cover while they show: the menu bar
// along the bottom edge (its height) and the sound notice near the top edge (its lower edge).
inline constexpr double kMenuBarHeight = 49;
inline constexpr double kTopNoticeBottom = 52;

}  // namespace lv
