#pragma once
// The library browser (Cosmoria): a modal screen over the play screen with the public padlayouts of
// the online library as a horizontal strip of cards, a search field that queries on every change, a
// sort order popover, and per card a download button (the layout is stored under the record's "ID"
// and put into the current slot, unless that is the identifier of one of the player's own layouts;
// the browser stays open) or, for a layout stored here already, a play button (the layout goes into
// the current slot and the card flies down to the slot's button as the browser closes).
//
// Behind the panel lies a blurred, darkened picture of the screen it was opened over.
//
// Queries are numbered: only the answer to the newest one is shown, so a slow answer to an earlier
// keystroke never replaces the list for the text in the field. A failed query says so where the
// cards go; the next search or sort asks again. Ending the edit of the search field asks again only
// when its text is not the one already asked for, so the click that ends it still reaches the card
// under it. A record's layout is fetched, read (unarchived, drawn, compared with the stored layouts)
// only when its card first comes into view, once per record; what was read is kept for the records
// of the next answer too.
//
// Threads: main thread only.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/sharing/browser/LVCosmoriaCollectionViewCell.h"
#include "LVClasses/sharing/browser/LVCosmoriaSortByPopOver.h"
#include "LVClasses/sharing/browser/LVLibrary.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CardStrip.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Snapshot.h"

class QLineEdit;

namespace lv {

class LVCosmoriaViewController : public QObject, public ui::CardStripSource, public SortByDelegate {
public:
    static constexpr int kPanelWidth = 800;
    static constexpr int kPanelHeight = 400;
    static constexpr const char* kCellIdentifier = "PadlayoutCell";

    // What the browser works with, all of it outliving the browser.
    struct Environment {
        LVController* controller = nullptr;  // stored layouts, download, the current slot
        LVLibrary* library = nullptr;        // the records
        QWidget* presenter = nullptr;        // the root view it is shown over (and captures)
        // The active slot button's frame in the presenter's coordinates (the play fly-down's target).
        std::function<QRect()> activeSlotButtonFrame;
        RunLoop* loop = nullptr;  // animations; the main run loop when none is given
    };

    explicit LVCosmoriaViewController(Environment environment);
    ~LVCosmoriaViewController() override;

    // Builds the screen over the presenter (its backdrop from the presenter as it is now), fades it
    // in and then runs viewDidAppear.
    void present();
    // The browser's view (built on first call): contentRect in size, a child of the presenter.
    QWidget* view();
    // Reloads the stored layouts, then queries with no term.
    void viewDidAppear();
    // Called once when the browser has gone (closed, or after playing a layout).
    void setOnClosed(std::function<void()> callback) { onClosed_ = std::move(callback); }

    void queryLibraryWithSearchTerm(std::optional<std::string> term);
    void sortButtonLabelUpdate();
    void closeView();
    void selectOrderButton();
    void actionButton(LVCosmoriaCollectionViewCell* cell);
    void download(LVCosmoriaCollectionViewCell* cell);
    void play(LVCosmoriaCollectionViewCell* cell);
    void closeWithAnimationFromCell(LVCosmoriaCollectionViewCell* cell);
    void selectedOrder(const std::string& key) override;

    // CardStripSource
    int cardCount() const override { return static_cast<int>(records_.size()); }
    ui::StripCard* makeCard(QWidget* parent) override;
    void configureCard(ui::StripCard* card, int index) override;

private:
    friend struct LVCosmoriaViewControllerTestAccess;
    // The screen's parts.
    ui::CardStrip* collectionView() const { return collectionView_; }
    QWidget* contentView() const { return contentView_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* sortByButton() const { return sortByButton_; }
    QLineEdit* searchBar() const { return searchBar_; }
    ui::ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    // The line shown where the cards would be when a query answered with no record, or failed.
    QLabel* emptyLabel() const { return emptyLabel_; }
    LVCosmoriaSortByPopOver* selectOrderPopover() const { return selectOrderPopover_; }
    bool sortPopoverShowing() const { return popover_ && popover_->isPresented(); }
    const std::vector<LibraryRecord>& downloadedPadlayouts() const { return records_; }
    const std::string& sortKey() const { return sortKey_; }
    bool querying() const { return querying_; }
    // Whether a layout of a card in view is still being fetched.
    bool fetchingLayouts() const;
    // The fly-down's picture of the card, while it is on screen.
    ui::ImageView* flyingCard() const { return flying_; }
    bool isClosed() const { return closed_; }

    // What the browser has read of one record, made when its card first shows.
    struct Entry {
        bool read = false;
        bool fetching = false;                // its layout is being fetched
        std::shared_ptr<LVPadlayout> layout;  // null: the object cannot be read
        QImage preview;
        // The stored layout the card shows instead (the last equal one), and the stored list it
        // was found in: a newer list is searched again.
        std::shared_ptr<PadlayoutList> searched;
        std::shared_ptr<LVPadlayout> stored;
    };
    void viewDidLoad();
    void coverPresenter(bool cover);
    Entry& entry(int index);
    // id: the record's "ID", which its layout is stored under.
    void fetched(const std::string& objectId, const std::string& id,
                 std::shared_ptr<const backend::Record> source);
    void finishDismissal();
    void fade(bool in, std::function<void()> done);

    Environment env_;
    RunLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<QWidget> view_;
    ui::ImageView* backView_ = nullptr;
    QWidget* contentView_ = nullptr;
    ui::CardStrip* collectionView_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* sortByButton_ = nullptr;
    QLineEdit* searchBar_ = nullptr;
    ui::ActivityIndicator* activityIndicator_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    LVCosmoriaSortByPopOver* selectOrderPopover_ = nullptr;
    QPointer<ui::Popover> popover_;
    SortOptions sortOptions_;
    std::string sortKey_ = "createdAt";
    std::vector<LibraryRecord> records_;
    std::map<std::string, Entry> entries_;  // by the record's objectId
    std::optional<std::string> term_;       // of the newest query
    std::uint64_t querySerial_ = 0;
    bool querying_ = false;
    bool closed_ = false;
    bool closing_ = false;
    QPointer<ui::ImageView> flying_;
    QPointer<ui::ImageView> panelPicture_;
    QPointer<ui::FadePicture> fadePicture_;  // stands in for the browser while it fades in or out
    ui::Animation fadeAnimation_;
    ui::Animation flight_;
    ui::Animation backdropFade_;
    ui::Animation panelFade_;
    std::function<void()> onClosed_;
};

// The preview of a library card: layout drawn in the preview style into 260 x 190 points, the
// playing surface surfaceHeight points high.
QImage cosmoriaPreviewImage(const LVPadlayout& layout, double surfaceHeight);

}  // namespace lv
