/*
 * The editor's pad view and two helpers it uses. ImageItem draws a pixmap stretched into a frame
 * and turns about that frame's centre, and GuideLayer holds snap guide lines that each fade out
 * and delete themselves. LVEditorPad draws one pad as a circle of its pad's radius. From tapped
 * until unTapped it also shows a dark disc, note ticks, a pitch wheel, a finetune wheel and three
 * buttons. Touches on it follow one order: touchBegan picks the wheel a finger turns, touchMoved
 * turns it and writes midi or finetune into the pad while auditioning through a pool voice, and
 * touchEnded, touchCancelled or the destructor release that voice.
 */
#include "LVClasses/editor/LVEditorPad.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <utility>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVVoice.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv::editor {

namespace {

// Converts radians to degrees, the unit QGraphicsItem::rotation uses.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Stacking of a pad's parts, bottom first, as every redraw leaves them.
enum Layer {
    // Explicit z values make the stacking independent of creation order: the rim is made after the
    // labels yet lies below them.
    kBackground = 1,
    kRim,
    kLabel,
    kFinetuneLabel,
    kPitchWheel,
    kFinetuneWheel,
    kDelete,
    kDuplicate,
    kSettings
};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---- ImageItem ------------------------------------------------------------------------------------------

ImageItem::ImageItem(const QPixmap& image, QGraphicsItem* parent) : QGraphicsItem(parent), image_(image) {}

// Rotation is reset first, so a rotation set after a new frame starts from zero. The origin is
// moved to the centre so later rotations turn the image in place. prepareGeometryChange must
// precede the size change that alters the bounding rect.
void ImageItem::setFrame(const QRectF& frame) {
    prepareGeometryChange();
    setRotation(0);
    size_ = frame.size();
    setPos(frame.topLeft());
    setTransformOriginPoint(size_.width() / 2, size_.height() / 2);
}

// For example, a rotation of 90 degrees reads back as about 1.5708.
double ImageItem::rotationRadians() const {
    return rotation() / kDegrees;
}

void ImageItem::setRotationRadians(double radians) {
    setRotation(radians * kDegrees);
}

// The whole pixmap is stretched into the bounds. A null pixmap, as the finetune wheel's, draws
// nothing, so that item shows only its handle child.
void ImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!image_.isNull()) painter->drawPixmap(boundingRect(), image_, image_.rect());
}

// ---- GuideLayer -----------------------------------------------------------------------------------------

namespace {

class GuideItem : public QGraphicsObject {
public:
    GuideItem(const Guide& guide, RunLoop& loop, QGraphicsItem* parent)
        : QGraphicsObject(parent), guide_(guide), fade_(loop) {}
    ui::Animation& fade() { return fade_; }
    // Lines may run right to left, hence normalized. The 1 px margin covers the pen and its
    // antialiasing.
    QRectF boundingRect() const override {
        QRectF r = QRectF(guide_.first.p1(), guide_.first.p2()).normalized();
        if (guide_.second) r |= QRectF(guide_.second->p1(), guide_.second->p2()).normalized();
        return r.adjusted(-1, -1, 1, 1);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ui::rgba(1, 1, 1, 0.4f), 1));
        painter->drawLine(guide_.first);
        if (guide_.second) painter->drawLine(*guide_.second);
    }

private:
    Guide guide_;
    ui::Animation fade_;
};

}  // namespace

GuideLayer::GuideLayer(const QRectF& frame, RunLoop& loop, QGraphicsItem* parent)
    : EditorItem(parent), loop_(loop) {
    setFrame(frame);
    setTakesTouches(false);
}

// Each item is parented to the layer, so it counts in guideCount until its deferred deletion runs.
void GuideLayer::addGuide(const Guide& guide) {
    auto* item = new GuideItem(guide, loop_, this);
    // Each guide fades on its own, so several may fade at once; it goes when it has faded.
    item->fade().start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::Linear, kFade, kFadeDelay),
        [item](double p) { item->setOpacity(1.0 - p); }, [item](bool) { item->deleteLater(); });
}

// Only GuideItem children count, and a guide that has faded still counts until deleteLater has
// taken effect.
int GuideLayer::guideCount() const {
    int n = 0;
    for (QGraphicsItem* child : childItems())
        if (dynamic_cast<GuideItem*>(child)) ++n;
    return n;
}

// ---- LVEditorPad ----------------------------------------------------------------------------------------

LVEditorPad::LVEditorPad(const QRectF& frame, const LVPlayController* pool, RunLoop& loop,
                         QGraphicsItem* parent)
    : EditorItem(parent), pool_(pool), glowPulse_(loop), motion_(loop) {
    // The label rectangles set here are provisional; setNeedsDisplay resets both to innerSize once
    // a pad is delegated.
    setFrame(frame);
    const QSizeF size = frame.size();
    label_ = new TextItem(ui::screenFont("GillSans-Light", 20), this);
    label_->setRect(QRectF(QPointF(), size));
    label_->setZValue(kLabel);
    finetuneLabel_ = new TextItem(ui::screenFont("GillSans-Light", 14), this);
    finetuneLabel_->setRect(QRectF(0, 0, size.width(), size.height() * 0.7));
    finetuneLabel_->setZValue(kFinetuneLabel);
    rim_ = new ImageItem(ui::image("finetune-rim"), this);
    rim_->setZValue(kRim);
    background_ = new ImageItem(ui::image("circle.png"), this);
    background_->setZValue(kBackground);
    auto button = [this](const char* image, ControlEvent event, Layer layer) {
        auto* b = new EditorButton(ui::image(image), QSizeF(40, 50), this);
        b->setDimsWhenHighlighted(false);
        b->setOnClicked([this, event] { send(event); });
        b->setZValue(layer);
        return b;
    };
    delete_ = button("delete", kDeleteEvent, kDelete);
    duplicate_ = button("copy", kDuplicateEvent, kDuplicate);
    settings_ = button("padSettings", kSettingsEvent, kSettings);
    // The 600 x 600 frame is replaced in tapped. The handle is its child, so turning this item
    // turns the handle with it.
    finetuneWheel_ = new ImageItem(QPixmap(), this);
    finetuneWheel_->setFrame(QRectF(0, 0, 600, 600));
    finetuneWheel_->setOpacity(0.55);
    finetuneWheel_->setZValue(kFinetuneWheel);
    finetuneHandle_ = new ImageItem(ui::image("finetune"), finetuneWheel_);
    pitchWheel_ = new ImageItem(ui::image("rad.png"), this);
    pitchWheel_->setOpacity(0.35);
    pitchWheel_->setZValue(kPitchWheel);
    // Only the two labels stay visible until the pad is tapped.
    for (QGraphicsItem* part : std::initializer_list<QGraphicsItem*>{rim_, background_, delete_, duplicate_,
                                                                     settings_, finetuneWheel_, pitchWheel_})
        part->hide();
}

LVEditorPad::~LVEditorPad() {
    release();  // a pad removed under a finger leaves no audition sounding
}

void LVEditorPad::setPadDelegate(const std::shared_ptr<LVPad>& pad) {
    pad_ = pad;
    setNeedsDisplay();
}

int LVEditorPad::tag() const {
    auto pad = pad_.lock();
    // A view with no live pad gets 10; pad number 3 gives 13.
    return (pad ? pad->number() : 0) + 10;
}

float LVEditorPad::radius() const {
    auto pad = pad_.lock();
    return pad ? pad->radius() : 0.0f;
}

QRectF LVEditorPad::innerSize() const {
    const float r = radius();
    // Gives a square of side 2r, offset 2r·factor_ on both axes. With r 50 and factor_ 0.5 that is
    // (50, 50, 100, 100).
    const double m = 2.0f * r * factor_;
    return QRectF(m, m, 2.0 * r, 2.0 * r);
}

bool LVEditorPad::touchInInnerCircle(QPointF p) const {
    return inInnerCircle(p, bounds().size(), radius());
}

bool LVEditorPad::touchInOuterCircle(QPointF p) const {
    return inRing(p, bounds().size(), radius());
}

// Reads as (inner || active) ? hit : nullptr. An inactive pad takes touches only inside its inner
// circle, while an active one also takes its ring and buttons.
EditorItem* LVEditorPad::hitTest(QPointF p) {
    EditorItem* hit = EditorItem::hitTest(p);
    if (!hit) return nullptr;
    return touchInInnerCircle(p) || active_ ? hit : nullptr;
}

QString LVEditorPad::labelText() const {
    return label_->text();
}

QGraphicsItem* LVEditorPad::pitchWheelView() const {
    return pitchWheel_;
}

QGraphicsItem* LVEditorPad::finetuneWheelView() const {
    return finetuneWheel_;
}

// The label rectangles are recomputed from the current radius, so they follow a pinch. Text is
// refreshed only while the pad object still exists.
void LVEditorPad::setNeedsDisplay() {
    const QRectF inner = innerSize();
    label_->setRect(inner);
    finetuneLabel_->setRect(QRectF(inner.x(), inner.y(), inner.width(), inner.height() * 0.7));
    if (auto pad = pad_.lock()) {
        label_->setText(text(pad->padLabel()));
        finetuneLabel_->setText(text(pad->padFinetuneLabel()));
    }
    update();
}

void LVEditorPad::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const float r = radius();
    const QRectF b = bounds();
    const double W = b.width(), H = b.height();
    const QRectF inner = innerSize();
    painter->setRenderHint(QPainter::Antialiasing);
    if (active_) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui::rgba(0, 0.1f, 0.196f, 0.5f));
        painter->drawEllipse(b.adjusted(1, 1, -1, -1));
        // A tick for each note, where the pitch wheel points for it: 126 degrees clockwise over the
        // top to 54 degrees, the bottom left open.
        painter->setPen(QPen(ui::rgba(1, 1, 1, 0.35f), 1));
        const QPointF c(W / 2, H / 2);
        // Each tick runs radially between these distances from the centre. With H 200 and r 50
        // that is from about 89.5 to 92.9.
        const double from = H / 2 - 2 * r / 9.5, to = H / 2 - 2 * r / 14;
        for (int i = 0; i <= kHighestNote; ++i) {
            const double a = 42 * kSlice + i * kSlice;
            const QPointF u(std::cos(a), std::sin(a));
            painter->drawLine(c + u * from, c + u * to);
        }
    }
    if (glow_ > 0) {
        // A white shadow of radius 10 around the inner circle.
        QRadialGradient g(inner.center(), r + 10);
        // edge is where the inner circle's rim falls along the gradient of radius r + 10. With r
        // 50 it is 50/60 ≈ 0.83, and the white fades out from there to 1.
        const double edge = r > 0 ? r / (r + 10) : 0;
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(std::max(0.0, edge - 0.02), Qt::transparent);
        g.setColorAt(edge, QColor(255, 255, 255, static_cast<int>(255 * glow_)));
        g.setColorAt(1, Qt::transparent);
        painter->setPen(Qt::NoPen);
        painter->setBrush(g);
        painter->drawEllipse(inner.center(), r + 10, r + 10);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::white, 1));
    // The inner circle's outline is drawn in every state, inset 1 px.
    painter->drawEllipse(inner.adjusted(1, 1, -1, -1));
}

// The early return keeps a second tap from laying out the parts again.
void LVEditorPad::tapped() {
    if (active_) return;
    active_ = true;
    const QRectF b = bounds();
    const double W = b.width(), H = b.height();
    const QRectF inner = innerSize();
    background_->setFrame(QRectF(1, 1, W - 2, H - 2));
    background_->show();
    rim_->setFrame(inner);
    rim_->show();
    const double y = static_cast<float>(H / 2 + H / 12);
    // The three 40-wide buttons sit side by side, centred, H/12 below the centre. With W = H = 240
    // they lie at x 60, 100 and 140, y 140.
    delete_->setFrame(QRectF(W / 2 - 60, y, 40, 50));
    settings_->setFrame(QRectF(W / 2 - 20, y, 40, 50));
    duplicate_->setFrame(QRectF(W / 2 + 20, y, 40, 50));
    auto pad = pad_.lock();
    // The frame is set before the angle because setFrame resets rotation.
    pitchWheel_->setFrame(QRectF(1, 1, W - 2, H - 2));
    pitchWheel_->setRotationRadians(pitchWheelAngle(pad ? pad->midi() : 0));
    finetuneWheel_->setFrame(inner);
    const double iw = inner.width(), ih = inner.height();
    // The handle is a strip 1/20 of the inner width and 1/10 of its height, centred at the top of
    // the wheel.
    finetuneHandle_->setFrame(QRectF(iw / 2 - iw / 40, 1, iw / 20, ih / 10));
    finetuneWheel_->setRotationRadians((pad ? pad->finetune() : 0) * kFinetuneTurn);
    for (QGraphicsItem* part :
         std::initializer_list<QGraphicsItem*>{delete_, settings_, duplicate_, pitchWheel_, finetuneWheel_})
        part->show();
    setNeedsDisplay();
}

// Unlike tapped, this also runs when already inactive, and it hides the rim and background too.
void LVEditorPad::unTapped() {
    active_ = false;
    for (QGraphicsItem* part : std::initializer_list<QGraphicsItem*>{rim_, background_, delete_, settings_,
                                                                     duplicate_, finetuneWheel_, pitchWheel_})
        part->hide();
    setNeedsDisplay();
}

void LVEditorPad::highlight() {
    // A white glow up to 0.5 in 0.05 s, gone at 0.2 s.
    glowPulse_.start(ui::AnimationTiming::eased(ui::AnimationTiming::Curve::Linear, 0.2), [this](double p) {
        // A triangle over p. At p 0.25 the glow peaks at 0.5, and at p 0.625 it is 0.5 · (1 − 0.5)
        // = 0.25.
        glow_ = p < 0.25 ? 0.5 * p / 0.25 : 0.5 * (1.0 - (p - 0.25) / 0.75);
        update();
    });
}

void LVEditorPad::touchBegan(std::uint64_t id, QPointF p) {
    if (touch_) return;  // one finger at a time turns this pad's wheels
    touch_ = id;
    // These are reset on each new touch, so a grab that lands on neither wheel leaves nothing
    // turning.
    rotationState_ = kTurnsNothing;
    rotating_ = false;
    const bool inner = touchInInnerCircle(p);
    if (inner && !active_) highlight();
    auto pad = pad_.lock();
    // The audition takes the voice the pool hands out next; with none free it is skipped. The pad
    // holds it until the touch ends, so that the audition's release reaches it even when the pool is
    // rebuilt meanwhile.
    voice_.reset();
    if (pool_ && !pool_->availableVoices().empty() && pad) voice_ = pool_->availableVoices().front();
    const std::shared_ptr<LVVoice> voice = voice_;
    if (voice) voice->tuning(pad);
    // The ring turns the pitch only on an active pad, and the finetune grip is tested only inside
    // the inner circle. Any other touch returns here still holding its voice, which release stops
    // later.
    if (touchInOuterCircle(p) && active_) {
        rotationState_ = kTurnsPitch;
    } else if (inner && active_ && inFinetuneGrip(p, radius())) {
        rotationState_ = kTurnsFinetune;
    } else {
        return;
    }
    rotating_ = true;
    if (voice) voice->tuningTouch();
}

void LVEditorPad::touchMoved(std::uint64_t id, QPointF p, QPointF previous) {
    if (touch_ != id || rotationState_ == kTurnsNothing) return;
    auto pad = pad_.lock();
    if (!pad) return;
    const QSizeF size = bounds().size();
    // d is the finger's angular step about the pad's centre since the previous point.
    const float d = angleFromMiddle(p, size) - angleFromMiddle(previous, size);
    const std::shared_ptr<LVVoice> voice = voice_;
    if (rotationState_ == kTurnsPitch) {
        const float w = reportedRotation(pitchWheel_->rotationRadians());
        const std::optional<int> n = pitchWheelNote(d, w);
        if (!n) return;  // past the lowest or highest note, or across nine o'clock
        pitchWheel_->setRotationRadians(pitchWheel_->rotationRadians() + d);
        // An unchanged note turns the wheel but neither rewrites the pad nor retunes the voice.
        if (pad->midi() == static_cast<float>(*n)) return;
        pad->setMidi(static_cast<float>(*n));
        label_->setText(text(pad->padLabel()));
    } else {
        const float w = reportedRotation(finetuneWheel_->rotationRadians());
        const std::optional<float> f = finetuneFromWheel(d, w);
        if (!f) return;
        // The finetune wheel turns only when finetuneFromWheel yields a value, and each such step
        // retunes the voice below.
        finetuneWheel_->setRotationRadians(finetuneWheel_->rotationRadians() + d);
        pad->setFinetune(*f);
        finetuneLabel_->setText(text(pad->padFinetuneLabel()));
    }
    if (voice) voice->tuning(pad);
}

void LVEditorPad::touchEnded(std::uint64_t id, QPointF) {
    if (touch_ != id) return;
    release();
}

void LVEditorPad::touchCancelled(std::uint64_t id) {
    if (touch_ != id) return;
    release();
}

// Shared by touch end, cancel and the destructor. It does nothing once no touch is held, so a
// second call is harmless.
void LVEditorPad::release() {
    if (!touch_) return;
    touch_.reset();
    auto pad = pad_.lock();
    if (rotationState_ == kTurnsFinetune && pad) {
        // A finetune left resting springs back to zero, with the wheel and the label along with
        // it.
        if (finetuneRests(pad->finetune())) {
            finetuneWheel_->setRotationRadians(0);
            pad->setFinetune(0);
            finetuneLabel_->setText(text(pad->padFinetuneLabel()));
        }
    } else if (rotationState_ == kTurnsPitch && pad) {
        pitchWheel_->setRotationRadians(pitchWheelAngle(pad->midi()));  // onto the note's tick
    }
    // Every audition ends with its touch, also one that turned no wheel: the audition list sounds
    // even without a strike, and nothing else would ever release it.
    if (const std::shared_ptr<LVVoice> voice = std::exchange(voice_, nullptr)) voice->tuningStop();
    rotationState_ = kTurnsNothing;
    rotating_ = true;
}

// Button clicks arrive here, and with no handler set they are dropped.
void LVEditorPad::send(ControlEvent event) {
    if (onControlEvent_) onControlEvent_(this, event);
}

// A guide is drawn only on the step into the snapped state. Further snaps draw nothing while
// snapInState_ stays true.
void LVEditorPad::snapInWithPartner(LVEditorPad* partner, GuideType type, GuideLayer* layer) {
    if (!snapInState_) drawConnectionBetweenPad(this, partner, type, layer);
    snapInState_ = true;
}

void LVEditorPad::drawConnectionBetweenPad(LVEditorPad* pad1, LVEditorPad* pad2, GuideType type,
                                           GuideLayer* layer) {
    // A missing view or layer skips drawing, and guide may yield nothing for this type.
    if (!pad1 || !pad2 || !layer) return;
    if (auto g = guide(type, pad1->frame(), pad1->radius(), pad2->frame(), pad2->radius(), pad1->factor_))
        layer->addGuide(*g);
    // The layer is raised even when no guide was added, so earlier guides still lie over the pads.
    layer->raise();
}

}  // namespace lv::editor
