/*
 * Fills a two-section template picker: section 0 holds one empty-layout row, and section 1 lists
 * either the built-in or the custom layouts, switched by the segmented control in the title view.
 * Each appearance reloads both lists from the controller, and fill copies the selected list into
 * tableData_ before reloading the table. cellFor puts the check mark on the row that matches
 * padlayout_ and records that path. didSelect moves the mark, stores the choice, reports it to the
 * delegate menu and pops back to it.
 */
#include "LVClasses/editor/menus/BasedUponMenu.h"

#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

BasedUponMenu::BasedUponMenu(ui::TableView::Style style, QWidget* parent) : ui::TablePage(style, parent) {
    listControl_ = new ui::SegmentedControl;
    listControl_->addSegment(ui::image("256-box2"));          // built-in layouts
    listControl_->addSegment(ui::image("form_with_pencil"));  // custom layouts
    // Segment index and listType_ match: 0 is built-in, 1 is custom.
    listControl_->setSelectedIndex(listType_);
    listControl_->resize(listControl_->sizeHint());
    listControl_->setOnValueChanged([this](int segment) { segmentSwitch(segment); });
    setTitleView(listControl_);
}

void BasedUponMenu::setNewPadlayoutMenuDelegate(NewPadlayout* menu) {
    delegate_ = menu;
}

void BasedUponMenu::willAppear() {
    if (controller_) {
        controller_->loadBuildInPadlayouts();
        controller_->loadCustomPadlayouts();
    }
    applyMenuTint(this, navigation());
    // listType_ outlives each appearance, so the control is set back to it before fill picks the
    // matching list.
    listControl_->setSelectedIndex(listType_);
    fill();
    // The height comes from the table after fill's reload, so the popover grows with the number of
    // rows.
    setPreferredContentSize(QSize(NewPadlayout::kPreferredSize.width(), table()->contentHeight()));
}

void BasedUponMenu::fill() {
    std::shared_ptr<PadlayoutList> list;
    if (controller_)
        list = listType_ == 1 ? controller_->customPadlayouts() : controller_->buildinPadlayouts();
    tableData_ = list ? *list : PadlayoutList{};
    // Cleared because the reload's cellFor sets it again for whichever row matches.
    checkedIndexPath_.reset();
    reload();
}

void BasedUponMenu::segmentSwitch(int segment) {
    // Any segment other than 0 counts as custom.
    listType_ = segment == 0 ? 0 : 1;
    fill();
}

int BasedUponMenu::rowCount(int section) const {
    // For example, with 3 custom layouts shown, section 0 has 1 row and section 1 has 3.
    return section == 0 ? 1 : static_cast<int>(tableData_.size());
}

ui::TableCell* BasedUponMenu::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell;
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    bool checked = false;
    if (path.section == 0) {
        cell->setObjectName(QStringLiteral("MyCell"));
        cell->setText(loc("NewPadlayout Empty"));
        cell->setImage(ui::image("form_empty_2"));
        checked = !padlayout_;
    } else {
        cell->setObjectName(QStringLiteral("mycell"));
        const auto& layout = tableData_[static_cast<std::size_t>(path.row)];
        cell->setText(displayText(layout->name()));
        // The match is by objectID, so no layout row is checked when padlayout_ is null or has no
        // ID.
        const auto id = padlayout_ ? padlayout_->objectID() : std::nullopt;
        checked = id && layout->objectID() == id;
    }
    if (checked) {
        cell->setAccessory(ui::TableCell::Accessory::Checkmark);
        checkedIndexPath_ = path;
    }
    return cell;
}

void BasedUponMenu::didSelect(ui::IndexPath path) {
    // The old checked cell may not be shown, in which case cellAt gives null and nothing is
    // cleared.
    if (checkedIndexPath_)
        if (ui::TableCell* old = table()->cellAt(*checkedIndexPath_))
            old->setAccessory(ui::TableCell::Accessory::None);
    if (ui::TableCell* cell = table()->cellAt(path)) cell->setAccessory(ui::TableCell::Accessory::Checkmark);
    checkedIndexPath_ = path;
    std::shared_ptr<LVPadlayout> chosen;
    // Section 0, or a row past the list, leaves chosen null, which means an empty layout.
    if (path.section == 1 && path.row < static_cast<int>(tableData_.size()))
        chosen = tableData_[static_cast<std::size_t>(path.row)];
    padlayout_ = chosen;
    if (delegate_) delegate_->setBasedUponPadlayout(chosen);
    table()->deselect(path, true);
    if (ui::NavigationStack* stack = navigation()) stack->pop(true);
}

}  // namespace lv
