#pragma once
// The library browser's sort order popover: one row per sort option with a check mark on the
// current key; choosing a row makes it the key and tells the delegate.
//
// Threads: main thread only.

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Table.h"

namespace lv {

class SortByDelegate {
public:
    virtual ~SortByDelegate() = default;
    virtual void selectedOrder(const std::string& key) = 0;
};

// Sort keys and their labels, in the order the rows show them.
using SortOptions = std::vector<std::pair<std::string, std::string>>;

class LVCosmoriaSortByPopOver : public ui::TablePage {
public:
    static constexpr QSize kContentSize{150, 170};

    explicit LVCosmoriaSortByPopOver(ui::TableView::Style style = ui::TableView::Style::Plain);

    const SortOptions& sortOptions() const { return sortOptions_; }
    void setSortOptions(SortOptions options) { sortOptions_ = std::move(options); }
    const std::string& sortKey() const { return sortKey_; }
    void setSortKey(std::string key) { sortKey_ = std::move(key); }
    // Not owned (the browser, which keeps this popover).
    void setDelegate(SortByDelegate* delegate) { delegate_ = delegate; }

    int rowCount(int section) const override;
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

private:
    SortOptions sortOptions_;
    std::string sortKey_;
    SortByDelegate* delegate_ = nullptr;
};

}  // namespace lv
