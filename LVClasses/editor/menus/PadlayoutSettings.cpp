#include "LVClasses/editor/menus/PadlayoutSettings.h"

#include <QEvent>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

// Runs a task once: after the watched widget's next paint, when the widget goes before it was
// painted (its row was rebuilt), or after a wait, whichever comes first. Deleting it drops the task.
class AfterPaint : public QObject {
public:
    AfterPaint(QObject* owner, QWidget* watched, RunLoop& loop, RunLoop::Seconds wait,
               std::function<void()> task)
        : QObject(owner), loop_(loop), task_(std::move(task)) {
        watched->installEventFilter(this);
        QObject::connect(watched, &QObject::destroyed, this, [this] { fireSoon(); });
        timer_ = loop_.postAfter(wait, [self = QPointer<AfterPaint>(this)] {
            if (self) self->fire();
        });
    }
    ~AfterPaint() override { loop_.cancel(timer_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // After the paint has finished and reached the screen: on the next turn of the loop.
        if (event->type() == QEvent::Paint) fireSoon();
        return QObject::eventFilter(watched, event);
    }

private:
    void fireSoon() {
        loop_.post([self = QPointer<AfterPaint>(this)] {
            if (self) self->fire();
        });
    }
    void fire() {
        if (!task_) return;
        auto task = std::move(task_);
        task_ = nullptr;
        deleteLater();
        task();
    }
    RunLoop& loop_;
    RunLoop::TimerId timer_ = 0;
    std::function<void()> task_;
};

}  // namespace

PadlayoutSettings::PadlayoutSettings(LVController& controller, RunLoop& loop, QWidget* parent)
    : LVSlotChooserPage(parent), controller_(controller), loop_(loop) {
    // The page's view: one table filling it.
    table_ = new ui::TableView(ui::TableView::Style::Plain, this);
    table_->setDataSource(this);
    table_->setDeleteButtonTitle(loc("Delete"));

    listControl_ = new ui::SegmentedControl;
    listControl_->addSegment(ui::image("256-box2"));          // built-in layouts
    listControl_->addSegment(ui::image("form_with_pencil"));  // custom layouts
    listControl_->setSelectedIndex(0);
    listControl_->resize(listControl_->sizeHint());
    listControl_->setOnValueChanged([this](int segment) { segmentSwitch(segment); });
    setTitleView(listControl_);
    setRightButton(QStringLiteral("+"), [this] { downloadPadlayouts(); });
    setPreferredContentSize(kPreferredSize);
}

PadlayoutSettings::~PadlayoutSettings() {
    *alive_ = false;
    table_->setDataSource(nullptr);
}

void PadlayoutSettings::resizeEvent(QResizeEvent*) {
    table_->setGeometry(rect());
}

void PadlayoutSettings::resetToFavorite(int slot) {
    padlayoutNumber_ = slot;
    table_->reload();
    updateGeometry();
}

void PadlayoutSettings::willAppear() {
    applyMenuTint(this, navigation());
    fillList();
}

void PadlayoutSettings::fillList() {
    controller_.loadBuildInPadlayouts();
    controller_.loadCustomPadlayouts();
    listControl_->setSelectedIndex(listType_);
    auto list = listType_ == 1 ? controller_.customPadlayouts() : controller_.buildinPadlayouts();
    tableData_ = list ? *list : PadlayoutList{};
    selectedRow_.reset();  // the check mark, if any, sets it again
    table_->reload();
}

void PadlayoutSettings::segmentSwitch(int segment) {
    listType_ = segment == 0 ? 0 : 1;
    if (listType_ == 1) controller_.loadCustomPadlayouts();
    auto list = listType_ == 1 ? controller_.customPadlayouts() : controller_.buildinPadlayouts();
    tableData_ = list ? *list : PadlayoutList{};
    selectedRow_.reset();
    table_->reload();
}

int PadlayoutSettings::rowCount(int) const {
    return static_cast<int>(tableData_.size());
}

ui::TableCell* PadlayoutSettings::cellFor(ui::IndexPath path) {
    auto* cell = new ui::TableCell;
    cell->setObjectName(QStringLiteral("MyCell"));
    const auto& layout = tableData_[static_cast<std::size_t>(path.row)];
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->setText(displayText(layout->name()));
    // The slot's layout is marked by its identifier (the slot holds a copy of it).
    const auto held = controller_.playController().padlayouts();
    if (padlayoutNumber_ >= 0 && padlayoutNumber_ < static_cast<int>(held.size())) {
        const auto id = held[static_cast<std::size_t>(padlayoutNumber_)]->objectID();
        if (id && layout->objectID() == id) {
            cell->setAccessory(ui::TableCell::Accessory::Checkmark);
            selectedRow_ = path.row;
        }
    }
    return cell;
}

void PadlayoutSettings::didSelect(ui::IndexPath path) {
    if (selectedRow_) {
        if (ui::TableCell* old = table_->cellAt({0, *selectedRow_})) {
            old->setAccessoryWidget(nullptr);
            old->setAccessory(ui::TableCell::Accessory::None);
        }
    }
    startLoad(path);
}

void PadlayoutSettings::selectRowAtIndexPath(ui::IndexPath path) {
    table_->select(path);
    startLoad(path);
}

void PadlayoutSettings::startLoad(ui::IndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(tableData_.size())) return;
    selectedRow_ = path.row;
    ui::TableCell* cell = table_->cellAt(path);
    if (!cell) return;
    auto* spinner = new ui::ActivityIndicator;
    cell->setAccessoryWidget(spinner);
    // The layout and slot chosen now are the ones loaded, whatever happens to the list or the
    // page (opened again for another slot) meanwhile.
    std::shared_ptr<LVPadlayout> layout = tableData_[static_cast<std::size_t>(path.row)];
    const int slot = padlayoutNumber_;
    pendingLayout_ = layout;
    pendingLoad_ = new AfterPaint(this, spinner, loop_, kSpinnerWait,
                                  [this, layout, slot, s = QPointer<ui::ActivityIndicator>(spinner)] {
                                      if (pendingLayout_ == layout) pendingLayout_.reset();
                                      loadLayout(layout, slot);
                                      hideActivity(s);
                                  });
}

void PadlayoutSettings::loadLayout(const std::shared_ptr<LVPadlayout>& layout, int slot) {
    layout->setSpriteName("padlayout" + std::to_string(slot));
    ChangePadlayout(slot, layout);
}

void PadlayoutSettings::ChangePadlayout(int slot, const std::shared_ptr<LVPadlayout>& layout) {
    controller_.playController().ChangePadlayoutFromList(slot, layout);
}

void PadlayoutSettings::hideActivity(ui::ActivityIndicator* spinner) {
    if (!spinner) return;
    if (auto* cell = dynamic_cast<ui::TableCell*>(spinner->parentWidget())) cell->setAccessoryWidget(nullptr);
}

void PadlayoutSettings::loadEmptyLayout(int slot) {
    controller_.loadBuildInPadlayouts();
    auto builtIn = controller_.buildinPadlayouts();
    if (!builtIn || builtIn->empty()) return;  // nothing to fall back on: the slot keeps its layout
    // The resources put the empty layout sixth; with fewer layouts, the last one stands in.
    const std::size_t index = std::min<std::size_t>(5, builtIn->size() - 1);
    loadLayout((*builtIn)[index], slot);
    if (settingsView_) settingsView_->fillPadlayouts();
}

bool PadlayoutSettings::canEditRow(ui::IndexPath) const {
    return listType_ == 1;
}

void PadlayoutSettings::commitDelete(ui::IndexPath path) {
    if (listType_ != 1 || path.row < 0 || path.row >= static_cast<int>(tableData_.size())) return;
    const int row = path.row;
    const auto layout = tableData_[static_cast<std::size_t>(row)];
    if (pendingLoad_ && pendingLayout_ == layout) {
        delete pendingLoad_;  // a layout that is gone is not loaded any more
        pendingLayout_.reset();
    }
    controller_.removeCustomPadlayout(*layout);  // the file it was read from; a failure is logged
    tableData_.erase(tableData_.begin() + row);
    table_->deleteRow(path, true);

    if (!selectedRow_) return;
    if (*selectedRow_ > row) {
        --*selectedRow_;  // the checked row moved up with the rows below the deleted one
        return;
    }
    if (*selectedRow_ < row) return;
    selectedRow_.reset();
    auto alive = alive_;
    if (!tableData_.empty()) {
        const ui::IndexPath next{0, row > 0 ? row - 1 : 0};
        loop_.post([this, alive, next] {
            if (*alive) selectRowAtIndexPath(next);
        });
    } else {
        loop_.post([this, alive, slot = padlayoutNumber_] {
            if (*alive) loadEmptyLayout(slot);
        });
    }
}

void PadlayoutSettings::downloadPadlayouts() {
    if (!settingsView_) return;
    settingsView_->PadlayoutDismiss();
    settingsView_->editMenu();
}

}  // namespace lv
