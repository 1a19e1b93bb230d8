/*
 * Static pass-through accessors that let tests and benchmarks read state of the library browser's
 * view controller, card cell and presenter. Each accessor takes a const reference and returns what
 * the same-named member of the given object returns, changing nothing. The returned pointers and
 * references point into the object passed in, so they are only usable while that object lives.
 */
#pragma once
// What the library browser's tests and benchmarks read of its insides: the screen's parts, the
// records shown, the query and fetch state, and the browser the presenter last opened.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "LVClasses/sharing/browser/LVCosmoriaPresenter.h"
#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"

namespace lv {

// B is a short alias so that each accessor below fits on one line.
struct LVCosmoriaViewControllerTestAccess {
    using B = LVCosmoriaViewController;
    static ui::CardStrip* collectionView(const B& b) { return b.collectionView(); }
    static QWidget* contentView(const B& b) { return b.contentView(); }
    static QPushButton* closeButton(const B& b) { return b.closeButton(); }
    static QPushButton* sortByButton(const B& b) { return b.sortByButton(); }
    static QLineEdit* searchBar(const B& b) { return b.searchBar(); }
    static ui::ActivityIndicator* activityIndicator(const B& b) { return b.activityIndicator(); }
    static QLabel* emptyLabel(const B& b) { return b.emptyLabel(); }
    static LVCosmoriaSortByPopOver* selectOrderPopover(const B& b) { return b.selectOrderPopover(); }
    static bool sortPopoverShowing(const B& b) { return b.sortPopoverShowing(); }
    // Returns a reference to the controller's own vector, not a copy: it becomes dangling once the
    // controller is destroyed and reflects any later change to the records.
    static const std::vector<LibraryRecord>& downloadedPadlayouts(const B& b) {
        return b.downloadedPadlayouts();
    }
    static const std::string& sortKey(const B& b) { return b.sortKey(); }
    static bool querying(const B& b) { return b.querying(); }
    static bool fetchingLayouts(const B& b) { return b.fetchingLayouts(); }
    static ui::ImageView* flyingCard(const B& b) { return b.flyingCard(); }
    static bool isClosed(const B& b) { return b.isClosed(); }
};

struct LVCosmoriaCollectionViewCellTestAccess {
    static double buttonAlpha(const LVCosmoriaCollectionViewCell& c) { return c.buttonAlpha(); }
};

// Exposes which browser the presenter opened last, so a test can reach it through the accessors
// above.
struct LVCosmoriaPresenterTestAccess {
    static LVCosmoriaViewController* cosmoriaViewController(const LVCosmoriaPresenter& p) {
        return p.cosmoriaViewController();
    }
};

}  // namespace lv
