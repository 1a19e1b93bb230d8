/*
 * Shared font, colour and transition-duration settings; the duration is one process-wide value.
 */
#include "platform/ui/Look.h"

namespace lv::ui {

namespace {
std::chrono::milliseconds gDuration{250};
}

QFont screenFont(std::string_view name, double points) {
    QFont f(QStringLiteral("Gillius ADF"));
    f.setStyleHint(QFont::SansSerif);
    // Rounds to the nearest pixel and never goes below 1, so 17.5 points gives 18 and 0.2 gives 1.
    f.setPixelSize(std::max(1, static_cast<int>(points + 0.5)));
    if (name.ends_with("-Light")) f.setWeight(QFont::Light);
    return f;
}

QColor rgba(float red, float green, float blue, float alpha) {
    return QColor::fromRgbF(red, green, blue, alpha);
}

QColor tintColor() {
    return rgba(0.0f, 0.8f, 0.8f, 1.0f);
}

std::chrono::milliseconds transitionDuration() {
    return gDuration;
}
void setTransitionDuration(std::chrono::milliseconds duration) {
    gDuration = duration;
}

}  // namespace lv::ui
