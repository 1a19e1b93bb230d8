#pragma once
// What the editor tests read of the editor's insides: the hint, the snap guides, a pad's view and
// its wheels.

#include <memory>

#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/LVEditorPad.h"

namespace lv::editor {

struct EditorViewControllerTestAccess {
    static EditorItem* buttonsView(const EditorViewController& e) { return e.buttonsView(); }
    static EditorItem* helperView(const EditorViewController& e) { return e.helperView(); }
    static GuideLayer* connectionLineView(const EditorViewController& e) { return e.connectionLineView(); }
    static LVEditorPad* viewForPad(const EditorViewController& e, const std::shared_ptr<LVPad>& pad) {
        return e.viewForPad(pad);
    }
};

struct LVEditorPadTestAccess {
    static QString labelText(const LVEditorPad& p) { return p.labelText(); }
    static QGraphicsItem* pitchWheelView(const LVEditorPad& p) { return p.pitchWheelView(); }
    static QGraphicsItem* finetuneWheelView(const LVEditorPad& p) { return p.finetuneWheelView(); }
};

struct GuideLayerTestAccess {
    static int guideCount(const GuideLayer& g) { return g.guideCount(); }
};

}  // namespace lv::editor
