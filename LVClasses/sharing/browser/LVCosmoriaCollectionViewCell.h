#pragma once
// One card of the library browser: a shared layout's name, creator, rating stars and preview, and
// the button that downloads it (or plays it, once it is stored here). Cards are reused as the strip
// scrolls: prepareForReuse() clears everything a record set, so a card never shows another
// record's state.
//
// Texts from records are shown as plain text on one line, never as rich text.
//
// Threads: main thread only.

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CardStrip.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/StarRating.h"

namespace lv {

class LVPadlayout;

class LVCosmoriaCollectionViewCell : public ui::StripCard {
public:
    static constexpr int kWidth = 270;
    static constexpr int kHeight = 340;

    // The animations run on loop (the main run loop in the program).
    explicit LVCosmoriaCollectionViewCell(QWidget* parent = nullptr, RunLoop& loop = RunLoop::main());
    ~LVCosmoriaCollectionViewCell() override;

    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* creatorLabel() const { return creatorLabel_; }
    ui::StarRating* ratingView() const { return ratingView_; }
    ui::ImageView* preview() const { return preview_; }
    QAbstractButton* actionButton() const { return actionButton_; }
    ui::ActivityIndicator* activityIndicator() const { return activityIndicator_; }

    // Shown as plain text on one line (line breaks and control characters become spaces).
    void setName(const std::string& name);
    void setCreator(const std::string& creator);

    // The layout shown and the picture of it the preview draws (the browser keeps one per record).
    std::shared_ptr<LVPadlayout> cellPadlayout() const { return cellPadlayout_; }
    void setCellPadlayout(std::shared_ptr<LVPadlayout> layout, const QImage& preview);

    // The stars' value; they are at full alpha above 0, else at 0.2.
    float rating() const { return rating_; }
    void setRating(float rating);

    // Stored here: the button plays instead of downloading ("padlayout_sel" instead of "download").
    bool downloaded() const { return downloaded_; }
    void setDownloaded(bool downloaded);

    // A record whose layout cannot be read: its texts, no preview, and a button that does nothing.
    void setUnavailable(bool unavailable);
    bool unavailable() const { return unavailable_; }

    // The button's tap (touch up inside).
    void setOnAction(std::function<void(LVCosmoriaCollectionViewCell*)> action) {
        action_ = std::move(action);
    }

    // Spinner in, button out (0.3 s), then downloaded; after 1 s the spinner goes and the button
    // comes back (0.3 s).
    void downloadAnimation();
    bool animating() const { return fadeIn_.running() || fadeOut_.running(); }

    double indicatorAlpha() const { return indicatorAlpha_; }

    void prepareForReuse() override;

private:
    friend struct LVCosmoriaCollectionViewCellTestAccess;
    double buttonAlpha() const;

    void setIndicatorAlpha(double alpha);
    void updateButtonImage();

    RunLoop& loop_;
    QLabel* nameLabel_;
    QLabel* creatorLabel_;
    ui::StarRating* ratingView_;
    ui::ImageView* preview_;
    QAbstractButton* actionButton_;
    ui::ActivityIndicator* activityIndicator_;
    std::shared_ptr<LVPadlayout> cellPadlayout_;
    float rating_ = 0.0f;
    bool downloaded_ = false;
    bool unavailable_ = false;
    double indicatorAlpha_ = 0.0;
    ui::Animation fadeIn_;
    ui::Animation fadeOut_;
    std::function<void(LVCosmoriaCollectionViewCell*)> action_;
};

// text on one line as a label shows it: line breaks, tabs and other control characters become
// spaces; nothing in it is read as markup.
QString plainLine(const std::string& text);

}  // namespace lv
