#pragma once
// The editor's popovers as the editor opens them: the pad settings page titled "PadDetails" (arrow
// down or left) and the layout page titled "EditorMenuTitle" in a popover of 330 x 300 (arrow down),
// each as the root of a new navigation stack in a new popover over the editor. The app shell hands
// one to the editor's screens.
//
// Threads: main thread only.

#include "LVClasses/editor/EditorViewController.h"

namespace lv {

class EditorPopovers final : public editor::LVEditorPopovers {
public:
    static constexpr QSize kLayoutMenuSize{330, 300};

    ui::Popover* showPadSettings(editor::EditorViewController& editor, const QRect& anchor,
                                 const std::shared_ptr<LVPad>& pad, editor::LVEditorPad* view) override;
    ui::Popover* showLayoutMenu(editor::EditorViewController& editor, const QRect& anchor,
                                const std::shared_ptr<LVPadlayout>& layout) override;
};

}  // namespace lv
