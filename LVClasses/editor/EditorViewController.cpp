#include "LVClasses/editor/EditorViewController.h"

#include <QKeyEvent>

#include <QFontMetricsF>
#include <algorithm>
#include <climits>
#include <cmath>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVVoice.h"
#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/LVEditorPad.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Sheets.h"

namespace lv::editor {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// The recognizers' rule: a touch on a pad view is taken, a touch on a button is the button's alone,
// any other touch is taken. So a tap on a button never reaches a pad's gestures or the surface's tap.
bool shouldReceiveTouch(const ui::GestureRecognizer&, const ui::GestureTouch& touch) {
    if (dynamic_cast<LVEditorPad*>(touch.item)) return true;
    return !dynamic_cast<EditorButton*>(touch.item);
}

// The width of text in font, rounded up to a whole point in single precision.
double drawnWidth(const QString& text, const QFont& font) {
    return std::ceil(static_cast<float>(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace

EditorViewController::EditorViewController(LVController& controller, RunLoop& loop, QWidget* parent)
    : QWidget(parent), controller_(controller), loop_(loop), helperFade_(loop), dismiss_(loop) {
    buildView();
}

EditorViewController::~EditorViewController() {
    *alive_ = false;
    if (discardTimer_) loop_.cancel(discardTimer_);
    // Fingers still down end while the screen is whole (their gestures call back into it).
    surface_->cancelAllTouches();
    // The surface lets go of the bar, hint and guide layer (ours) before they go; the pad views go with
    // the scene.
    delete surface_;
    surface_ = nullptr;
}

EditorItem* EditorViewController::helperView() const {
    return helperView_.get();
}

GuideLayer* EditorViewController::connectionLineView() const {
    return connectionLineView_.get();
}

void EditorViewController::buildView() {
    const Rect content = controller_.contentRect();
    const double w = content.size.width, h = content.size.height;
    setGeometry(QRect(0, 0, static_cast<int>(w), static_cast<int>(h)));
    surface_ = new EditorSurface(QSizeF(w, h), ui::image("editor.png"), this);
    surface_->move(0, 0);

    // The bar of four buttons.
    buttonsView_ = std::make_unique<EditorItem>();
    buttonsView_->setFrame(QRectF(w / 2 - 120, h - 50, 600, 44));
    auto barButton = [this](double x, const char* image, void (EditorViewController::*action)()) {
        auto* b = new EditorButton(ui::image(image), QSizeF(60, 44), buttonsView_.get());
        b->setPos(x, 0);
        b->setOnClicked([this, action] { (this->*action)(); });
        return b;
    };
    closeButton_ = barButton(0, "37-circle-x", &EditorViewController::CloseButton);
    menuButton_ = barButton(60, "editorSettings", &EditorViewController::EditorSettingsButton);
    plusButton_ = barButton(120, "31-circle-plus.png", &EditorViewController::PlusButton);
    saveButton_ = barButton(180, "19-circle-check", &EditorViewController::SaveButton);
    surface_->addSubview(buttonsView_.get());

    buildHelper(w, h);

    connectionLineView_ = std::make_unique<GuideLayer>(QRectF(0, 0, w, h), loop_);
    connectionLineView_->setRaise([this] {
        if (surface_->contains(connectionLineView_.get()))
            surface_->bringSubviewToFront(connectionLineView_.get());
    });

    // Deselects every pad.
    auto tap = std::make_unique<ui::TapGestureRecognizer>();
    tap->setShouldReceiveTouch(shouldReceiveTouch);
    tap->setAction([this](ui::GestureRecognizer&) { tappedBG(); });
    surface_->addRecognizer(std::move(tap));
}

void EditorViewController::buildHelper(double w, double h) {
    helperView_ = std::make_unique<EditorItem>();
    helperView_->setFrame(QRectF(w / 2 - 300, h / 2 - 70, 600, 100));
    helperView_->setOpacity(0);
    const QFont font = ui::screenFont("Gill Sans", 26);
    const QString t = loc("Tap + to create a new pad");
    const qsizetype plus = t.indexOf('+');
    QString shown = t;
    double x = 0;
    if (plus > 0) {
        // The plus button sits in a gap of seven spaces where the text's "+" was.
        const QString left = t.left(plus - 1), right = t.mid(plus + 1);
        const double wl = drawnWidth(left, font);
        shown = QStringLiteral("%1       %2").arg(left, right);
        const double wf = drawnWidth(shown, font);
        x = wl + (300 - wf / 2) + 10;
    } else {
        // A text without a "+" in it (or starting with one): the button follows the text.
        x = 300 + drawnWidth(t, font) / 2 + 10;
    }
    helperPlus_ = new EditorButton(ui::image("31-circle-plus.png"), QSizeF(40, 40), helperView_.get());
    helperPlus_->setPos(x, 30);
    helperPlus_->setOnClicked([this] { PlusButton(); });
    auto* label = new TextItem(font, helperView_.get());
    label->setRect(QRectF(0, 0, 600, 100));
    label->setText(shown);
    surface_->addSubview(helperView_.get());
}

void EditorViewController::viewWillAppear() {
    if (dismiss_.running()) {
        dismiss_.cancel();
        QWidget::move(0, 0);
    }
    closing_ = false;
    surface_->addSubview(connectionLineView_.get());
    records_.clear();
    surface_->addSubview(buttonsView_.get());
    surface_->addSubview(helperView_.get());
}

// ---- loading
// -----------------------------------------------------------------------------------------------

void EditorViewController::EditPadlayout(const std::shared_ptr<LVPadlayout>& layout) {
    padlayout_.reset();
    padlayout_ = layout ? layout->deepCopy() : std::make_shared<LVPadlayout>();
    replace_ = controller_.playController().currentPadlayout();
    beginEditing();
}

void EditorViewController::createNewPadlayout(const std::shared_ptr<LVPadlayout>& templ,
                                              const std::optional<std::string>& name) {
    padlayout_.reset();
    padlayout_ = templ ? templ->deepCopy() : std::make_shared<LVPadlayout>();
    padlayout_->setName(name ? *name : localized("NewPadlayout NewName"));
    replace_ = controller_.playController().currentPadlayout();
    padlayout_->setObjectID(LVController::createUUID());
    padlayout_->setSpriteName("padlayout" + std::to_string(replace_));
    beginEditing();
}

void EditorViewController::beginEditing() {
    padlayout_->setEditable(true);
    setupEditor();
    if (padlayout_->pads()->empty())
        showHelperViewIfNeeded();
    else
        hideHelperViewIfNeeded();
}

void EditorViewController::setupEditor() {
    surface_->cancelAllTouches();
    for (LVEditorPad* view : padViews()) {
        surface_->removeSubview(view);
        view->deleteLater();
    }
    surface_->removeAllSubviews();
    records_.clear();
    lastPad_.reset();
    for (const auto& pad : *padlayout_->pads()) {
        LVEditorPad* view = EditorPadForPad(pad);
        surface_->addSubview(view);
        view->setNeedsDisplay();
        lastPad_ = pad;
    }
    edited_ = false;
}

LVEditorPad* EditorViewController::EditorPadForPad(const std::shared_ptr<LVPad>& pad) {
    const QRectF frame = padFrame(QPointF(pad->center().x, pad->center().y), pad->radius());
    auto* view = new LVEditorPad(frame, &controller_.playController(), loop_);
    view->setActiveResizeFactor(kResizeFactor);
    view->setPadDelegate(pad);
    records_[view] = Record{};

    auto pinch = std::make_unique<ui::PinchGestureRecognizer>();
    pinch->setShouldReceiveTouch(shouldReceiveTouch);
    pinch->setAction(
        [this, view](ui::GestureRecognizer& r) { scale(view, static_cast<ui::PinchGestureRecognizer&>(r)); });
    auto pan = std::make_unique<ui::PanGestureRecognizer>();
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    pan->setCancelsTouchesInView(false);
    pan->setShouldReceiveTouch(shouldReceiveTouch);
    pan->setAction(
        [this, view](ui::GestureRecognizer& r) { move(view, static_cast<ui::PanGestureRecognizer&>(r)); });
    auto tap = std::make_unique<ui::TapGestureRecognizer>();
    tap->setCancelsTouchesInView(false);
    tap->setShouldReceiveTouch(shouldReceiveTouch);
    tap->setAction(
        [this, view](ui::GestureRecognizer& r) { tapped(view, view->mapFromScene(r.location())); });
    view->addRecognizer(std::move(pinch));
    view->addRecognizer(std::move(pan));
    view->addRecognizer(std::move(tap));

    view->setOnControlEvent([this](LVEditorPad* v, LVEditorPad::ControlEvent event) {
        switch (event) {
            case LVEditorPad::kDeleteEvent:
                DeleteButton(v);
                break;
            case LVEditorPad::kDuplicateEvent:
                PlusButton();
                break;
            case LVEditorPad::kSettingsEvent:
                SettingsButton(v);
                break;
        }
    });
    return view;
}

// ---- state -----------------------------------------------------------------------------------------------

std::vector<LVEditorPad*> EditorViewController::padViews() const {
    std::vector<LVEditorPad*> views;
    for (EditorItem* item : surface_->subviews())
        if (auto* view = dynamic_cast<LVEditorPad*>(item)) views.push_back(view);
    return views;
}

LVEditorPad* EditorViewController::viewForPad(const std::shared_ptr<LVPad>& pad) const {
    for (LVEditorPad* view : padViews())
        if (view->padDelegate() == pad) return view;
    return nullptr;
}

EditorViewController::Record& EditorViewController::record(const LVEditorPad* view) {
    return records_[view];  // a missing record reads as a fresh one: scale 1.0, start (0, 0)
}

// ---- the hint
// ----------------------------------------------------------------------------------------------

void EditorViewController::animateHelper(double to) {
    const double from = helperView_->opacity();
    EditorItem* hint = helperView_.get();
    helperFade_.start(ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kHintFade),
                      [hint, from, to](double p) { hint->setOpacity(ui::lerp(from, to, p)); });
}

void EditorViewController::showHelperViewIfNeeded() {
    if (!padlayout_ || !padlayout_->pads()->empty() || helperView_->opacity() != 0) return;
    if (surface_->contains(helperView_.get())) surface_->bringSubviewToFront(helperView_.get());
    animateHelper(kHintAlpha);
}

void EditorViewController::hideHelperViewIfNeeded() {
    if (!padlayout_ || padlayout_->pads()->empty() || !(helperView_->opacity() > 0)) return;
    animateHelper(0);
}

// ---- actions -------------------------------------------------------------------------------------------

void EditorViewController::tapped(LVEditorPad* view, QPointF location) {
    edited_ = true;
    if (view->isActive() || !view->touchInInnerCircle(location)) return;
    for (LVEditorPad* v : padViews()) v->unTapped();
    view->tapped();
    surface_->bringSubviewToFront(view);
    surface_->bringSubviewToFront(buttonsView_.get());
    lastPad_ = view->padDelegate();
}

void EditorViewController::tappedBG() {
    for (LVEditorPad* v : padViews()) v->unTapped();
}

void EditorViewController::PlusButton() {
    if (!padlayout_) return;
    edited_ = true;
    auto& pads = *padlayout_->pads();
    std::stable_sort(pads.begin(), pads.end(),
                     [](const auto& a, const auto& b) { return a->number() > b->number(); });
    std::shared_ptr<LVPad> pad;
    std::int32_t n = 1;
    if (!pads.empty()) {
        // A number above every other (a file may hold the largest number already: then it is kept).
        n = pads.front()->number() == INT32_MAX ? INT32_MAX : pads.front()->number() + 1;
        pad = (lastPad_ ? lastPad_ : pads.front())->copy();
    } else {
        pad = std::make_shared<LVPad>();
        pad->setRadius(200);
        pad->setMidi(60);
    }
    // In the middle of the surface, unless that would lay it on another pad: then the nearest free place.
    // Either way clear of the strips where it could not be seen or touched whole: under this bar's
    // buttons (a selected pad's dial would cover them), and, once played, under the menu bar and the
    // sound notice.
    const QSizeF size = surface_->size();
    const double bottom = std::min(buttonsView_->frame().top(), size.height() - kMenuBarHeight);
    const QRectF area(0, kTopNoticeBottom, size.width(), bottom - kTopNoticeBottom);
    std::vector<PadCircle> others;
    for (const auto& p : pads) others.push_back({QPointF(p->center().x, p->center().y), p->radius()});
    const QPointF c = placeNewPad(QPointF(size.width() / 2, size.height() / 2), pad->radius(), others, area);
    pad->setCenter({c.x(), c.y()});
    pad->setNumber(n);
    pad->setLabel(std::string());
    lastPad_ = pad;
    LVEditorPad* view = EditorPadForPad(pad);
    view->setNeedsDisplay();
    view->setScale(0);
    surface_->addSubview(view);
    view->motion().start(ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kGrow),
                         [view](double p) { view->setScale(p); });
    pads.push_back(pad);
    hideHelperViewIfNeeded();
}

void EditorViewController::DeleteButton(LVEditorPad* view) {
    if (!view || !padlayout_) return;
    edited_ = true;
    auto& pads = *padlayout_->pads();
    const std::shared_ptr<LVPad> pad = view->padDelegate();
    pads.erase(std::remove(pads.begin(), pads.end(), pad), pads.end());
    surface_->removeSubview(view);
    records_.erase(view);
    view->hide();
    view->deleteLater();  // its button is still handling the touch that deleted it
    showHelperViewIfNeeded();
}

void EditorViewController::SettingsButton(LVEditorPad* view) {
    edited_ = true;
    if (!view || !popovers_) return;
    const QPointF c = view->centre();
    const QRect anchor(static_cast<int>(c.x() - 30), static_cast<int>(c.y() - 30), 60, 60);
    if (ui::Popover* p = popovers_->showPadSettings(*this, anchor, view->padDelegate(), view)) popover_ = p;
}

void EditorViewController::EditorSettingsButton() {
    edited_ = true;
    if (!popovers_) return;
    if (ui::Popover* p = popovers_->showLayoutMenu(*this, QRect(452, 715, 60, 60), padlayout_)) popover_ = p;
}

void EditorViewController::SaveButton() {
    if (!padlayout_ || closing_) return;
    // The store's one writer makes the file name from the identifier (which a file from elsewhere may
    // have supplied) and writes atomically; a failure keeps the editor open with every edit.
    if (!controller_.storePadlayout(*padlayout_)) {
        showSaveError();
        return;
    }
    controller_.playController().ChangePadlayoutFromList(replace_, padlayout_);
    closeEditor();
}

void EditorViewController::showSaveError() {
    if (error_) error_->hideAnimated(false);
    auto* hud = new ui::Hud(this, loop_);
    hud->setMode(ui::Hud::Mode::CustomView);
    hud->setLabelText(loc("ErrorSavePadlayout"));
    hud->setRemoveFromParentOnHide(true);
    hud->showAnimated(true);
    hud->hideAnimated(true, kErrorShown);
    error_ = hud;
}

void EditorViewController::CloseButton() {
    if (closing_) return;
    if (!edited_) {
        closeEditor();
        return;
    }
    askDiscard([this] { closeEditor(); });
}

bool EditorViewController::holdQuit(std::function<void()> quit) {
    // Discarding already chosen: nothing is left to lose.
    if (!isVisible() || closing_ || !edited_ || discardTimer_) return false;
    askDiscard(std::move(quit));
    return true;
}

void EditorViewController::askDiscard(std::function<void()> discarded) {
    // One question at a time; asked again while it shows, the answer goes to the latest asker.
    discarded_ = std::move(discarded);
    if (sheet_ && sheet_->isShown()) return;
    auto* sheet = new ui::ActionSheet(this);
    sheet->setDestructiveButtonIndex(sheet->addButton(loc("DiscardChanges")));
    std::weak_ptr<bool> alive = alive_;
    sheet->setOnDismiss([this, alive](int index) {
        if (alive.expired() || index != 0) return;  // dismissed by a touch outside: stay
        discardTimer_ = loop_.postAfter(kDiscardDelay, [this, alive] {
            if (alive.expired()) return;
            discardTimer_ = 0;
            std::function<void()> then;
            then.swap(discarded_);
            if (then) then();
        });
    });
    sheet_ = sheet;
    const QRectF bar = buttonsView_->frame();
    const QRectF b = closeButton_->frame().translated(bar.topLeft());
    sheet->showFrom(b.toRect(), true);
}

void EditorViewController::closeEditor() {
    if (closing_) return;
    closing_ = true;
    if (popover_ && popover_->isPresented()) popover_->dismiss(false);
    surface_->cancelAllTouches();  // no audition outlives the screen
    const int top = y();
    std::weak_ptr<bool> alive = alive_;
    dismiss_.start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseIn, kDismiss),
        [this, top](double p) { QWidget::move(x(), static_cast<int>(ui::lerp(top, top + height(), p))); },
        [this, alive](bool finished) {
            if (alive.expired() || !finished) return;  // opened again on the way out
            hide();
            QWidget::move(0, 0);
            if (onClosed_) onClosed_();
        });
}

// ---- moving, resizing and snapping -------------------------------------------------------------------

void EditorViewController::scale(LVEditorPad* view, ui::PinchGestureRecognizer& pinch) {
    edited_ = true;
    if (view->isActive()) return;
    surface_->bringSubviewToFront(view);
    view->motion().finish();
    Record& rec = record(view);
    const double g = pinch.scale();
    double s = pinchStep(rec.lastScale, g);
    if (controller_.SnapIn()) checkSnapinScale(view, s);
    const ui::GestureState state = pinch.state();
    if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled) {
        // The pad settles within its size limits about its centre; a cancelled pinch (its touches
        // taken away) settles the same way, so the stored radius always matches what is shown.
        rec.lastScale = 1.0f;
        const QRectF f = settledFrame(view->frame());
        view->setScale(1);
        view->setFrame(f);
        if (auto pad = view->padDelegate()) {
            pad->setRadius(radiusForWidth(f.width()));
            lastPad_ = pad;
        }
        view->setNeedsDisplay();
        return;
    }
    // Mid-gesture the scale stays positive and finite, however far the fingers go.
    view->setScale(std::clamp(view->scale() * s, 0.05, 20.0));
    rec.lastScale = static_cast<float>(g);
}

void EditorViewController::keyPressEvent(QKeyEvent* event) {
    double factor = 0;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:  // "+" without Shift on most layouts
            factor = EditorSurface::kWheelNotchFactor;
            break;
        case Qt::Key_Minus:
            factor = 1.0 / EditorSurface::kWheelNotchFactor;
            break;
        default:
            break;
    }
    const auto others = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    LVEditorPad* selected = nullptr;
    for (LVEditorPad* v : padViews())
        if (v->isActive()) selected = v;
    if (factor == 0 || (event->modifiers() & others) || !selected || closing_) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A pinch leaves a selected pad alone (its fingers turn the wheels); a key sets the selection
    // aside for its step, and the wheels come back laid out around the new size.
    selected->unTapped();
    surface_->zoomStep(selected, selected->frame().center(), factor,
                       static_cast<double>(event->timestamp()) / 1000.0);
    selected->tapped();
}

void EditorViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    surface_->setFocus();  // the keys reach the editor without a click first
}

void EditorViewController::move(LVEditorPad* view, ui::PanGestureRecognizer& pan) {
    edited_ = true;
    surface_->bringSubviewToFront(view);
    if (surface_->contains(connectionLineView_.get()))
        surface_->bringSubviewToFront(connectionLineView_.get());
    Record& rec = record(view);
    const QPointF t = pan.translation();
    const ui::GestureState state = pan.state();
    float d = 0;
    if (state == ui::GestureState::Began) {
        // The pan grabs the pad once, here: when the pointer went down in its inner circle and turns
        // no wheel. A grabbed pad then follows every step to the end, however far the pointer jumps
        // between two of them (a fast mouse leaves the inner circle between motion events).
        const QPointF down = view->mapFromScene(pan.location() - t);
        rec.panning = view->touchInInnerCircle(down) && !view->isRotating();
        if (!rec.panning) return;
        view->motion().finish();
        const QPointF c = view->centre();
        rec.firstX = static_cast<float>(c.x());
        rec.firstY = static_cast<float>(c.y());
    } else {
        // A pan that did not grab the pad (it began on the ring, or over a turning wheel) moves nothing.
        if (!rec.panning) return;
        d = LVVoice::distanceBetweenPoints({pan.location().x(), pan.location().y()},
                                           {rec.lastTouchpoint.x(), rec.lastTouchpoint.y()});
    }
    if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled) rec.panning = false;
    // The centre follows the finger and stays on the surface.
    const QSizeF bounds = surface_->size();
    QPointF c(t.x() + rec.firstX, t.y() + rec.firstY);
    c = QPointF(std::clamp(c.x(), 0.0, bounds.width()), std::clamp(c.y(), 0.0, bounds.height()));
    const QSizeF size = view->frame().size();
    QRectF F(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
    const bool snapped = controller_.SnapIn() && checkSnapinMove(view, F, c, d);
    view->setFrame(F);
    rec.lastTouchpoint = pan.location();
    auto pad = view->padDelegate();
    const QPointF centre = view->centre();
    if (pad) {
        pad->setCenter({centre.x(), centre.y()});
        lastPad_ = pad;
    }
    if (snapped || state != ui::GestureState::Ended) return;
    // The glide: as far as the fling carries in 0.35 s, kept on the surface.
    const QPointF e = glideTarget(c, pan.velocity(), bounds);
    const QPointF from = view->pos(), to = e - view->bounds().center();
    view->motion().start(ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseOut, kGlide),
                         [view, from, to](double progress) {
                             view->setPos(ui::lerp(from.x(), to.x(), progress),
                                          ui::lerp(from.y(), to.y(), progress));
                         });
    if (pad) pad->setCenter({e.x(), e.y()});
}

std::vector<SnapPartner> EditorViewController::partnersOf(const LVEditorPad* view,
                                                          std::vector<LVEditorPad*>& views) const {
    views.clear();
    std::vector<SnapPartner> partners;
    for (LVEditorPad* g : padViews()) {
        if (g == view) continue;
        auto pad = g->padDelegate();
        views.push_back(g);
        partners.push_back({g->frame(), pad ? pad->radius() : 0.0f});
    }
    return partners;
}

bool EditorViewController::checkSnapinScale(LVEditorPad* view, double& s) {
    std::vector<LVEditorPad*> views;
    const std::vector<SnapPartner> partners = partnersOf(view, views);
    const QRectF f = view->frame();
    const int match = sizeSnap(f.width() * s, partners);
    const std::size_t tested = match < 0 ? views.size() : static_cast<std::size_t>(match);
    for (std::size_t i = 0; i < tested; ++i) views[i]->refreshSnap();
    if (match < 0) return false;
    LVEditorPad* g = views[static_cast<std::size_t>(match)];
    const QRectF gf = g->frame();
    view->setFrame(
        QRectF(f.center().x() - gf.width() / 2, f.center().y() - gf.height() / 2, gf.width(), gf.height()));
    if (auto pad = view->padDelegate()) pad->setRadius(radiusForWidth(gf.width()));
    s = 1;
    g->snapInWithPartner(view, kEqualSize, connectionLineView_.get());
    return true;
}

bool EditorViewController::checkSnapinMove(LVEditorPad* view, QRectF& frame, QPointF centre, float distance) {
    std::vector<LVEditorPad*> views;
    const std::vector<SnapPartner> partners = partnersOf(view, views);
    auto pad = view->padDelegate();
    const MoveSnap snap = moveSnap(frame, centre, pad ? pad->radius() : 0.0f, distance, partners);
    if (!snap.tested) return false;
    const std::size_t tested = snap.partner < 0 ? views.size() : static_cast<std::size_t>(snap.partner);
    for (std::size_t i = 0; i < tested; ++i) views[i]->refreshSnap();
    if (snap.partner < 0) return false;
    frame = snap.frame;
    view->setFrame(frame);
    views[static_cast<std::size_t>(snap.partner)]->snapInWithPartner(view, snap.type,
                                                                     connectionLineView_.get());
    return true;
}

}  // namespace lv::editor
