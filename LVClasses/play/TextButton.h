#pragma once
// A text button of the welcome and info screens: the title centred (wrapped by words when it does not
// fit on one line), in the tint colour (0, 0.8, 0.8, 1) and in (0, 0.5, 0.5, 1) while pressed, on a
// clear background. Main thread only.

#include <QAbstractButton>

class QLabel;

namespace lv::play {

class TextButton : public QAbstractButton {
public:
    TextButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label of these screens: white text on clear, centred, in "GillSans-Light" at points, wrapped by
// words when wrap is set; it takes no touches (they reach the page under it).
QLabel* makeScreenLabel(QWidget* parent, const QRect& frame, const QString& text, double points, bool wrap);

}  // namespace lv::play
