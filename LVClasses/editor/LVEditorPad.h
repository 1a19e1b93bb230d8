#pragma once
// The editor's view of one pad: its inner circle with its label and fine-tune label, and, while it is
// the selected pad, a pitch wheel around it, a fine-tune wheel inside it and three buttons (delete,
// settings, duplicate). One finger turns a wheel: the pitch wheel sets whole notes 0 to 96, the
// fine-tune wheel -0.5 to +0.5; each change is heard at once through a free voice of the pool. A touch
// on an unselected pad pulses a glow. On the snapping logic's request it draws a short-lived guide
// between itself and a partner pad into the editor's guide layer.
//
// Its frame is the square of side 2.5 r centred on the pad (r the pad's radius): the inner circle has
// radius r, the ring out to 1.25 r is where the pitch wheel is grabbed. An unselected pad takes touches
// only inside its inner circle (a touch on its ring reaches whatever lies below); a selected one takes
// its whole square.
//
// The pad is held weakly (the layout under edit owns it); the audition voice, lent by the pool, is held
// from the touch's begin to its end. A pad follows one finger at a time for its wheels; further fingers
// on it turn nothing. Every touch's audition is released when the touch ends or is cancelled, whether
// or not it turned a wheel, so no audition is left sounding.
//
// Main thread only.

#include <QColor>
#include <functional>
#include <memory>
#include <optional>

#include "LVClasses/editor/EditorGeometry.h"
#include "LVClasses/editor/EditorItem.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"

namespace lv {
class LVPad;
class LVPlayController;
class LVVoice;
}  // namespace lv

namespace lv::editor {

class ImageItem;
class GuideLayer;

class LVEditorPad : public EditorItem {
public:
    // The control events its buttons send, in the event bits kept for the application (0x0F000000).
    enum ControlEvent : unsigned {
        kDeleteEvent = 0x01000000,
        kDuplicateEvent = 0x02000000,
        kSettingsEvent = 0x04000000
    };
    enum RotationState { kTurnsNothing = 0, kTurnsPitch = 1, kTurnsFinetune = 2 };

    // A pad view with frame (in the surface's coordinates); pool lends the audition voices (none: no
    // audition). Its animations run on loop.
    LVEditorPad(const QRectF& frame, const LVPlayController* pool, RunLoop& loop = RunLoop::main(),
                QGraphicsItem* parent = nullptr);
    ~LVEditorPad() override;

    std::shared_ptr<LVPad> padDelegate() const { return pad_.lock(); }
    void setPadDelegate(const std::shared_ptr<LVPad>& pad);
    float activeResizeFactor() const { return factor_; }
    void setActiveResizeFactor(float f) { factor_ = f; }
    // The pad's number + 10.
    int tag() const;

    bool isActive() const { return active_; }
    bool isRotating() const { return rotating_; }
    int rotationState() const { return rotationState_; }
    bool SnapInState() const { return snapInState_; }
    // The square of the inner circle in its own coordinates.
    QRectF innerSize() const;

    // Selects it (the wheels and buttons show) and deselects it.
    void tapped();
    void unTapped();
    bool touchInInnerCircle(QPointF p) const;
    bool touchInOuterCircle(QPointF p) const;

    // Lays out its labels again and repaints (after its pad changed).
    void setNeedsDisplay();
    // The glow pulse of a touch.
    void highlight();
    double glow() const { return glow_; }
    // The animation that moves or grows this view as a whole (the editor's grow and glide).
    ui::Animation& motion() { return motion_; }

    // Draws the guide to partner unless one was drawn since the last refreshSnap.
    void snapInWithPartner(LVEditorPad* partner, GuideType type, GuideLayer* layer);
    void refreshSnap() { snapInState_ = false; }
    // Draws the guide between pad1 and pad2 into layer (nothing when it has no length).
    static void drawConnectionBetweenPad(LVEditorPad* pad1, LVEditorPad* pad2, GuideType type,
                                         GuideLayer* layer);

    // Called with this pad view and the event when one of its buttons is tapped.
    void setOnControlEvent(std::function<void(LVEditorPad*, ControlEvent)> callback) {
        onControlEvent_ = std::move(callback);
    }

    // Its parts.
    EditorButton* deleteButton() const { return delete_; }
    EditorButton* settingsButton() const { return settings_; }
    EditorButton* duplicateButton() const { return duplicate_; }
    // The voice auditioning this pad's touch while it lasts, if one was free.
    std::shared_ptr<LVVoice> voiceDelegate() const { return voice_; }

    EditorItem* hitTest(QPointF p) override;
    void touchBegan(std::uint64_t id, QPointF p) override;
    void touchMoved(std::uint64_t id, QPointF p, QPointF previous) override;
    void touchEnded(std::uint64_t id, QPointF p) override;
    void touchCancelled(std::uint64_t id) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    friend struct LVEditorPadTestAccess;
    QString labelText() const;
    QGraphicsItem* pitchWheelView() const;
    QGraphicsItem* finetuneWheelView() const;

    void release();
    void send(ControlEvent event);
    float radius() const;

    std::weak_ptr<LVPad> pad_;
    std::shared_ptr<LVVoice> voice_;
    const LVPlayController* pool_;
    float factor_ = kResizeFactor;
    bool active_ = false;
    bool rotating_ = true;
    int rotationState_ = kTurnsNothing;
    bool snapInState_ = false;
    std::optional<std::uint64_t> touch_;  // the finger it follows

    TextItem* label_;
    TextItem* finetuneLabel_;
    ImageItem* rim_;
    ImageItem* background_;
    EditorButton* delete_;
    EditorButton* duplicate_;
    EditorButton* settings_;
    ImageItem* finetuneWheel_;
    ImageItem* finetuneHandle_;
    ImageItem* pitchWheel_;
    double glow_ = 0;
    ui::Animation glowPulse_;
    ui::Animation motion_;
    std::function<void(LVEditorPad*, ControlEvent)> onControlEvent_;
};

// An image stretched over a rectangle, turnable about its middle; takes no touch.
class ImageItem : public QGraphicsItem {
public:
    explicit ImageItem(const QPixmap& image, QGraphicsItem* parent = nullptr);
    // Places it at frame (parent coordinates) with no rotation.
    void setFrame(const QRectF& frame);
    // The rotation in radians, as set; reportedRotation() brings it into (-pi, pi].
    double rotationRadians() const;
    void setRotationRadians(double radians);
    QRectF boundingRect() const override { return QRectF(QPointF(), size_); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QPixmap image_;
    QSizeF size_;
};

// The transparent layer over the pads into which the pads draw their snap guides; each guide fades
// out after a moment and goes. It takes no touch.
class GuideLayer : public EditorItem {
public:
    static constexpr double kFadeDelay = 0.3;  // seconds
    static constexpr double kFade = 0.5;

    GuideLayer(const QRectF& frame, RunLoop& loop = RunLoop::main(), QGraphicsItem* parent = nullptr);
    void addGuide(const Guide& guide);
    // Called to bring the layer to the front of the surface after a guide was drawn (or skipped).
    void setRaise(std::function<void()> raise) { raise_ = std::move(raise); }
    void raise() {
        if (raise_) raise_();
    }

private:
    friend struct GuideLayerTestAccess;
    int guideCount() const;

    RunLoop& loop_;
    std::function<void()> raise_;
};

}  // namespace lv::editor
