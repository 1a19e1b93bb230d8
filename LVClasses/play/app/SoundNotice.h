#pragma once
// A short notice at the top of the play area while nothing can be heard (no sound device or server
// answered, so the engine renders offline): one line of text and a close button. Closed, it stays
// away until sound has come and gone again; it goes by itself as soon as sound comes. It lives in the
// root view's 1024 x 768 space, above the playing surface and below the menu bar and the screens
// shown over the play area.
//
// Main thread only.

#include <QWidget>

#include "LVClasses/core/Geometry.h"

class QAbstractButton;
class QLabel;

namespace lv::play {

class SoundNotice final : public QWidget {
public:
    // The frame in the play area.
    static constexpr QRect kFrame{232, 14, 560, 38};
    static_assert(kFrame.y() + kFrame.height() == lv::kTopNoticeBottom, "new pads keep clear of it");

    // A child of the root view, stacked just above layer (the padlayout container); hidden until told.
    SoundNotice(QWidget* root, QWidget* layer);
    // Shown while sound is false, unless closed since sound was last there.
    void setSoundOutput(bool sound);
    QAbstractButton* closeButton() const { return close_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    QAbstractButton* close_;
    bool sound_ = true;
    bool closed_ = false;
};

}  // namespace lv::play
