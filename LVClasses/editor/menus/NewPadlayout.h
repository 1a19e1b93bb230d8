#pragma once
// The padlayout menu: the popover the menu bar's padlayout button opens, over the layout of the
// current slot. Section 0 makes a new layout from a typed name and a template (chosen in
// BasedUponMenu, pushed onto the same navigation); section 1 edits the current layout (when the user
// may) and shares it by link; section 2 opens the online library and, for a layout that came from
// it, rates it with stars.
//
// The editor and the library browser are screens above the popover: the menu closes its popover
// first and then opens them through the entries the app shell hands it. Share and rate go to the
// online library's calls (LVCosmoria::shared(); none: the rows do nothing). A share composes its text
// here, hands a copy of the layout over and, once the record is saved, opens the share sheet with the
// text, the link and the library activity, unless the menu has gone by then.
//
// Threads: main thread only.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLineEdit>
#include "LVClasses/core/LVController.h"
#include "LVClasses/editor/menus/BasedUponMenu.h"
#include "LVClasses/editor/menus/MenuBarPages.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/StarRating.h"
#include "platform/ui/Table.h"

namespace lv {

class ShareLink;

// The screens the menu opens, registered by the app shell. An entry not set leaves its row inert.
struct NewPadlayoutScreens {
    // The editor with a new layout from a deep copy of the template (none: an empty layout), named
    // name (none: the editor's default name).
    std::function<void(std::shared_ptr<LVPadlayout> templ, std::optional<std::string> name)>
        createNewPadlayout;
    // The editor with a deep copy of layout.
    std::function<void(std::shared_ptr<LVPadlayout> layout)> editPadlayout;
    // The library browser over the play screen.
    std::function<void()> openLibrary;
};

class NewPadlayout : public LVPadlayoutMenuPage, private ui::TableDataSource {
public:
    static constexpr QSize kPreferredSize{360, 400};
    // The rows' tags.
    enum Tag { Share = 0, Edit = 1, Library = 2, Rate = 3, Create = 4, Template = 5, Name = 6 };

    NewPadlayout(LVController& controller, LVPadlayoutMenuBar* bar, NewPadlayoutScreens screens,
                 RunLoop& loop = RunLoop::main(), QWidget* parent = nullptr);
    ~NewPadlayout() override;

    void setNavController(ui::NavigationStack* stack) override { navController_ = stack; }
    void setMyPopoverController(ui::Popover* popover) override { myPopoverController_ = popover; }
    void setPadlayout(std::shared_ptr<LVPadlayout> layout) override { padlayout_ = std::move(layout); }

    std::shared_ptr<LVPadlayout> padlayout() const { return padlayout_; }
    std::shared_ptr<LVPadlayout> BasedUponPadlayout() const { return basedUpon_; }
    // How the template picker reports a choice (none: an empty layout).
    void setBasedUponPadlayout(std::shared_ptr<LVPadlayout> layout);
    const std::optional<std::string>& NewName() const { return newName_; }
    ui::TableView* table() const { return table_; }
    // The cell of the row with tag, as shown now; null when the row is not shown.
    ui::TableCell* cellWithTag(Tag tag) const;
    QLineEdit* nameField() const { return nameField_; }
    ui::StarRating* ratingView() const { return ratingView_; }
    BasedUponMenu* BasedUponMenuController() const { return basedUponMenu_; }

    // The text the last share composed: "Lunavel Cosmoria: <name> #lunavellayout".
    const std::string& shareString() const { return shareString_; }
    static std::string shareText(const LVPadlayout& layout);

    // The row actions.
    void createNew();
    void editCurrent();
    void downloadFormCosmoria();
    void share(ui::IndexPath path);
    // The end of a touch on the stars: a vote only when the value differs from the layout's.
    void ratingChanged(float value);
    // After a successful share: the share sheet with the text and link.
    void shareDialog(const std::string& link);

protected:
    void willAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int sectionCount() const override { return 3; }
    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

    ui::TableCell* cellForCreateSection(int row);
    ui::TableCell* editCell();
    ui::TableCell* shareCell();
    ui::TableCell* cellForDownloadSection(int row);
    ui::TableCell* centredCell(const char* key, Tag tag);
    bool editable() const;
    bool custom() const;
    void applyTint();
    // Closes the popover, then runs open (which must not touch the menu: it is going).
    void presentFromMenu(std::function<void()> open);

    LVController& controller_;
    LVPadlayoutMenuBar* bar_;
    NewPadlayoutScreens screens_;
    RunLoop& loop_;
    ui::TableView* table_;
    ui::NavigationStack* navController_ = nullptr;
    ui::Popover* myPopoverController_ = nullptr;
    std::shared_ptr<LVPadlayout> padlayout_;
    std::shared_ptr<LVPadlayout> basedUpon_;
    std::optional<std::string> newName_;
    QPointer<QLineEdit> nameField_;
    QPointer<ui::StarRating> ratingView_;
    QPointer<BasedUponMenu> basedUponMenu_;
    std::string shareString_;
    // Receives the share link; the library's call holds it weakly, so a menu that has gone is not
    // reached.
    std::shared_ptr<ShareLink> shareLink_;
    bool loaded_ = false;
};

}  // namespace lv
