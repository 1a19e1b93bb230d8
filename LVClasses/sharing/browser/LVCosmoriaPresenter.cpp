/*
 * Keeps the browser it opened last and releases it through the run loop after the browser reports
 * closing, so the browser is not destroyed inside its own closing call.
 */
#include "LVClasses/sharing/browser/LVCosmoriaPresenter.h"

namespace lv {

LVCosmoriaPresenter::LVCosmoriaPresenter(LVCosmoriaViewController::Environment environment)
    : environment_(std::move(environment)) {}

LVCosmoriaPresenter::~LVCosmoriaPresenter() = default;

LVCosmoriaViewController* LVCosmoriaPresenter::presentCosmoria() {
    browser_ = std::make_unique<LVCosmoriaViewController>(environment_);
    LVCosmoriaViewController* browser = browser_.get();
    browser->setOnClosed([this, browser] {
        // Let go of it once the closing call has returned.
        RunLoop& loop = environment_.loop ? *environment_.loop : RunLoop::main();
        loop.post([this, browser, alive = std::weak_ptr<bool>(alive_)] {
            // Skips the release once the presenter is gone, or when a newer browser has already
            // replaced this one.
            if (alive.lock() && browser_.get() == browser) browser_.reset();
        });
    });
    browser->present();
    return browser;
}

}  // namespace lv
