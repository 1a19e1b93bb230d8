/*
 * Implements the pad settings page and the layout page as tables built from shared helpers:
 * textField makes the text fields, and fieldCell and switchCell wrap a field or a switch in an
 * unselectable titled row. PadSettings shows a label row, a channel row that pushes the picker and
 * a MIDI-only switch, writing each change to its pad. EditorMenu shows name and creator fields and
 * the snapping switch, writing them on every change of text.
 */
#include "LVClasses/editor/popovers/PadSettings.h"

#include <QLineEdit>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/editor/LVEditorPad.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/midi/ui/LVMidiChannelSelectViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

// The popovers' text field: GillSans-Light 18 in black on no background, shrinking its font to fit,
// no automatic capitals or prediction, Return ends editing.
QLineEdit* textField(QSize size) {
    auto* field = new QLineEdit;
    field->resize(size);
    field->setFont(ui::screenFont("GillSans-Light", 18));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { color: black; background: transparent; border: none; }"));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setClearButtonEnabled(false);
    field->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Return only takes focus away; the writing is left to the connections each page makes to the
    // field.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    return field;
}

ui::TableCell* fieldCell(const char* titleKey, QLineEdit* field) {
    auto* cell = new ui::TableCell;
    cell->setObjectName(QStringLiteral("mycell"));
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->setText(loc(titleKey));
    cell->setSelectable(false);
    cell->setKeepsAccessoryWidth(true);
    cell->setAccessoryWidget(field);
    return cell;
}

ui::TableCell* switchCell(const char* titleKey, bool on, std::function<void(bool)> changed) {
    auto* cell = new ui::TableCell;
    cell->setObjectName(QStringLiteral("mycell"));
    cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
    cell->setText(loc(titleKey));
    cell->setSelectable(false);
    auto* sw = new ui::Switch;
    sw->setOn(on);
    sw->setOnValueChanged(std::move(changed));
    cell->setAccessoryWidget(sw);
    return cell;
}

}  // namespace

// ---- PadSettings ------------------------------------------------------------------------------------

PadSettings::PadSettings(ui::TableView::Style style, QWidget* parent) : ui::TablePage(style, parent) {
    setPreferredContentSize(kPreferredSize);
}

PadSettings::~PadSettings() {
    delete midiChannelSelect_;  // kept by this page, never owned by the navigation
}

void PadSettings::setCurrentCircle(editor::LVEditorPad* view) {
    currentCircle_ = view;
}

editor::LVEditorPad* PadSettings::currentCircle() const {
    // The view is held through a QPointer, so this reads null once the view is deleted; the static
    // cast holds because only setCurrentCircle stores it.
    return static_cast<editor::LVEditorPad*>(currentCircle_.data());
}

ui::TableCell* PadSettings::cellFor(ui::IndexPath path) {
    // Section 0 holds only the label field; in section 1, row 0 is the channel row and any other
    // row is the MIDI-only switch.
    if (path.section == 0) {
        QLineEdit* field = textField({190, 22});
        // A pad without a label shows an empty field with its note name as the placeholder.
        field->setText(currentPad_ && currentPad_->label() ? QString::fromStdString(*currentPad_->label())
                                                           : QString());
        field->setPlaceholderText(currentPad_ ? QString::fromStdString(currentPad_->notename()) : QString());
        QObject::connect(field, &QLineEdit::editingFinished, field,
                         [this, field] { editingEnded(field->text()); });
        // Kept so hideEvent can finish an edit still open; each rebuild of the row replaces it.
        labelField_ = field;
        return fieldCell("Padlabel", field);
    }
    if (path.row == 0) {
        auto* cell = new ui::TableCell(ui::TableCell::Style::Value1);
        cell->setObjectName(QStringLiteral("mycell"));
        cell->textLabel()->setFont(ui::screenFont("Gill Sans", 18));
        cell->setText(loc("MIDIChannel"));
        const int channel = currentPad_ ? currentPad_->midiChannel() : 0;
        // Channel 0 reads as automatic; a pad on channel 5 shows "5".
        cell->setDetail(channel != 0 ? QString::number(channel) : loc("midiChannelAuto"));
        cell->setAccessory(ui::TableCell::Accessory::DisclosureIndicator);
        return cell;
    }
    return switchCell("OnlyMidiPad", currentPad_ && currentPad_->midiOnly(),
                      [this](bool on) { toggleMIDIOnly(on); });
}

void PadSettings::hideEvent(QHideEvent* event) {
    // Only a field changed since its last write is ended here, so an unchanged label is not
    // written again.
    if (labelField_ && labelField_->isModified()) editingEnded(labelField_->text());
    ui::TablePage::hideEvent(event);
}

void PadSettings::editingEnded(const QString& text) {
    // Cleared even when there is no pad, so hideEvent does not repeat this call for the same text.
    if (labelField_) labelField_->setModified(false);
    if (!currentPad_) return;
    currentPad_->setLabel(text.toStdString());
    // The view shows the label, or the note name again once the label is empty.
    if (editor::LVEditorPad* view = currentCircle()) view->setNeedsDisplay();
}

void PadSettings::toggleMIDIOnly(bool on) {
    if (currentPad_) currentPad_->setMidiOnly(on);
}

void PadSettings::didSelect(ui::IndexPath path) {
    // Only the channel row pushes anything, but every tapped row is deselected afterwards.
    if (path.section == 1 && path.row == 0) {
        if (!midiChannelSelect_) {
            midiChannelSelect_ = new LVMidiChannelSelectViewController;
            // Marked as not owned by the stack; this page's destructor deletes it instead.
            midiChannelSelect_->setOwnedByStack(false);
        }
        // The picker and this page both take the page's current size, so the two match while the
        // picker is pushed.
        midiChannelSelect_->setPreferredContentSize(size());
        setPreferredContentSize(size());
        // Set on every push, since the page may have been given another pad after the picker was
        // made.
        midiChannelSelect_->setCurrentPad(currentPad_);
        midiChannelSelect_->setTitle(loc("MIDIChannel"));
        // The stack given through setNavController comes first, then the one the page sits in;
        // with neither, nothing is pushed.
        if (ui::NavigationStack* stack = navController_ ? navController_ : navigation())
            stack->push(midiChannelSelect_, true);
    }
    table()->deselect(path, true);
}

// ---- EditorMenu -------------------------------------------------------------------------------------

EditorMenu::EditorMenu(ui::TableView::Style style, QWidget* parent) : ui::TablePage(style, parent) {}

ui::TableCell* EditorMenu::cellFor(ui::IndexPath path) {
    // In section 0, row 0 is the name and row 1 the creator; section 1 holds the snapping switch.
    if (path.section == 0 && path.row == 0) {
        QLineEdit* field = textField({190, 22});
        field->setText(padlayout_ && padlayout_->name() ? QString::fromStdString(*padlayout_->name())
                                                        : QString());
        field->setPlaceholderText(loc("NewPadlayout NewName"));
        // Written on every change of text rather than at the end of editing, so closing the
        // popover mid-edit loses nothing.
        QObject::connect(field, &QLineEdit::textChanged, field,
                         [this](const QString& t) { NameEditingEnded(t); });
        nameField_ = field;
        return fieldCell("PadlayoutName", field);
    }
    if (path.section == 0) {
        QLineEdit* field = textField({190, 22});
        // A creator that is empty text stays empty; only a layout without one offers the user's name.
        std::optional<std::string> creator = padlayout_ ? padlayout_->creator() : std::nullopt;
        if (!creator && controller_) creator = controller_->userName();
        field->setText(creator ? QString::fromStdString(*creator) : QString());
        QObject::connect(field, &QLineEdit::textChanged, field,
                         [this](const QString& t) { CreatorEditingEnded(t); });
        creatorField_ = field;
        return fieldCell("PadlayoutCreatedBy", field);
    }
    // Without a controller the switch starts off and its changes go nowhere.
    return switchCell("SnapIn", controller_ && controller_->SnapIn(), [this](bool on) { toggleSnapIn(on); });
}

void EditorMenu::NameEditingEnded(const QString& text) {
    // A field's text is never absent: an emptied field gives an empty name.
    if (padlayout_) padlayout_->setName(text.toStdString());
}

void EditorMenu::CreatorEditingEnded(const QString& text) {
    if (padlayout_) padlayout_->setCreator(text.toStdString());
    // The creator also becomes the user's name, which the creator field offers for layouts without
    // a creator.
    if (controller_) controller_->setUserName(text.toStdString());
}

void EditorMenu::toggleSnapIn(bool on) {
    if (controller_) controller_->setSnapIn(on);
}

}  // namespace lv
