#pragma once
// How the editor is opened: the one editor screen, made on first use, kept by the root screen and
// presented over the whole play area. The padlayout menu calls editPadlayout and createNewPadlayout;
// the app shell makes this object with the root screen's hooks.
//
// Main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace lv {
class LVController;
class LVPadlayout;
}  // namespace lv

namespace lv::editor {

class EditorViewController;
class LVEditorPopovers;

// What opens the editor (the padlayout menu's create and edit).
class LVEditorEntry {
public:
    virtual ~LVEditorEntry() = default;
    // Edits a deep copy of layout; a save replaces its file and goes into the slot now in play.
    virtual void editPadlayout(const std::shared_ptr<LVPadlayout>& layout) = 0;
    // A new layout from a deep copy of templ (or empty) named name (or the default name).
    virtual void createNewPadlayout(const std::shared_ptr<LVPadlayout>& templ,
                                    const std::optional<std::string>& name) = 0;
};

class EditorScreens final : public LVEditorEntry {
public:
    // The root screen's side: the editor it keeps (none yet: null), keeping a new one, and showing it
    // over the whole play area.
    struct Root {
        std::function<QWidget*()> kept;
        std::function<void(QWidget*)> keep;
        std::function<void(QWidget*)> present;
    };
    EditorScreens(LVController& controller, Root root, RunLoop& loop = RunLoop::main());

    void setPopovers(LVEditorPopovers* popovers);
    void editPadlayout(const std::shared_ptr<LVPadlayout>& layout) override;
    void createNewPadlayout(const std::shared_ptr<LVPadlayout>& templ,
                            const std::optional<std::string>& name) override;
    // The editor, made on first call.
    EditorViewController& editor();
    // Before the program quits: whether the editor, if one was made, holds the quit to ask about its
    // unsaved changes (EditorViewController::holdQuit); quit runs once they are discarded.
    bool holdQuit(std::function<void()> quit);

private:
    void present();
    LVController& controller_;
    Root root_;
    RunLoop& loop_;
    LVEditorPopovers* popovers_ = nullptr;
    QPointer<QWidget> editor_;
};

}  // namespace lv::editor
