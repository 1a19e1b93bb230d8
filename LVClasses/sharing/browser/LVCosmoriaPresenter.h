#pragma once
// How the library browser is opened. The app shell makes one presenter with what the browser needs
// from the screens above sharing (the root view, the library, the menu bar's active slot button)
// and hands it to the screen that opens the library (the padlayout menu's library row), which calls
// presentCosmoria().
//
// Threads: main thread only.

#include <memory>

#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"

namespace lv {

class LVCosmoriaPresenter {
public:
    explicit LVCosmoriaPresenter(LVCosmoriaViewController::Environment environment);
    ~LVCosmoriaPresenter();
    LVCosmoriaPresenter(const LVCosmoriaPresenter&) = delete;
    LVCosmoriaPresenter& operator=(const LVCosmoriaPresenter&) = delete;

    // A fresh browser, faded in over the root view (an earlier one still open goes first).
    LVCosmoriaViewController* presentCosmoria();

private:
    friend struct LVCosmoriaPresenterTestAccess;
    // The browser last opened; null before the first and once it has closed.
    LVCosmoriaViewController* cosmoriaViewController() const { return browser_.get(); }

    LVCosmoriaViewController::Environment environment_;
    std::unique_ptr<LVCosmoriaViewController> browser_;
    // Tasks posted for later do nothing once the presenter has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
