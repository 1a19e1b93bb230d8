#include "LVClasses/play/menubar/Settings.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"

namespace lv {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// The bar is seen at an alpha of 0.8 (the root screen sets it before the bar first slides in and
// nothing changes it): its band, buttons and labels are all drawn at it. The alpha is painted, not a
// graphics effect: an effect on a widget inside the scaled play area is drawn unscaled (or not at all)
// by the proxy that scales it.
constexpr double kBarAlpha = 0.8;

// The strip itself: a dark band across the bottom of the play area.
class BarView : public QWidget {
public:
    BarView() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(kBarAlpha);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(40, 40, 44, 235));
        g.setColorAt(1, QColor(10, 10, 12, 235));
        p.fillRect(rect(), g);
        p.setPen(QColor(255, 255, 255, 40));
        p.drawLine(0, 0, width(), 0);
    }
};

// A button of the bar: drawn as any push button, at the bar's alpha.
class BarButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(kBarAlpha);
        QStyleOptionButton option;
        initStyleOption(&option);
        style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
    }
};

// A slot's name under its button: one line of plain text, at the bar's alpha.
class BarLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(kBarAlpha);
        style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                              palette(), isEnabled(), text(), foregroundRole());
    }
};

QPushButton* makeButton(QWidget* parent, const QRect& frame, const char* image, const char* name) {
    auto* b = new BarButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(frame);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    b->setIcon(QIcon(ui::image(image)));
    b->setIconSize(frame.size());
    return b;
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

constexpr double kAllowedMovement = 10.0;  // points a press may wander before it is no long press

}  // namespace

// A slot button's press of one second. Recognised, it reports Began, then Changed while the finger
// moves, then Ended when it lifts, or Cancelled when the press is taken away (the bar hides, the
// window loses the pointer); the release of a recognised press does not also tap the button.
class Settings::LongPressFilter : public QObject {
public:
    LongPressFilter(Settings& bar, QPushButton* button, int tag)
        : QObject(button), bar_(bar), button_(button), tag_(tag) {
        button->installEventFilter(this);
    }
    ~LongPressFilter() override { disarm(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() != Qt::LeftButton) break;
                disarm();
                recognised_ = false;
                start_ = e->position();
                timer_ = bar_.loop_.postAfter(kLongPressDuration, [this] {
                    timer_ = 0;
                    recognised_ = true;
                    bar_.longPress(LongPressState::Began, tag_);
                });
                break;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (recognised_) {
                    bar_.longPress(LongPressState::Changed, tag_);
                } else if (timer_ && QLineF(start_, e->position()).length() > kAllowedMovement) {
                    disarm();  // a press that wanders is a failed long press, never reported
                }
                break;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() != Qt::LeftButton) break;
                disarm();
                if (recognised_) {
                    recognised_ = false;
                    button_->setDown(false);
                    bar_.longPress(LongPressState::Ended, tag_);
                    return true;  // the long press took the tap
                }
                break;
            }
            case QEvent::Hide:
            case QEvent::TouchCancel:
            case QEvent::UngrabMouse:
                disarm();
                if (recognised_) {
                    recognised_ = false;
                    bar_.longPress(LongPressState::Cancelled, tag_);
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    void disarm() {
        if (timer_) bar_.loop_.cancel(timer_);
        timer_ = 0;
    }
    Settings& bar_;
    QPushButton* button_;
    int tag_;
    RunLoop::TimerId timer_ = 0;
    bool recognised_ = false;
    QPointF start_;
};

Settings::Settings(LVController& controller, RunLoop& loop) : controller_(controller), loop_(loop) {
    view_ = new BarView;
    view_->setObjectName(QStringLiteral("Settings"));
    view_->resize(1024, kHeight);
    view_->hide();

    // Slot k's button sits around x = 285 + 90k, so that the slot chooser's anchor (275 + 90k, 716,
    // 20, 20) points at it; the label with the layout's name lies under it.
    for (int k = 1; k <= 4; ++k) {
        QPushButton* b = makeButton(view_, QRect(270 + 90 * k, 2, 30, 30), "padlayout", "menuLayoutButton");
        b->setObjectName(QStringLiteral("menuLayoutButton%1").arg(k));
        b->setProperty("tag", k);
        b->setCheckable(true);
        QObject::connect(b, &QPushButton::clicked, b, [this, b] { changePadlayout(b); });
        slotButtons_[k - 1] = b;
        auto* label = new BarLabel(view_);
        label->setObjectName(QStringLiteral("menuLayoutLabel%1").arg(k));
        label->setGeometry(240 + 90 * k, 32, 90, 15);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(ui::screenFont("Gill Sans", 11));
        setTextColour(label, Qt::white);
        slotLabels_[k - 1] = label;
    }
    downButton_ = makeButton(view_, QRect(20, 9, 30, 30), "down", "down");
    upButton_ = makeButton(view_, QRect(70, 9, 30, 30), "up", "up");
    editButton_ = makeButton(view_, QRect(775, 9, 30, 30), "padlayoutmenu", "editMenu");
    settingsButton_ = makeButton(view_, QRect(840, 9, 30, 30), "settings", "SettingsButton");
    infoButton_ = makeButton(view_, QRect(965, 9, 30, 30), "info", "info");
    QObject::connect(downButton_, &QPushButton::clicked, view_, [this] { down(); });
    QObject::connect(upButton_, &QPushButton::clicked, view_, [this] { up(); });
    QObject::connect(editButton_, &QPushButton::clicked, view_, [this] { editMenu(); });
    QObject::connect(settingsButton_, &QPushButton::clicked, view_,
                     [this] { SettingsMenu(settingsButton_); });
    QObject::connect(infoButton_, &QPushButton::clicked, view_, [this] { info(); });

    fillPadlayouts();
    for (int k = 1; k <= 4; ++k) longPresses_[k - 1] = new LongPressFilter(*this, slotButtons_[k - 1], k);
    padlayoutMenu_ = false;
}

Settings::~Settings() {
    if (timer_) loop_.cancel(timer_);
    // Pages refer back to the bar: take them out of their popovers, then drop them.
    for (ui::Page* page :
         {static_cast<ui::Page*>(settingsMenu_.data()), static_cast<ui::Page*>(slotChooser_.data())}) {
        if (!page) continue;
        freeKeptPage(page);
        delete page;
    }
    delete myController_.data();
    if (infoScreen_ && infoScreen_->view()) infoScreen_->view()->setParent(nullptr);
    infoScreen_.reset();
    if (!view_->parent())
        delete view_;
    else
        view_->deleteLater();
}

void Settings::setScreens(SettingsScreens screens) {
    screens_ = std::move(screens);
}

QPushButton* Settings::menuLayoutButton(int slot) const {
    return slot >= 1 && slot <= 4 ? slotButtons_[slot - 1] : nullptr;
}

QLabel* Settings::menuLayoutLabel(int slot) const {
    return slot >= 1 && slot <= 4 ? slotLabels_[slot - 1] : nullptr;
}

QColor Settings::tintColor() const {
    return ui::tintColor();
}

QWidget* Settings::superview() const {
    return view_->parentWidget();
}

void Settings::freeKeptPage(ui::Page* page) {
    // A kept page still on the stack of an earlier popover (one fading out, or waiting to be
    // deleted) leaves it with that popover now, so that no two stacks ever hold it.
    ui::NavigationStack* stack = page->navigation();
    if (!stack) return;
    QWidget* holder = stack->parentWidget();
    if (auto* popover = dynamic_cast<ui::Popover*>(holder)) {
        delete popover;
    } else {
        delete stack;
    }
}

void Settings::removeOverlay() {
    if (menuDisplayed_) {
        menuDisplayed_->hide();
        menuDisplayed_->setParent(nullptr);
    }
    menuDisplayed_ = nullptr;
}

// ---- slots ---------------------------------------------------------------------------------------------

void Settings::changePadlayout(QObject* sender) {
    auto* button = qobject_cast<QPushButton*>(sender);
    auto at = std::find(slotButtons_.begin(), slotButtons_.end(), button);
    if (!button || at == slotButtons_.end()) return;
    const int tag = static_cast<int>(at - slotButtons_.begin()) + 1;
    timeout_ = 0;
    for (int k = 0; k < 4; ++k) {
        slotButtons_[k]->setChecked(false);
        setTextColour(slotLabels_[k], Qt::white);
    }
    setTextColour(slotLabels_[tag - 1], tintColor());
    button->setChecked(true);
    controller_.playController().changePadlayout(tag, 0);
}

void Settings::remoteTriggerChangePadlayout(int n) {
    if (n < 1 || n > 4) return;
    changePadlayout(slotButtons_[n - 1]);
}

void Settings::fillPadlayouts() {
    const QPixmap selected = ui::tinted(ui::image("padlayout_sel"), tintColor());
    const auto layouts = controller_.playController().padlayouts();
    for (int k = 1; k <= 4; ++k) {
        QPushButton* b = slotButtons_[k - 1];
        QIcon icon(ui::image("padlayout"));
        icon.addPixmap(selected, QIcon::Normal, QIcon::On);
        b->setIcon(icon);
        if (static_cast<std::size_t>(k) < layouts.size() && layouts[k])
            slotLabels_[k - 1]->setText(QString::fromStdString(layouts[k]->name().value_or("")));
    }
    for (int k = 0; k < 4; ++k) {
        slotButtons_[k]->setChecked(false);
        setTextColour(slotLabels_[k], Qt::white);
    }
    const std::int64_t current = controller_.playController().currentPadlayout();
    if (current >= 1 && current <= 4) {
        slotButtons_[current - 1]->setChecked(true);
        setTextColour(slotLabels_[current - 1], ui::rgba(0.1f, 0.8f, 0.7f, 1.0f));
    }
}

QRect Settings::frameForActiveButton() const {
    const std::int64_t current = controller_.playController().currentPadlayout();
    if (current < 1 || current > 4) return {};
    QRect frame = slotButtons_[current - 1]->geometry();
    return frame.translated(view_->pos());
}

// ---- long press and the slot chooser -------------------------------------------------------------------

void Settings::longPress(LongPressState state, int tag) {
    if (!gestureRecognized_) {
        gestureRecognized_ = true;
        if (PadlayoutSettingsView()) {
            if (padlayoutMenu_) PadlayoutDismiss();
            padlayoutMenu_ = true;
            padlayoutSettings(tag);
        } else {
            closeOpen();  // no slot chooser yet: the press only closes what is open
        }
    }
    // Whatever ends the press, the next one may open the chooser again; a press that was cancelled
    // or failed must not leave the chooser disabled.
    if (state == LongPressState::Ended || state == LongPressState::Cancelled ||
        state == LongPressState::Failed)
        gestureRecognized_ = false;
}

void Settings::padlayoutSettings(int slot) {
    LVSlotChooserPage* chooser = PadlayoutSettingsView();
    if (!chooser || !superview()) return;
    chooser->resetToFavorite(slot);
    timeout_ = 0;
    removeOverlay();
    chooser->setTitle(QStringLiteral("Padlayout %1").arg(slot));
    freeKeptPage(chooser);
    auto* stack = new ui::NavigationStack(chooser);
    popoverRect_ = QRect(275 + 90 * slot, 716, 20, 20);
    makePopover(stack)->present(popoverRect_, ui::Arrow::Down, true);
}

LVSlotChooserPage* Settings::PadlayoutSettingsView() {
    if (!slotChooser_ && screens_.makeSlotChooser) {
        slotChooser_ = screens_.makeSlotChooser();
        if (slotChooser_) {
            slotChooser_->setOwnedByStack(false);
            slotChooser_->hide();
        }
    }
    if (slotChooser_) slotChooser_->setSettingsView(this);
    return slotChooser_;
}

// ---- popovers ------------------------------------------------------------------------------------------

ui::Popover* Settings::makePopover(ui::NavigationStack* stack) {
    auto* popover = new ui::Popover(superview());
    popover->setContent(stack);
    popover->setDeleteWhenDismissed(true);
    popover->setShouldDismiss([this, p = QPointer<ui::Popover>(popover)] {
        if (p == myController_) padlayoutMenu_ = false;
        return true;
    });
    myController_ = popover;
    return popover;
}

void Settings::SettingsMenu(QWidget* sender) {
    timeout_ = 0;
    if (controller_.Recording()) {
        if (screens_.recorder) {
            QWidget* at = sender ? sender : settingsButton_;
            QRect frame = at->geometry();
            if (at->parentWidget() == view_) frame.translate(view_->pos());
            screens_.recorder->showRecordActionSheet(frame);
        }
        return;
    }
    if (!superview()) return;
    lv::SettingsMenu* page = SettingsMenuView();
    page->setLVController(&controller_);
    page->setRecorder(screens_.recorder);
    removeOverlay();
    if (padlayoutMenu_) PadlayoutDismiss();
    padlayoutMenu_ = true;

    freeKeptPage(page);
    auto* stack = new ui::NavigationStack(page);
    page->setRightButton(loc("DoneKey"), [this] { PadlayoutDismiss(); });
    page->setTitle(loc("SettingsKey"));
    popoverRect_ = QRect(845, 716, 20, 20);
    page->setNavController(stack);
    ui::Popover* popover = makePopover(stack);
    popover->present(popoverRect_, ui::Arrow::Down, true);
    // The playing surface and the bar keep working while the settings are open.
    popover->setPassthroughViews({superview()});
}

lv::SettingsMenu* Settings::SettingsMenuView() {
    if (!settingsMenu_) {
        settingsMenu_ = new lv::SettingsMenu(ui::TableView::Style::Grouped);
        settingsMenu_->setOwnedByStack(false);
        settingsMenu_->hide();
    }
    settingsMenu_->setSettingsView(this);
    return settingsMenu_;
}

void Settings::editMenu() {
    if (!screens_.makePadlayoutMenu || !superview()) {
        closeOpen();  // no padlayout menu: the button only closes what is open
        return;
    }
    timeout_ = 0;
    removeOverlay();
    if (padlayoutMenu_) PadlayoutDismiss();
    LVPadlayoutMenuPage* page = screens_.makePadlayoutMenu();
    if (!page) return;
    padlayoutMenu_ = true;
    auto* stack = new ui::NavigationStack(page);
    page->setTitle(loc("NewPadlayout New"));
    popoverRect_ = QRect(780, 716, 20, 20);
    // Made before presenting, so that the page knows its popover when it first appears.
    ui::Popover* popover = makePopover(stack);
    page->setNavController(stack);
    page->setMyPopoverController(popover);
    if (!controller_.currentPadlayoutEditable()) page->setPadlayout(controller_.currentPadlayout());
    popover->present(popoverRect_, ui::Arrow::Down, true);
}

void Settings::closeOpen() {
    removeOverlay();
    PadlayoutDismiss();
}

void Settings::PadlayoutDismiss() {
    padlayoutMenu_ = false;
    if (myController_ && myController_->isPresented()) myController_->dismiss(true);
}

// ---- the info screen -----------------------------------------------------------------------------------

LVInfoScreen* Settings::InfoView() {
    if (!infoScreen_ && screens_.makeInfoScreen) infoScreen_ = screens_.makeInfoScreen();
    if (!infoScreen_) return nullptr;
    if (QWidget* v = infoScreen_->view()) {
        v->setGeometry(162, 114, 700, 540);
        v->setProperty("cornerRadius", 8);
        v->setProperty("borderWidth", 1.5);
        v->setProperty("borderColor", QColor::fromRgbF(0, 25.0f / 255, 35.0f / 255, 0.5f));
    }
    infoScreen_->setSettingsView(this);
    return infoScreen_.get();
}

void Settings::info() {
    LVInfoScreen* screen = InfoView();
    if (!screen || !screen->view() || !superview()) {
        closeOpen();  // no info screen yet: the button only closes what is open
        return;
    }
    timeout_ = 0;
    if (padlayoutMenu_) {
        PadlayoutDismiss();
        padlayoutMenu_ = false;
    }
    QWidget* shown = menuDisplayed_;
    removeOverlay();
    if (shown != screen->view()) {
        screen->view()->setParent(superview());
        screen->view()->show();
        screen->view()->raise();
        menuDisplayed_ = screen->view();
    }
    if (app_) app_->trackEvent("InfoView");
}

// ---- transposition, hiding, auto-hide ------------------------------------------------------------------

void Settings::up() {
    timeout_ = 0;
    controller_.playController().transpose(1);
}

void Settings::down() {
    timeout_ = 0;
    controller_.playController().transpose(-1);
}

void Settings::hideMenu() {
    removeOverlay();
    if (padlayoutMenu_) {
        PadlayoutDismiss();
        padlayoutMenu_ = false;
    }
    if (root_) root_->hideMenubar();
}

void Settings::startTimer() {
    timeout_ = 0;
    if (timer_) loop_.cancel(timer_);
    timer_ = loop_.repeat(kTick, [this] { increaseTimerCount(); });
    increaseTimerCount();
}

void Settings::increaseTimerCount() {
    const int n = timeout_;
    timeout_ = n + 1;
    if (n < kHideAfterTicks) return;
    // Nor does it hide under a sheet of the take, nor while a take runs: its record mark stays in
    // reach.
    const bool take = controller_.Recording() || (screens_.recorder && screens_.recorder->sheetShown());
    if (!menuDisplayed_ && controller_.hideToolbarState() && !padlayoutMenu_ && !take && timer_) {
        hideMenu();
        loop_.cancel(timer_);
        timer_ = 0;
    }
}

// ---- the MIDI pages' host ------------------------------------------------------------------------------

void Settings::updateAudioAndMidiState() {
    if (app_) app_->updateAudioAndMidiState();
}

LVMidiController* Settings::midiEngine() {
    return app_ ? app_->midiEngine() : nullptr;
}

}  // namespace lv
