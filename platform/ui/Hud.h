#pragma once
// A progress overlay: a dark rounded box in the middle of its parent view with a spinner or an
// image above a short text, kept above its siblings while it shows (raiseShowing). It can hide itself after a
// delay, scheduled on the main run loop (so tests move the clock by hand), and tell its owner once it has
// hidden. It never takes a touch: the playing surface under it keeps playing.

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Transition.h"

namespace lv::ui {

class Hud : public QWidget {
public:
    enum class Mode {
        Indeterminate,  // a turning spinner
        CustomView      // the image set with setImage()
    };

    // A child of parent, hidden until shown. Main thread only, as is loop's use.
    explicit Hud(QWidget* parent, RunLoop& loop = RunLoop::main());
    ~Hud() override;

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    void setImage(const QPixmap& image);
    void setLabelText(const QString& text);
    QLabel* label() const { return label_; }
    void setLabelFont(const QFont& font);
    // The box is at least this large.
    void setMinSize(QSize size);
    // Deletes the overlay once it has hidden (after the hidden callback).
    void setRemoveFromParentOnHide(bool on) { removeOnHide_ = on; }
    // Called once the overlay has hidden.
    void setOnHidden(std::function<void()> callback) { onHidden_ = std::move(callback); }

    void showAnimated(bool animated);
    // Hides now; a pending delayed hide is dropped.
    void hideAnimated(bool animated);
    // Hides after delay; a later call replaces an earlier one.
    void hideAnimated(bool animated, RunLoop::Seconds delay);
    bool isShowing() const { return showing_; }

    // Raises every overlay among parent's children that is showing (or fading in or out) above its
    // siblings. Whatever opens over the play screen after a message (a popover) calls it, so that the
    // message stays whole and on top until it hides.
    static void raiseShowing(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void cancelDelayedHide();
    void finishHiding();

    RunLoop& loop_;
    Mode mode_ = Mode::Indeterminate;
    QPixmap image_;
    QLabel* label_;
    QSize minSize_{0, 0};
    QRect indicator_;
    ActivityIndicator* spinner_;
    bool showing_ = false;
    bool removeOnHide_ = false;
    RunLoop::TimerId delayedHide_ = 0;
    std::function<void()> onHidden_;
    Transition fade_;
    QPointer<FadePicture> fadePicture_;  // stands in for the overlay while it fades
};

}  // namespace lv::ui
