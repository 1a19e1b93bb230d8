#pragma once
// The two ways a screen asks the player to choose: an action sheet (a list of buttons in a popover
// that points at the control that opened it; a tap outside counts as the cancel button) and an
// alert (a box in the middle of the root view, with a title, a message and its buttons, that takes
// every touch until one of its buttons is pressed). Both are child widgets of the root view, report
// the index of the button that closed them, and delete themselves once closed.

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/Popover.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Transition.h"

class QLabel;

namespace lv::ui {

class ActionSheet : public QWidget {
public:
    static constexpr int kWidth = 272;
    static constexpr int kButtonHeight = 44;

    // Made hidden, as a child of root; it belongs to its own popover, which deletes both once closed.
    explicit ActionSheet(QWidget* root);

    void setTitle(const QString& title);
    // Buttons are shown in the order they are added; the index is the order.
    int addButton(const QString& title);
    QPushButton* button(int index) const;
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    // A button shown greyed, with the reason it cannot be chosen under its title, whole (the row
    // grows to hold it) and as large as the screens' other explanatory text, so that it stays
    // readable when the window is small; pressing it does nothing.
    void setButtonDisabled(int index, const QString& reason);
    static constexpr double kReasonPoints = 15;
    void setDestructiveButtonIndex(int index);
    void setCancelButtonIndex(int index);
    int cancelButtonIndex() const { return cancel_; }
    void setTintColor(const QColor& colour);

    // Called once with the index of the button that closed the sheet: a tap outside gives the cancel
    // button's index, or -1 when there is none.
    void setOnDismiss(std::function<void(int)> callback) { onDismiss_ = std::move(callback); }

    // Points at anchor (in root's coordinates), preferring to open above it.
    void showFrom(const QRect& anchor, bool animated);
    // Closes it as if button index had been pressed.
    void dismissWithButton(int index, bool animated);
    bool isShown() const { return popover_ && popover_->isPresented(); }
    Popover* popover() const { return popover_; }

private:
    void restyle();
    void report(int index);
    // The reason under button index (null: none) and the height of its row.
    QLabel* reason(int index) const;
    int rowHeight(int index) const;
    QPointer<Popover> popover_;
    QLabel* title_;
    std::vector<QPushButton*> buttons_;
    int destructive_ = -1;
    int cancel_ = -1;
    QColor tint_;
    bool reported_ = false;
    std::function<void(int)> onDismiss_;
};

class Alert : public QWidget {
public:
    static constexpr int kWidth = 270;

    // Made hidden, covering root; it deletes itself once a button has closed it.
    Alert(QWidget* root, const QString& title, const QString& message);

    int addButton(const QString& title);
    QPushButton* button(int index) const;
    void setCancelButtonIndex(int index);
    // Called with the index of the pressed button, after which the alert closes.
    void setOnClicked(std::function<void(int)> callback) { onClicked_ = std::move(callback); }

    void present(bool animated);
    bool isPresented() const { return presented_; }
    // The box in the middle, in the alert's (the root's) coordinates.
    QRect box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void clicked(int index);
    // Fades the alert's alpha from one value to the other, then runs done.
    void fade(double from, double to, std::function<void()> done);
    QWidget* panel_;  // the box's contents
    QLabel* title_;
    QLabel* message_;
    std::vector<QPushButton*> buttons_;
    int cancel_ = -1;
    bool presented_ = false;
    QRect box_;
    Transition fade_;
    double alpha_ = 1.0;                 // of what the alert paints itself
    QPointer<FadePicture> fadePicture_;  // stands in for the box's contents while it fades
    std::function<void(int)> onClicked_;
};

}  // namespace lv::ui
