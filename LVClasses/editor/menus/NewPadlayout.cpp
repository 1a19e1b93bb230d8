/*
 * Builds the padlayout menu's table and acts on its taps. The first willAppear takes the current
 * slot's layout as padlayout_ and as the default template, and every appearance reloads the table.
 * Row counts depend on whether the current layout is editable or custom. Each cell carries a tag
 * property, and didSelect dispatches on the tapped cell's tag rather than on its position, because
 * rows shift between sections. Create, edit and library close the popover through the bar before
 * calling the shell's screen entries; share and rate go to LVCosmoria, and ShareLink brings the
 * share link back to shareDialog.
 */
#include "LVClasses/editor/menus/NewPadlayout.h"

#include <QLineEdit>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/menus/BasedUponMenu.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "LVClasses/sharing/cosmoria/LVCosmoriaShareActivity.h"
#include "platform/share/sheet/ShareSheet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/StarRating.h"

namespace lv {

// Passes the link from the library's share call on to the menu; the QPointer becomes null once the
// menu is destroyed, so a link that arrives late is dropped.
class ShareLink final : public LVShareDelegate {
public:
    explicit ShareLink(NewPadlayout* menu) : menu_(menu) {}
    void shareDialog(const std::string& link) override {
        if (menu_) menu_->shareDialog(link);
    }

private:
    QPointer<NewPadlayout> menu_;
};

NewPadlayout::NewPadlayout(LVController& controller, LVPadlayoutMenuBar* bar, NewPadlayoutScreens screens,
                           RunLoop& loop, QWidget* parent)
    : LVPadlayoutMenuPage(parent),
      controller_(controller),
      bar_(bar),
      screens_(std::move(screens)),
      loop_(loop) {
    table_ = new ui::TableView(ui::TableView::Style::Grouped, this);
    table_->setDataSource(this);
    setPreferredContentSize(kPreferredSize);
    // Made once per menu; every share hands this same object to startShare.
    shareLink_ = std::make_shared<ShareLink>(this);
}

NewPadlayout::~NewPadlayout() {
    // The table is a child widget, and QWidget's destructor deletes it only after this object's
    // own parts are gone; detaching the data source first keeps it from calling back into them.
    table_->setDataSource(nullptr);
    // basedUponMenu_ is a QPointer, so it is null if the picker was never made or is already gone,
    // and deleting null does nothing.
    delete basedUponMenu_;  // kept by the menu, never owned by the navigation
}

void NewPadlayout::resizeEvent(QResizeEvent*) {
    table_->setGeometry(rect());
}

void NewPadlayout::willAppear() {
    if (!loaded_) {
        // The first appearance loads the menu: it works on the current slot's layout, and a new
        // layout starts as a copy of it unless another template is chosen.
        loaded_ = true;
        applyMenuTint(this, navController_ ? navController_ : navigation());
        // currentPadlayout is an index into the held list; a negative or out-of-range index leaves
        // padlayout_ as setPadlayout left it, possibly null.
        const auto held = controller_.playController().padlayouts();
        const auto current = controller_.playController().currentPadlayout();
        if (current >= 0 && current < static_cast<std::int64_t>(held.size()))
            padlayout_ = held[static_cast<std::size_t>(current)];
        // The template defaults to the current layout, so Create copies it unless the picker
        // chooses otherwise.
        basedUpon_ = padlayout_;
    }
    // Reloaded on every appearance so the template row shows a choice made in the picker and the
    // rows follow the current layout's editability.
    table_->reload();
}

void NewPadlayout::setBasedUponPadlayout(std::shared_ptr<LVPadlayout> layout) {
    basedUpon_ = std::move(layout);
}

// ---- the table -------------------------------------------------------------------------------------

bool NewPadlayout::editable() const {
    return controller_.currentPadlayoutEditable();
}

bool NewPadlayout::custom() const {
    auto current = controller_.currentPadlayout();
    return current && current->isCustom();
}

// Section 0 always has name, template and create. An editable layout gives edit and share in
// section 1 and library in section 2. A non-editable custom layout gives share, then library and
// rate. A built-in layout gives a greyed share, then library.
int NewPadlayout::rowCount(int section) const {
    switch (section) {
        case 0:
            return 3;
        case 1:
            return editable() ? 2 : 1;
        case 2:
            return !editable() && custom() ? 2 : 1;
        default:
            return 0;
    }
}

ui::TableCell* NewPadlayout::cellFor(ui::IndexPath path) {
    switch (path.section) {
        case 0:
            return cellForCreateSection(path.row);
        case 1:
            // Row 0 is edit only when the layout is editable; otherwise section 1's only row is
            // share.
            return path.row == 0 && editable() ? editCell() : shareCell();
        default:
            // Section 2, and any section past it, go to the library and rate rows.
            return cellForDownloadSection(path.row);
    }
}

ui::TableCell* NewPadlayout::cellWithTag(Tag tag) const {
    // Each section is scanned until cellAt gives null, so only cells shown now are found, and a
    // section stops at its first row without a cell.
    for (int s = 0; s < 3; ++s)
        for (int r = 0; ui::TableCell* cell = table_->cellAt({s, r}); ++r)
            if (cell->property("tag").toInt() == tag) return cell;
    return nullptr;
}

ui::TableCell* NewPadlayout::centredCell(const char* key, Tag tag) {
    auto* cell = new ui::TableCell;
    cell->setObjectName(QStringLiteral("mycell"));
    // The tag is kept as a property so that didSelect and cellWithTag can tell rows apart whatever
    // their position.
    cell->setProperty("tag", static_cast<int>(tag));
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->textLabel()->setAlignment(Qt::AlignCenter);
    cell->setText(loc(key));
    return cell;
}

ui::TableCell* NewPadlayout::cellForCreateSection(int row) {
    if (row == 0) {
        auto* cell = centredCell("NewPadlayout Name", Name);
        cell->textLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        cell->setSelectable(false);
        auto* field = new QLineEdit;
        field->resize(250, 22);
        field->setFont(ui::screenFont("GillSans-Light", 18));
        field->setStyleSheet(
            QStringLiteral("QLineEdit { color: black; background: transparent; border: none; }"));
        field->setPlaceholderText(loc("NewPadlayout NewName"));
        // Cells are rebuilt on every reload, so the field is refilled from the name typed so far.
        field->setText(newName_ ? QString::fromStdString(*newName_) : QString());
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        field->setClearButtonEnabled(false);
        // Names in any script; no automatic capitals, no prediction.
        field->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        // textEdited fires only on user edits, not on the setText above, so newName_ stays none
        // until the user types; clearing the field leaves an empty string, not none.
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [this](const QString& text) { newName_ = text.toStdString(); });
        // Return only drops the keyboard focus; it creates nothing.
        QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
        cell->setKeepsAccessoryWidth(true);
        cell->setAccessoryWidget(field);
        // A QPointer, null once the cell and its field are destroyed.
        nameField_ = field;
        return cell;
    }
    if (row == 1) {
        auto* cell = new ui::TableCell(ui::TableCell::Style::Value1);
        cell->setObjectName(QStringLiteral("MyCell"));
        cell->setProperty("tag", static_cast<int>(Template));
        cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
        cell->detailLabel()->setFont(ui::screenFont("Gill Sans", 16));
        cell->setText(loc("NewPadlayout Based"));
        // Shows the chosen template's name on one line, or the empty-layout label when there is no
        // template.
        cell->setDetail(basedUpon_ ? displayText(basedUpon_->name()) : loc("NewPadlayout Empty"));
        cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
        return cell;
    }
    return centredCell("NewPadlayout Create", Create);
}

ui::TableCell* NewPadlayout::editCell() {
    return centredCell("NewPadlayout Edit", Edit);
}

ui::TableCell* NewPadlayout::shareCell() {
    auto* cell = centredCell("PadlayoutShare", Share);
    cell->setImage(ui::image("upload"));
    if (!editable() && !custom()) {
        // A built-in layout cannot be shared: grey text, and touches do nothing.
        cell->setInteractive(false);
        cell->textLabel()->setStyleSheet(
            QStringLiteral("color: rgb(142, 142, 147); background: transparent;"));
    }
    return cell;
}

ui::TableCell* NewPadlayout::cellForDownloadSection(int row) {
    if (row == 0) {
        auto* cell = centredCell("NewPadlayout Download", Library);
        cell->setImage(ui::image("download"));
        return cell;
    }
    // rowCount shows this row only for a non-editable custom layout.
    auto* cell = centredCell("Rate", Rate);
    cell->textLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->setSelectable(false);
    auto* holder = new QWidget;
    holder->resize(200, 30);
    auto* stars = new ui::StarRating(holder);
    // Votes go in half-star steps.
    stars->setStep(0.5f);
    stars->sizeToFit();
    stars->setTouchEnabled(true);
    // With no layout, the stars show zero.
    stars->setValue(padlayout_ ? padlayout_->userRating() : 0.0f);
    // The vote is sent when the touch on the stars is released, not while it moves.
    stars->setOnReleased([this](float value) { ratingChanged(value); });
    cell->setKeepsAccessoryWidth(true);
    cell->setAccessoryWidget(holder);
    ratingView_ = stars;
    return cell;
}

void NewPadlayout::didSelect(ui::IndexPath path) {
    ui::TableCell* cell = table_->cellAt(path);
    // A row that is not shown gives tag -1 and falls to the default, doing nothing.
    const int tag = cell ? cell->property("tag").toInt() : -1;
    switch (tag) {
        case Share:
            share(path);
            break;
        case Edit:
            editCurrent();
            break;
        case Library:
            downloadFormCosmoria();
            break;
        case Create:
            createNew();
            break;
        case Template:
            // The picker is made on the first tap and kept across pushes; since the stack does not
            // own it, popping leaves it alive, and the destructor deletes it.
            if (!basedUponMenu_) {
                basedUponMenu_ = new BasedUponMenu(ui::TableView::Style::Grouped);
                basedUponMenu_->setOwnedByStack(false);
            }
            // Each push gives it the current template for its check mark, the controller for its
            // lists, and this menu to report the choice back to.
            basedUponMenu_->setPadlayout(basedUpon_);
            basedUponMenu_->setLVController(&controller_);
            basedUponMenu_->setNewPadlayoutMenuDelegate(this);
            // The stack given through setNavController is used first, then the page's own
            // navigation.
            if (ui::NavigationStack* stack = navController_ ? navController_ : navigation())
                stack->push(basedUponMenu_, true);
            break;
        default:
            break;
    }
    // The row is deselected after every tap, including taps that do nothing.
    table_->deselect(path, true);
}

// ---- opening the editor and the library ----------------------------------------------------------------

void NewPadlayout::presentFromMenu(std::function<void()> open) {
    // The popover goes first (and the menu with it); the screen opens over the play screen after.
    if (bar_) bar_->PadlayoutDismiss();
    // The callers' lambdas carry copies of what open needs, since dismissing the popover can take
    // this menu with it.
    open();
}

void NewPadlayout::createNew() {
    if (!screens_.createNewPadlayout) return;
    // The template and name are copied at the tap: a null template makes an empty layout, and a
    // name of none lets the editor use its default name.
    presentFromMenu(
        [create = screens_.createNewPadlayout, templ = basedUpon_, name = newName_] { create(templ, name); });
}

void NewPadlayout::editCurrent() {
    if (!screens_.editPadlayout) return;
    // The layout to edit is read from the controller now, before the popover closes.
    presentFromMenu([edit = screens_.editPadlayout,
                     layout = controller_.playController().getCurrentPadlayout()] { edit(layout); });
}

void NewPadlayout::downloadFormCosmoria() {
    // An unset entry leaves the library row doing nothing.
    if (!screens_.openLibrary) return;
    presentFromMenu([open = screens_.openLibrary] { open(); });
}

// ---- share and rate ------------------------------------------------------------------------------------

std::string NewPadlayout::shareText(const LVPadlayout& layout) {
    // A layout with no name gives an empty name inside the text.
    return "Lunavel Cosmoria: " + layout.name().value_or("") + " #lunavellayout";
}

void NewPadlayout::share(ui::IndexPath path) {
    LVCosmoria* cosmoria = LVCosmoria::shared();
    // Without the library or a layout, the share does nothing and shows no spinner.
    if (!cosmoria || !padlayout_) return;
    ui::TableCell* cell = table_->cellAt(path);
    if (cell) cell->setAccessoryWidget(new ui::ActivityIndicator);
    // The text is composed here, before the worker starts; the worker works on its own copy.
    shareString_ = shareText(*padlayout_);
    // The link comes back later through shareLink_ to shareDialog, and only while this menu still
    // exists.
    cosmoria->startShare(*padlayout_, true, shareLink_);
    // The spinner goes once the request is handed over, not when the upload ends.
    if (cell) cell->setAccessoryWidget(nullptr);
}

void NewPadlayout::shareDialog(const std::string& link) {
    LVCosmoria* cosmoria = LVCosmoria::shared();
    QWidget* root = window();
    // The sheet needs a window to anchor in; without one no sheet is shown.
    if (!cosmoria || !root) return;
    auto activity = std::make_shared<LVCosmoriaShareActivity>(*cosmoria);
    activity->setPadlayout(padlayout_);
    // The sheet points at the share row in window coordinates, or at the whole menu when that row
    // is not shown.
    ui::TableCell* row = cellWithTag(Share);
    const QRect anchor =
        row ? QRect(row->mapTo(root, QPoint(0, 0)), row->size()) : QRect(mapTo(root, QPoint(0, 0)), size());
    ShareSheet::present(root, anchor, ShareItems{shareString_, link}, {activity});
}

void NewPadlayout::ratingChanged(float value) {
    // Releasing on the layout's current value, for example 3.5 when it already has 3.5, sends no
    // vote.
    if (!padlayout_ || value == padlayout_->userRating()) return;
    LVCosmoria* cosmoria = LVCosmoria::shared();
    if (!cosmoria) return;
    // A vote that was not saved does not stay lit: the stars go back to the vote that counts.
    cosmoria->startRate(padlayout_, value,
                        [stars = ratingView_, layout = std::weak_ptr<LVPadlayout>(padlayout_)] {
                            if (auto l = layout.lock(); l && stars) stars->setValue(l->userRating());
                        });
}

}  // namespace lv
