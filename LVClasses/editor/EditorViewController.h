#pragma once
// The full-screen padlayout editor. It edits a deep copy of one layout (or a new one): every pad of the
// copy is an editor pad view (LVEditorPad) on the editor's surface, over the picture "editor.png", with
// a bar of four buttons (close, layout menu, add pad, save) and, while the layout has no pads, a hint
// with a plus button. It adds pads (also as duplicates), deletes and selects them, moves them with one
// finger (gliding on after a fling), resizes them with a pinch, snaps them to one another while the
// setting "SnapIn" is on, and saves the copy as a custom layout file into the play slot that was current
// when it was loaded, or discards it (asking first when anything was touched).
//
// With a mouse, Ctrl+wheel over a pad is the pinch (EditorSurface), and + and - resize the selected
// pad (the one showing its wheels) one wheel notch through the same pinch.
//
// One instance exists, kept by the root screen once made (EditorScreens.h opens it). The editor's two
// popovers are built elsewhere and reached through LVEditorPopovers.
//
// Gesture records (the pinch's last scale, the pan's start centre and last touch point) are kept per
// pad view, so pads with equal numbers and two drags at once never share one.
//
// Main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "LVClasses/editor/EditorGeometry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Sheets.h"

namespace lv {
class LVController;
class LVPad;
class LVPadlayout;
namespace ui {
class PanGestureRecognizer;
class PinchGestureRecognizer;
}  // namespace ui
}  // namespace lv

namespace lv::editor {

class EditorButton;
class EditorItem;
class EditorSurface;
class EditorViewController;
class GuideLayer;
class LVEditorPad;

// The editor's two popovers. Whoever builds them implements this and hands it to the editor
// (setPopovers); until then the two buttons only mark the layout as edited. Each call presents a new
// popover as a child of the editor's view (so it lies over the surface) and returns it; the editor keeps
// the one shown last and closes it when the editor closes.
//
// - showPadSettings: the pad's settings page (grouped table) as the root of a new navigation stack
//   titled with the localized "PadDetails", in a popover of content size 300 x 250, presented from
//   anchor (60 x 60 around the pad's centre, editor coordinates) with the arrow down or left. The page
//   edits pad (the working copy's own pad object) and, after each change, calls view->setNeedsDisplay()
//   so the pad view shows its new label.
// - showLayoutMenu: the layout's editor menu (grouped table) as the root of a new navigation stack
//   titled with the localized "EditorMenuTitle", content size 330 x 300, presented from anchor (the
//   rectangle over the bar's layout menu button) with the arrow down. It edits layout, which is the
//   editor's working copy itself, so its edits are saved with it; editor.controller() is the store
//   to ask for settings.
class LVEditorPopovers {
public:
    virtual ~LVEditorPopovers() = default;
    virtual ui::Popover* showPadSettings(EditorViewController& editor, const QRect& anchor,
                                         const std::shared_ptr<LVPad>& pad, LVEditorPad* view) = 0;
    virtual ui::Popover* showLayoutMenu(EditorViewController& editor, const QRect& anchor,
                                        const std::shared_ptr<LVPadlayout>& layout) = 0;
};

class EditorViewController : public QWidget {
public:
    // Durations (seconds) and the hint's shown opacity.
    static constexpr double kGrow = 0.3;
    static constexpr double kHintFade = 0.4;
    static constexpr double kHintAlpha = 0.8;
    static constexpr double kDismiss = 0.3;
    static constexpr RunLoop::Seconds kDiscardDelay{0.5};
    static constexpr RunLoop::Seconds kErrorShown{2.0};

    // The editor over controller's store and play state; the surface takes controller's content
    // rectangle. Scheduling and animating on loop (the discard's delay, the error overlay's hiding).
    explicit EditorViewController(LVController& controller, RunLoop& loop = RunLoop::main(),
                                  QWidget* parent = nullptr);
    ~EditorViewController() override;

    LVController& controller() const { return controller_; }
    void setPopovers(LVEditorPopovers* popovers) { popovers_ = popovers; }
    // Called once the editor has closed (saved, closed unedited, or discarded).
    void setOnClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }

    // ---- loading ---------------------------------------------------------------------------------------
    // Edits a deep copy of layout, marked editable; its identifier is kept, so a save replaces its file.
    void EditPadlayout(const std::shared_ptr<LVPadlayout>& layout);
    // A new layout: a deep copy of templ (or an empty one) named name (or the localized default), with a
    // fresh identifier, so its save makes a new file and never touches the template's.
    void createNewPadlayout(const std::shared_ptr<LVPadlayout>& templ,
                            const std::optional<std::string>& name);
    bool NewLayout() const { return newLayout_; }
    void setNewLayout(bool b) { newLayout_ = b; }
    // Before each showing: the guide layer, the bar and the hint go back on top; records are emptied.
    void viewWillAppear();

    // ---- state -----------------------------------------------------------------------------------------
    std::shared_ptr<LVPadlayout> padlayout() const { return padlayout_; }
    std::int64_t replace() const { return replace_; }
    bool edited() const { return edited_; }
    std::shared_ptr<LVPad> lastPad() const { return lastPad_; }
    EditorSurface* surface() const { return surface_; }
    EditorButton* closeButton() const { return closeButton_; }
    EditorButton* menuButton() const { return menuButton_; }
    EditorButton* plusButton() const { return plusButton_; }
    EditorButton* saveButton() const { return saveButton_; }
    EditorButton* helperPlusButton() const { return helperPlus_; }
    // The pad views in the surface's stacking order, bottom first.
    std::vector<LVEditorPad*> padViews() const;
    ui::Popover* PopoverController() const { return popover_; }
    ui::ActionSheet* discardSheet() const { return sheet_; }
    ui::Hud* errorOverlay() const { return error_; }
    bool isClosing() const { return closing_; }

    // ---- screen operations -----------------------------------------------------------------------------
    // Shows the layout being edited (padlayout_) on the editor's surface, with the help for an empty one.
    void beginEditing();
    void setupEditor();
    LVEditorPad* EditorPadForPad(const std::shared_ptr<LVPad>& pad);
    void showHelperViewIfNeeded();
    void hideHelperViewIfNeeded();
    void closeEditor();
    // Asked before the program quits. While the editor is open with unsaved changes it asks the same
    // question as its close button and returns true: the quit waits, and quit runs only once the
    // player has chosen to discard them (a touch outside the question keeps editing). False when
    // nothing would be lost.
    bool holdQuit(std::function<void()> quit);

    // ---- actions ---------------------------------------------------------------------------------------
    void CloseButton();
    void EditorSettingsButton();
    void PlusButton();
    void SaveButton();
    void DeleteButton(LVEditorPad* view);
    void SettingsButton(LVEditorPad* view);
    // A tap at location (the view's own coordinates) on a pad view; a tap on the bare surface.
    void tapped(LVEditorPad* view, QPointF location);
    void tappedBG();
    // One step of a pad view's pinch and of its pan.
    void scale(LVEditorPad* view, ui::PinchGestureRecognizer& pinch);
    void move(LVEditorPad* view, ui::PanGestureRecognizer& pan);
    // The size snap (may set s to 1) and the move snap (may change frame); true when it snapped.
    bool checkSnapinScale(LVEditorPad* view, double& s);
    bool checkSnapinMove(LVEditorPad* view, QRectF& frame, QPointF centre, float distance);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct EditorViewControllerTestAccess;
    EditorItem* buttonsView() const { return buttonsView_.get(); }
    EditorItem* helperView() const;
    GuideLayer* connectionLineView() const;
    LVEditorPad* viewForPad(const std::shared_ptr<LVPad>& pad) const;

    struct Record {
        float lastScale = 1.0f;
        float firstX = 0, firstY = 0;
        QPointF lastTouchpoint;
        bool panning = false;  // the pan under way grabbed the pad at its start
    };
    void buildView();
    void buildHelper(double w, double h);
    Record& record(const LVEditorPad* view);
    void animateHelper(double to);
    void showSaveError();
    // The discard question, shown from the close button; discarded runs once it has been chosen.
    void askDiscard(std::function<void()> discarded);
    std::vector<SnapPartner> partnersOf(const LVEditorPad* view, std::vector<LVEditorPad*>& views) const;

    LVController& controller_;
    RunLoop& loop_;
    LVEditorPopovers* popovers_ = nullptr;
    std::function<void()> onClosed_;

    std::shared_ptr<LVPadlayout> padlayout_;
    std::int64_t replace_ = 0;
    bool edited_ = false;
    bool newLayout_ = false;
    bool closing_ = false;
    std::shared_ptr<LVPad> lastPad_;

    EditorSurface* surface_ = nullptr;
    std::unique_ptr<EditorItem> buttonsView_;
    std::unique_ptr<EditorItem> helperView_;
    std::unique_ptr<GuideLayer> connectionLineView_;
    EditorButton* closeButton_ = nullptr;
    EditorButton* menuButton_ = nullptr;
    EditorButton* plusButton_ = nullptr;
    EditorButton* saveButton_ = nullptr;
    EditorButton* helperPlus_ = nullptr;
    ui::Animation helperFade_;
    ui::Animation dismiss_;
    QPointer<ui::Popover> popover_;
    QPointer<ui::ActionSheet> sheet_;
    QPointer<ui::Hud> error_;
    RunLoop::TimerId discardTimer_ = 0;
    std::function<void()> discarded_;  // what the discard question's answer does
    std::unordered_map<const LVEditorPad*, Record> records_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv::editor
