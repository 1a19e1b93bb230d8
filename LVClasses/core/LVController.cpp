#include "LVClasses/core/LVController.h"

#include <iostream>

namespace lv {

LVController::LVController() = default;

LVController& LVController::sharedController() {
    static LVController controller;
    return controller;
}

void LVController::setLogSink(LogSink sink) {
    std::lock_guard lock(mutex_);
    log_ = std::move(sink);
}

void LVController::log(const std::string& line) const {
    LogSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = log_;
    }
    if (sink) {
        sink(line);
    } else {
        std::cerr << line << '\n';
    }
}

std::shared_ptr<PadlayoutList> LVController::buildinPadlayouts() const {
    std::lock_guard lock(mutex_);
    return buildin_;
}

void LVController::setBuildinPadlayouts(std::shared_ptr<PadlayoutList> list) {
    std::lock_guard lock(mutex_);
    buildin_.swap(list);
}

std::shared_ptr<PadlayoutList> LVController::customPadlayouts() const {
    std::lock_guard lock(mutex_);
    return custom_;
}

void LVController::setCustomPadlayouts(std::shared_ptr<PadlayoutList> list) {
    std::lock_guard lock(mutex_);
    custom_.swap(list);
}

Rect LVController::contentRect() const {
    std::lock_guard lock(mutex_);
    return contentRect_;
}

void LVController::setContentRect(Rect rect) {
    std::lock_guard lock(mutex_);
    contentRect_ = rect;
}

}  // namespace lv
