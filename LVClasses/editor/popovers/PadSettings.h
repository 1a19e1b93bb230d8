#pragma once
// The editor's two popover pages. PadSettings sets one pad: its label, its MIDI channel (the channel
// picker, pushed, made on first use and kept while the page lives) and its MIDI-only flag. EditorMenu
// sets the layout being edited: its name, its creator (also stored as the user's name, which the
// field offers for a layout without a creator) and the snapping setting. Both write every change
// straight into what they were given (the pad and its view; the editor's working copy and the
// settings store); nothing is written when the popover closes.
//
// Threads: main thread only.

#include <QPointer>
#include <memory>

#include <QLineEdit>

#include "LVClasses/midi/ui/LVMidiChannelSelectViewController.h"
#include "platform/ui/Table.h"

namespace lv {

class LVController;
class LVPad;
class LVPadlayout;
namespace editor {
class LVEditorPad;
}

class PadSettings : public ui::TablePage {
public:
    static constexpr QSize kPreferredSize{300, 280};

    explicit PadSettings(ui::TableView::Style style, QWidget* parent = nullptr);
    ~PadSettings() override;

    void setCurrentPad(std::shared_ptr<LVPad> pad) { currentPad_ = std::move(pad); }
    const std::shared_ptr<LVPad>& currentPad() const { return currentPad_; }
    void setCurrentCircle(editor::LVEditorPad* view);
    editor::LVEditorPad* currentCircle() const;
    void setNavController(ui::NavigationStack* stack) { navController_ = stack; }
    // The channel picker, once made.
    LVMidiChannelSelectViewController* midiChannelSelect() const { return midiChannelSelect_; }
    QLineEdit* labelField() const { return labelField_; }

    // The label field's end of editing: the pad's label, then the pad view's text.
    void editingEnded(const QString& text);
    void toggleMIDIOnly(bool on);

    int sectionCount() const override { return 2; }
    int rowCount(int section) const override { return section == 0 ? 1 : section == 1 ? 2 : 0; }
    ui::TableCell* cellFor(ui::IndexPath path) override;
    void didSelect(ui::IndexPath path) override;

protected:
    // A label still being typed when the page goes (the popover closed, the picker pushed) ends its
    // editing then, as the field would.
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<LVPad> currentPad_;
    QPointer<QObject> currentCircle_;
    ui::NavigationStack* navController_ = nullptr;
    QPointer<LVMidiChannelSelectViewController> midiChannelSelect_;
    QPointer<QLineEdit> labelField_;
};

class EditorMenu : public ui::TablePage {
public:
    explicit EditorMenu(ui::TableView::Style style, QWidget* parent = nullptr);

    // The editor's working copy itself, not a copy.
    void setPadlayout(std::shared_ptr<LVPadlayout> layout) { padlayout_ = std::move(layout); }
    const std::shared_ptr<LVPadlayout>& padlayout() const { return padlayout_; }
    void setLVController(LVController* controller) { controller_ = controller; }
    void setNavController(ui::NavigationStack* stack) { navController_ = stack; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* creatorField() const { return creatorField_; }

    // Every change of the name and creator fields' texts, and the snapping switch.
    void NameEditingEnded(const QString& text);
    void CreatorEditingEnded(const QString& text);
    void toggleSnapIn(bool on);

    int sectionCount() const override { return 2; }
    int rowCount(int section) const override { return section == 0 ? 2 : section == 1 ? 1 : 0; }
    ui::TableCell* cellFor(ui::IndexPath path) override;

private:
    std::shared_ptr<LVPadlayout> padlayout_;
    LVController* controller_ = nullptr;
    ui::NavigationStack* navController_ = nullptr;
    QPointer<QLineEdit> nameField_;
    QPointer<QLineEdit> creatorField_;
};

}  // namespace lv
