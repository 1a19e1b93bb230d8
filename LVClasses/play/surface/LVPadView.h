#pragma once
// One pad on the playing surface: a thin ring with the pad's label inside. It glows while a voice
// plays the pad (the fill follows the touch size), marks shaker pads while the surface shows their
// status, and flashes on shaker strokes.
//
// Geometry for a pad of radius r: the view's frame is 2r x 2r, centred on the pad's centre by the
// surface; the label and the ring are inset by one point, and the ring is offset by one more point
// inside its holder, so it reaches the frame's lower right edge. The widget itself is a little larger
// than the frame, so that the shaker mark's soft shadow is not cut off; frame() is the 2r square.
//
// Looks are set at once (glow, shake, the marks); unglow fades out over the kit's short transition.
// ring() reports the look as set, whether or not a fade is still showing.
//
// The view ignores touches: they reach the surface beneath. Main thread only.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

namespace lv {
class LVPad;
class LVPadFace;
}  // namespace lv

namespace lv::play {

class LVPadView : public QWidget {
public:
    // The ring's look: border, fill and shadow, as red, green, blue, alpha.
    struct Ring {
        QColor border;
        double borderWidth = 1;
        QColor fill;  // transparent: no fill
        QColor shadowColor;
        double shadowOpacity = 0;
        QPointF shadowOffset;
        double shadowRadius = 0;
    };

    // An empty pad view with frame (in the parent's coordinates), showing the plain look.
    explicit LVPadView(const QRectF& frame, QWidget* parent = nullptr);
    // A view of pad: frame (0, 0, 2r, 2r), the label's text from the pad; sets the pad's face to this
    // view's handle. The pad owns the handle; the view refers back to the pad without owning it.
    explicit LVPadView(const std::shared_ptr<LVPad>& pad, QWidget* parent = nullptr);
    ~LVPadView() override;

    // The pad shown (null for a view made from a frame, or once the pad is gone).
    std::shared_ptr<LVPad> pad() const { return pad_.lock(); }
    // What core holds as the pad's face: forwards to this widget while it exists, and does nothing
    // once the widget is gone. fromHandle() finds the widget of such a handle (null for any other).
    std::shared_ptr<lv::LVPadFace> handle() const { return handle_; }
    static LVPadView* fromHandle(const lv::LVPadFace* handle);

    // The 2r x 2r frame in the parent's coordinates; setFrame moves the widget with it.
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    void setCenter(QPointF center);

    // The label: its text and whether it is hidden.
    QString labelText() const { return labelText_; }
    void setLabelText(const QString& text);
    bool hideNotename() const { return hideNotename_; }
    void setHideNotename(bool hide);

    bool showShakerStatus() const { return showShakerStatus_; }
    void setShowShakerStatus(bool show);
    // The shaker mark when the pad is a shaker pad and the status is shown, else the plain look.
    void updateShakeStatus();
    // Flips the pad's shaker flag, then updateShakeStatus().
    void toggleShakerMode();

    // The glowing look at size 0 to 1, at once.
    void glow(float size);
    // Border back to width 1 and the fill cleared, with a short fade.
    void unglow();
    // The shaker flash at intensity x, at once; unshake returns to the shaker mark.
    void shake(float intensity);
    void unshake();

    const Ring& ring() const { return ring_; }
    bool isFading() const { return fade_ && fade_->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPlainLook();
    void applyShakerMarkLook();
    void stopFade();

    std::weak_ptr<LVPad> pad_;
    std::shared_ptr<lv::LVPadFace> handle_;
    QRectF frame_;
    QString labelText_;
    bool hideNotename_ = false;
    bool showShakerStatus_ = false;
    Ring ring_;
    // While unglow fades: the fill and border width it started from, and how far it has gone.
    QVariantAnimation* fade_ = nullptr;  // a child of this view
    QColor fadeFromFill_;
    double fadeFromWidth_ = 0;
    double fadeProgress_ = 1;
};

}  // namespace lv::play
