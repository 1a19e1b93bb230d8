#pragma once
// What the tests read of the root screen's insides: the buttons' fades, and its animations, which
// tests run to their end at once.

#include "LVClasses/play/surface/MasterViewController.h"

namespace lv {

struct MasterViewControllerTestAccess {
    static double infoButtonAlpha(const MasterViewController& r) { return r.infoButtonAlpha(); }
    static double shakerCheckButtonAlpha(const MasterViewController& r) { return r.shakerCheckButtonAlpha(); }
    static void finishAnimations(MasterViewController& r) { r.finishAnimations(); }
    static bool animating(const MasterViewController& r) { return r.animating(); }
};

}  // namespace lv
