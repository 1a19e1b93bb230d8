/*
 * Builds the editor's two popovers. Each show method makes a page, wraps it as the root of a new
 * navigation stack and sets the page's title and stack. It then hands the page its pad or layout
 * and calls present, which puts the stack in a new popover over the editor that deletes itself
 * once dismissed.
 */
#include "LVClasses/editor/popovers/EditorPopovers.h"

#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/popovers/PadSettings.h"

namespace lv {

namespace {

ui::Popover* present(QWidget* over, ui::NavigationStack* stack, const QRect& anchor, ui::Arrow arrows) {
    auto* popover = new ui::Popover(over);
    popover->setContent(stack);
    popover->setDeleteWhenDismissed(true);
    popover->present(anchor, arrows, true);
    return popover;
}

}  // namespace

ui::Popover* EditorPopovers::showPadSettings(editor::EditorViewController& editor, const QRect& anchor,
                                             const std::shared_ptr<LVPad>& pad, editor::LVEditorPad* view) {
    auto* page = new PadSettings(ui::TableView::Style::Grouped);
    auto* stack = new ui::NavigationStack(page);
    page->setTitle(loc("PadDetails"));
    page->setNavController(stack);
    page->setCurrentPad(pad);
    page->setCurrentCircle(view);
    return present(&editor, stack, anchor, ui::Arrow::Down | ui::Arrow::Left);
}

ui::Popover* EditorPopovers::showLayoutMenu(editor::EditorViewController& editor, const QRect& anchor,
                                            const std::shared_ptr<LVPadlayout>& layout) {
    auto* page = new EditorMenu(ui::TableView::Style::Grouped);
    page->setLVController(&editor.controller());
    auto* stack = new ui::NavigationStack(page);
    page->setTitle(loc("EditorMenuTitle"));
    page->setNavController(stack);
    page->setPadlayout(layout);
    // Only the layout page is given a size here; the pad page keeps the size its own constructor
    // sets.
    page->setPreferredContentSize(kLayoutMenuSize);
    return present(&editor, stack, anchor, ui::Arrow::Down);
}

}  // namespace lv
