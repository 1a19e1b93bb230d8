/*
 * Builds and drives the settings popover's root table. Section 0 holds one row that starts a
 * recording through the recorder set from outside. Section 1 holds the General, MIDI and Sound
 * rows, and each pushes a fresh page onto the navigation stack. Every pushed page gets a Done
 * button bound to PopoverDismiss. The controller, bar, stack and recorder are plain pointers set
 * from outside, and each is checked before use, so a row whose collaborator is unset only
 * deselects. willAppear tints the page and its stack and nudges the popover size before handing
 * over to the base class.
 */
#include "LVClasses/play/menubar/SettingsMenu.h"

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/midi/ui/MIDISettings.h"
#include "LVClasses/play/menubar/GeneralSettings.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SoundSettings.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {
// Looks a key up in the localisation table and turns the std::string into the QString the cells
// take.
QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}
}  // namespace

// Starts at kPreferredSize (320 by 350), the size forcePopoverSize alternates away from and back
// to.
SettingsMenu::SettingsMenu(ui::TableView::Style style, QWidget* parent) : ui::TablePage(style, parent) {
    setPreferredContentSize(kPreferredSize);
}

QColor SettingsMenu::tint() {
    return ui::rgba(0.1f, 0.8f, 0.7f, 1.0f);
}

void SettingsMenu::willAppear() {
    // The stack pointer stays null until setNavController is called, which is why each widget is
    // checked before its palette is changed.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(navController_)}) {
        if (!w) continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::Highlight, tint());
        w->setPalette(palette);
    }
    // The size nudge runs before the base willAppear, so each showing of the popover sees a
    // changed preferred size.
    forcePopoverSize();
    ui::TablePage::willAppear();
}

void SettingsMenu::forcePopoverSize() {
    const QSize now = preferredContentSize();
    // From 320x350 it goes to 319x349, and from 319x349 back to 320x350. Any other current size
    // also goes to 319x349.
    const QSize smaller = kPreferredSize - QSize(1, 1);
    setPreferredContentSize(now == smaller ? kPreferredSize : smaller);
}

void SettingsMenu::PopoverDismiss() {
    // Silencing comes before closing, and each step is skipped when its collaborator is unset.
    if (controller_) controller_->playController().silence();
    if (settingsView_) settingsView_->PadlayoutDismiss();
}

ui::TableCell* SettingsMenu::cellFor(ui::IndexPath path) {
    // Only the MIDI row (section 1, row 1) uses the Value1 style, whose detail label shows the
    // MIDI output state.
    const bool value = path.section == 1 && path.row == 1;
    auto* cell = new ui::TableCell(value ? ui::TableCell::Style::Value1 : ui::TableCell::Style::Default);
    cell->setObjectName(QStringLiteral("MyCell"));
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    // Section 0 has a single row, so the row index is not consulted there, and that row gets no
    // disclosure arrow.
    if (path.section == 0) {
        cell->setText(loc("RecordStartKey"));
        cell->setImage(ui::image("micro.png"));
        return cell;
    }
    switch (path.row) {
        case 0:
            cell->setText(loc("GeneralSettings"));
            cell->setImage(ui::image("general.png"));
            cell->detailLabel()->setFont(ui::screenFont("Gill Sans", 12));
            break;
        case 1: {
            cell->setText(QStringLiteral("MIDI"));
            const LVController* c = controller_;
            // The first key that matches wins, so with both outputs on, the first detail shows.
            // With no controller the row shows OffKey.
            const char* detail = c && c->AudiobusMIDIOut() ? "Audiobus MIDI"
                                 : c && c->MIDIOut()       ? "OnKey"
                                                           : "OffKey";
            cell->setDetail(loc(detail));
            cell->setImage(ui::image("midi.png"));
            break;
        }
        // Any row past 1 in section 1 is the Sound row; rowCount keeps it at index 2.
        default:
            cell->setText(loc("AudioSettings"));
            cell->setImage(ui::image("audio.png"));
            cell->detailLabel()->setFont(ui::screenFont("Gill Sans", 12));
            break;
    }
    // Only the three section-1 rows reach here, so only they show the disclosure arrow and are
    // marked selectable and interactive.
    cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
    cell->setSelectable(true);
    cell->setInteractive(true);
    return cell;
}

void SettingsMenu::didSelect(ui::IndexPath path) {
    // Pushes onto the stack set from outside when there is one, otherwise onto whatever
    // navigation() answers.
    ui::NavigationStack* stack = navController_ ? navController_ : navigation();
    // Every pushed page shares this one closing action, which silences the voices and closes the
    // popover.
    auto done = [this] { PopoverDismiss(); };
    if (path.section == 0) {
        // The take belongs to the recorder; until one is plugged in the row starts nothing.
        if (recorder_) recorder_->startTake();
    } else if (controller_ && stack) {
        if (path.row == 0) {
            auto* page = new GeneralMenu(ui::TableView::Style::Grouped, *controller_);
            page->setSettingsView(settingsView_);
            page->setRightButton(loc("DoneKey"), done);
            page->setTitle(loc("GeneralSettings"));
            stack->push(page, true);
        } else if (path.row == 1 && settingsView_) {
            auto* page = new MIDISettings(ui::TableView::Style::Grouped, *controller_, *settingsView_);
            page->setRightButton(loc("DoneKey"), done);
            page->setTitle(QStringLiteral("MIDI"));
            // Only the MIDI row silences the voices as its page opens; the other two rows do not.
            controller_->playController().silence();
            stack->push(page, true);
        } else if (path.row == 2) {
            auto* page = new AudioMenu(ui::TableView::Style::Grouped, *controller_);
            page->setRightButton(loc("DoneKey"), done);
            page->setTitle(loc("AudioSettings"));
            stack->push(page, true);
        }
    }
    // Every tapped row is deselected, whether or not a page was pushed.
    table()->deselect(path, true);
}

}  // namespace lv
