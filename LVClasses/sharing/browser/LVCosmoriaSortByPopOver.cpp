/*
 * Serves the sort popover's table from the stored options and key: row n shows option n, and a
 * selection stores that option's key and hands it to the delegate.
 */
#include "LVClasses/sharing/browser/LVCosmoriaSortByPopOver.h"

namespace lv {

LVCosmoriaSortByPopOver::LVCosmoriaSortByPopOver(ui::TableView::Style style) : ui::TablePage(style) {
    setPreferredContentSize(kContentSize);
    table()->setDataSource(this);
}

int LVCosmoriaSortByPopOver::rowCount(int) const {
    return static_cast<int>(sortOptions_.size());
}

ui::TableCell* LVCosmoriaSortByPopOver::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell(ui::TableCell::Style::Default);
    // A row outside the options gets an empty cell instead of indexing past the vector.
    if (path.row < 0 || path.row >= rowCount(0)) return cell;
    const auto& [key, label] = sortOptions_[static_cast<std::size_t>(path.row)];
    cell->setText(QString::fromStdString(label));
    cell->setAccessory(key == sortKey_ ? ui::TableCell::Accessory::Checkmark
                                       : ui::TableCell::Accessory::None);
    return cell;
}

void LVCosmoriaSortByPopOver::didSelect(ui::IndexPath path) {
    if (path.row < 0 || path.row >= rowCount(0)) return;
    sortKey_ = sortOptions_[static_cast<std::size_t>(path.row)].first;
    table()->deselect(path, false);
    // With no delegate set, only the popover's own key changes.
    if (delegate_) delegate_->selectedOrder(sortKey_);
}

}  // namespace lv
