/*
 * Implements the controller's construction, its first-use lookups of the settings store and run
 * loop, the hand-off of the app shell to the play controller, and the lock-guarded pointer and
 * rectangle accessors; every locked accessor only copies or swaps while the lock is held.
 */
#include "LVClasses/core/LVController.h"

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVPlayController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

namespace lv {

LVController::LVController() : playController_(std::make_unique<LVPlayController>(*this)) {}

LVController::LVController(UserDefaults& defaults, RunLoop& loop)
    : defaults_(&defaults), loop_(&loop), playController_(std::make_unique<LVPlayController>(*this)) {}

LVController::~LVController() = default;

UserDefaults& LVController::defaults() {
    // Only the default constructor leaves this null, so the standard store is bound on the first
    // call and kept afterwards.
    if (!defaults_) defaults_ = &UserDefaults::standard();
    return *defaults_;
}

RunLoop& LVController::runLoop() {
    if (!loop_) loop_ = &RunLoop::main();
    return *loop_;
}

void LVController::setAppShell(LVAppShell* shell) {
    shell_ = shell;
    // The play controller must see the same shell, including a null one.
    playController_->setAppShell(shell);
}

LVController& LVController::sharedController() {
    // Made on the first call and destroyed at program exit.
    static LVController controller;
    return controller;
}

void LVController::log(const std::string& line) const {
    logInfo("layouts", line);
}

std::shared_ptr<PadlayoutList> LVController::buildinPadlayouts() const {
    std::lock_guard lock(mutex_);
    return buildin_;
}

void LVController::setBuildinPadlayouts(std::shared_ptr<PadlayoutList> list) {
    std::lock_guard lock(mutex_);
    // The old list moves into the parameter and is released after the lock is dropped; readers
    // still holding it keep it alive.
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
