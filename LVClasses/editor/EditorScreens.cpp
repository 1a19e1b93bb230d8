/*
 * Owns the one editor screen and presents it for editing or creating a pad layout. editor()
 * creates it lazily, first reusing a widget root_.kept returns, else making a hidden one handed to
 * root_.keep. Each entry point configures the editor before present shows it.
 */
#include "LVClasses/editor/EditorScreens.h"

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/editor/EditorViewController.h"

namespace lv::editor {

EditorScreens::EditorScreens(LVController& controller, Root root, RunLoop& loop)
    : controller_(controller), root_(std::move(root)), loop_(loop) {}

void EditorScreens::setPopovers(LVEditorPopovers* popovers) {
    popovers_ = popovers;
    if (editor_) editor().setPopovers(popovers);
}

EditorViewController& EditorScreens::editor() {
    if (!editor_) {
        if (root_.kept) editor_ = dynamic_cast<EditorViewController*>(root_.kept());
        if (!editor_) {
            auto* made = new EditorViewController(controller_, loop_);
            made->hide();
            editor_ = made;
            if (root_.keep) root_.keep(made);
        }
    }
    auto* e = static_cast<EditorViewController*>(editor_.data());
    // Popovers are reapplied on every access, so a reused editor gets them too.
    e->setPopovers(popovers_);
    return *e;
}

bool EditorScreens::holdQuit(std::function<void()> quit) {
    // Never creates an editor; returns false when none exists.
    QWidget* made = editor_ ? editor_.data() : (root_.kept ? root_.kept() : nullptr);
    auto* e = dynamic_cast<EditorViewController*>(made);
    return e && e->holdQuit(std::move(quit));
}

void EditorScreens::present() {
    EditorViewController& e = editor();
    // viewWillAppear runs before the root shows it.
    e.viewWillAppear();
    if (root_.present) root_.present(&e);
}

void EditorScreens::editPadlayout(const std::shared_ptr<LVPadlayout>& layout) {
    EditorViewController& e = editor();
    e.setNewLayout(false);
    e.EditPadlayout(layout);
    present();
}

void EditorScreens::createNewPadlayout(const std::shared_ptr<LVPadlayout>& templ,
                                       const std::optional<std::string>& name) {
    EditorViewController& e = editor();
    e.setNewLayout(true);
    e.createNewPadlayout(templ, name);
    present();
}

}  // namespace lv::editor
