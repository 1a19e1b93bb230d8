#pragma once
// A QApplication on the offscreen platform with zero-length transitions, and a settings store in a
// temporary folder with a hand-driven run loop, for the MIDI screens.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "LVClasses/core/LVController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Look.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

struct Store {
    Store() {
        application<QApplication>();
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        char tmpl[] = "/tmp/lv-midi-ui-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
    }
    ~Store() {
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    ManualRunLoop loop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
};

}  // namespace lv::test
