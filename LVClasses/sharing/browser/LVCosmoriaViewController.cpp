/*
 * Builds and runs the library browser's screen. view() builds the widgets on first use, present()
 * fades them in and then queries the library, and each answer refills records_ and the card strip.
 * Cards are filled through entry(), which reads a record's layout from its inline source or
 * fetches it, then matches it against the stored layouts. A card's button downloads or plays its
 * layout. Closing goes through closeView's fade or the fly-down from a card, both ending in
 * finishDismissal, which tears the view down and calls onClosed_; alive_ and the closing_/closed_
 * flags keep late callbacks and repeated closes from acting on a browser that has gone.
 */
#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"

#include <QLineEdit>
#include <QPainter>

#include "LVClasses/core/LVController.h"
#include "LVClasses/picture/LVPadlayoutExporter.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

// Duration handed to the eased timing of both the fade in and the fade out.
constexpr double kCrossDissolve = 0.3;

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// Colour as #AARRGGBB for the style sheets, so the alpha survives.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// A text button in the tint colour, darker while pressed, on a clear background.
QPushButton* makeTextButton(QWidget* parent, const QFont& font, const QString& title, bool leftAligned) {
    auto* button = new QPushButton(title, parent);
    button->setFont(font);
    button->setFlat(true);
    // The buttons never take keyboard focus, so pressing one leaves the search field's focus where
    // it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; %2 }"
                       "QPushButton:pressed { color: %3; }")
            .arg(css(ui::tintColor()), leftAligned ? "text-align: left;" : "",
                 css(ui::rgba(0.0f, 0.5f, 0.5f, 1.0f))));
    return button;
}

}  // namespace

QImage cosmoriaPreviewImage(const LVPadlayout& layout, double surfaceHeight) {
    QImage image(260, 190, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so whatever the exporter leaves undrawn shows the card beneath.
    image.fill(Qt::transparent);
    QPainter p(&image);
    LVPadlayoutExporter::draw(p, layout, QSizeF(260, 190), surfaceHeight, true);
    return image;
}

// loop_ must be bound before the four animations that take it, which holds because the header
// declares env_, then loop_, then the animations.
LVCosmoriaViewController::LVCosmoriaViewController(Environment environment)
    : env_(std::move(environment)),
      loop_(env_.loop ? *env_.loop : RunLoop::main()),
      fadeAnimation_(loop_),
      flight_(loop_),
      backdropFade_(loop_),
      panelFade_(loop_) {
    // "createdAt" (the default order) first.
    sortOptions_ = {
        {"createdAt", localized("date")}, {"Name", localized("name")}, {"Rating", localized("rating")}};
}

// alive_ goes false first, so queries and fetches answered later do nothing. Then a fade picture
// still showing is dropped, the strip stops calling back, and the view is deleted unless Qt has
// deleted it already.
LVCosmoriaViewController::~LVCosmoriaViewController() {
    *alive_ = false;
    ui::FadePicture::drop(fadePicture_, false);
    if (collectionView_) collectionView_->setSource(nullptr);
    delete view_.data();
}

QWidget* LVCosmoriaViewController::view() {
    if (!view_) viewDidLoad();
    return view_;
}

void LVCosmoriaViewController::viewDidLoad() {
    // The view takes the controller's content rect as its frame; the panel is centred within it.
    const Rect content = env_.controller->contentRect();
    const int w = static_cast<int>(content.size.width);
    const int h = static_cast<int>(content.size.height);
    const int W = kPanelWidth;

    // The backdrop is the presenter as it is before the browser covers it. It is opaque (drawn over
    // black), so it is kept without an alpha channel: see coverPresenter.
    QImage backdrop = ui::darkBackdrop(env_.presenter);
    // RGB32 makes hasAlphaChannel() false, which coverPresenter needs before it marks the view
    // opaque.
    if (!backdrop.isNull()) backdrop = backdrop.convertToFormat(QImage::Format_RGB32);

    view_ = new QWidget(env_.presenter);
    view_->setGeometry(static_cast<int>(content.origin.x), static_cast<int>(content.origin.y), w, h);
    view_->setAttribute(Qt::WA_NoSystemBackground);
    view_->hide();

    backView_ = new ui::ImageView(view_, backdrop);
    backView_->setGeometry(0, 0, w, h);
    // The backdrop takes the touches that miss the panel: nothing under the browser is played.
    backView_->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    contentView_ = new QWidget(view_);
    // w / 2 - 400 and h / 2 - 200 subtract half the panel's 800 x 400, centring it: a 1024 x 768
    // content rect puts the panel at (112, 184).
    contentView_->setGeometry(w / 2 - 400, h / 2 - 200, kPanelWidth, kPanelHeight);
    contentView_->setAutoFillBackground(true);
    QPalette black = contentView_->palette();
    black.setColor(QPalette::Window, Qt::black);
    contentView_->setPalette(black);

    collectionView_ = new ui::CardStrip(contentView_);
    // Below the 50-point button row, with 10 points to either side: 10 + 780 + 10 = 800.
    collectionView_->setGeometry(10, 50, 780, 340);
    collectionView_->setCardSize(
        {LVCosmoriaCollectionViewCell::kWidth, LVCosmoriaCollectionViewCell::kHeight});
    collectionView_->setSpacing(1);
    collectionView_->setSource(this);

    closeButton_ = makeTextButton(contentView_, ui::screenFont("GillSans", 18), loc("close"), true);
    closeButton_->setGeometry(10, 0, 120, 50);
    QObject::connect(closeButton_, &QPushButton::clicked, this, [this] { closeView(); });

    sortByButton_ = makeTextButton(contentView_, ui::screenFont("GillSans", 13), QString(), false);
    // Centred in the top row: 800 / 2 - 75 = 325, 150 wide.
    sortByButton_->setGeometry(W / 2 - 75, 0, 150, 50);
    QObject::connect(sortByButton_, &QPushButton::clicked, this, [this] { selectOrderButton(); });
    // The button was made without a title; this sets "Sort by" and the current key's label.
    sortButtonLabelUpdate();

    // The search bar: a black bar holding a rounded field.
    auto* bar = new QWidget(contentView_);
    // Against the panel's right edge: 800 - 200 = 600.
    bar->setGeometry(W - 200, 0, 200, 50);
    searchBar_ = new QLineEdit(bar);
    searchBar_->setGeometry(8, 10, 184, 30);
    searchBar_->setPlaceholderText(loc("Search"));
    searchBar_->setFont(ui::screenFont("GillSans", 14));
    searchBar_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #3a3a3c; color: white; border: none;"
                       " border-radius: 6px; padding: 0 8px; }"));
    // textEdited fires only on the user's edits, not when the text is set from code, so each
    // keystroke queries once.
    QObject::connect(searchBar_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { queryLibraryWithSearchTerm(text.toStdString()); });
    // Every edit has asked already: ending the edit (a click on a card) asks again only for another
    // text, so that it does not take the cards from under that click.
    QObject::connect(searchBar_, &QLineEdit::editingFinished, this, [this] {
        const std::string text = searchBar_->text().toStdString();
        if (term_ != text) queryLibraryWithSearchTerm(text);
    });

    // Without it an answer with no record would leave the panel blank, like a query still running.
    emptyLabel_ = new QLabel(loc("NoPadlayoutsFound"), contentView_);
    emptyLabel_->setTextFormat(Qt::PlainText);
    // Same frame as the strip, so the message sits where the cards would be.
    emptyLabel_->setGeometry(10, 50, 780, 340);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setFont(ui::screenFont("GillSans-Light", 18));
    emptyLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                   .arg(css(QColor::fromRgbF(1, 1, 1, 0.7f))));
    // Clicks pass through the label to the strip beneath.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLabel_->hide();

    activityIndicator_ = new ui::ActivityIndicator(contentView_, Qt::white);
    // At x = 800 / 2 - 25 = 375, over the strip.
    activityIndicator_->setGeometry(W / 2 - 25, 170, 50, 50);
    activityIndicator_->hide();

    contentView_->raise();
    // The backdrop now fills the view, so the view may be marked opaque.
    coverPresenter(true);
}

void LVCosmoriaViewController::coverPresenter(bool cover) {
    // While the backdrop shows whole it hides all of the screen beneath, and the browser's view can
    // say it paints every pixel of its frame: then nothing under it (a surface of hundreds of pads,
    // newly made by a download) is painted again for the browser's frames. It stops saying so as
    // soon as the backdrop may let the screen beneath show.
    if (!view_) return;
    // All four must hold: covering is asked for, the backdrop image has no alpha channel, it is
    // drawn at full alpha, and its frame holds the whole view.
    const bool opaque = cover && backView_ && !backView_->image().hasAlphaChannel() &&
                        backView_->alpha() >= 1.0 && backView_->geometry().contains(view_->rect());
    view_->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void LVCosmoriaViewController::fade(bool in, std::function<void()> done) {
    // A fade that is replaced leaves the view hidden under the new picture.
    fadeAnimation_.cancel();
    // Any earlier fade picture goes before the new one is made.
    ui::FadePicture::drop(fadePicture_, false);
    // Starts fully clear for a fade in and fully opaque for a fade out.
    fadePicture_ = new ui::FadePicture(view_, in ? 0.0 : 1.0, !in);
    QPointer<ui::FadePicture> picture = fadePicture_;
    fadeAnimation_.start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseInOut, kCrossDissolve),
        [picture, in](double p) {
            // Alpha follows progress p for a fade in and 1 - p for a fade out.
            if (picture) picture->setAlpha(in ? p : 1.0 - p);
        },
        [picture, in, done = std::move(done)](bool finished) mutable {
            ui::FadePicture::drop(picture, in && finished);
            // A cancelled fade never runs done: when closeView's fade out replaces present's fade
            // in, viewDidAppear is not called.
            if (finished && done) done();
        });
}

void LVCosmoriaViewController::present() {
    QWidget* v = view();
    // Raised above the presenter's other children before it shows.
    v->raise();
    v->show();
    fade(true, [this] { viewDidAppear(); });
}

void LVCosmoriaViewController::viewDidAppear() {
    // Stored layouts are reloaded before the query, so the cards compare against the current list.
    env_.controller->loadCustomPadlayouts();
    queryLibraryWithSearchTerm(std::nullopt);
}

void LVCosmoriaViewController::sortButtonLabelUpdate() {
    QString label;
    // A key with no matching option leaves the label empty.
    for (const auto& [key, text] : sortOptions_)
        if (key == sortKey_) label = QString::fromStdString(text);
    // Guarded because the button exists only once viewDidLoad has run.
    if (sortByButton_) sortByButton_->setText(QStringLiteral("%1 %2 ▾").arg(loc("Sort by"), label));
}

void LVCosmoriaViewController::queryLibraryWithSearchTerm(std::optional<std::string> term) {
    // After finishDismissal nothing more is asked.
    if (closed_) return;
    view();
    // The strip empties at once, so cards of the previous answer do not stay up while this one is
    // pending.
    records_.clear();
    collectionView_->reloadData();

    // Kept for the editingFinished handler, which asks again only for a different text.
    term_ = term;
    LibraryQuery query;
    query.term = std::move(term);
    query.sortKey = sortKey_;
    // Typing "a" then "ab" gives serials 1 and 2; if 1's answer arrives after 2's, it is dropped.
    const std::uint64_t serial = ++querySerial_;
    querying_ = true;
    emptyLabel_->hide();
    activityIndicator_->show();
    activityIndicator_->raise();
    env_.library->queryLibrary(query, [this, alive = alive_, serial](auto records) {
        // Only the newest query's answer is shown.
        if (!*alive || serial != querySerial_ || closed_) return;
        querying_ = false;
        activityIndicator_->hide();
        // An empty answer means the query failed: the message says so and records_ stays empty
        // until the next search or sort.
        if (!records) {
            emptyLabel_->setText(loc("LibraryQueryFailed"));
            emptyLabel_->show();
            return;
        }
        records_ = std::move(*records);
        // What was read of records no longer listed goes; that of the others is kept.
        std::map<std::string, Entry> kept;
        for (const LibraryRecord& record : records_) {
            if (auto it = entries_.find(record.objectId); it != entries_.end())
                kept.insert(entries_.extract(it));
        }
        entries_ = std::move(kept);
        emptyLabel_->setText(loc("NoPadlayoutsFound"));
        // The message shows only when the answer has no record.
        emptyLabel_->setVisible(records_.empty());
        collectionView_->reloadData();
    });
}

LVCosmoriaViewController::Entry& LVCosmoriaViewController::entry(int index) {
    const LibraryRecord& record = records_[static_cast<std::size_t>(index)];
    // Looked up by objectId, created empty on first use, so records sharing an objectId share one
    // Entry.
    Entry& e = entries_[record.objectId];
    // Read at most once: nothing is started once read or while a fetch is pending.
    if (!e.read && !e.fetching) {
        // An inline source, or no objectId to fetch by, is read here at once; an empty objectId
        // without a source ends read with no layout, a placeholder card.
        if (record.source || record.objectId.empty()) {
            e.read = true;
            // A record whose layout cannot be read shows as a placeholder card.
            std::string why;
            if (record.source)
                e.layout = LVCosmoria::padlayoutFromRecord(*record.source, record.id.value_or(""), why);
            if (e.layout)
                e.preview = cosmoriaPreviewImage(*e.layout, env_.controller->contentRect().size.height);
        } else {
            e.fetching = true;
            // The answer reaches fetched only while this browser is alive; configureCard runs
            // again from there.
            env_.library->fetchObject(record.objectId, [this, alive = alive_, objectId = record.objectId,
                                                        id = record.id.value_or("")](auto source) {
                if (*alive) fetched(objectId, id, std::move(source));
            });
        }
    }
    if (e.layout) {
        // The stored layouts are searched again only when the list was read anew.
        auto customs = env_.controller->customPadlayouts();
        // The list is compared by pointer, so only a list read anew (a different shared_ptr) is
        // searched again.
        if (!e.searched || customs != e.searched) {
            // A null list is searched as an empty one.
            e.searched = customs ? customs : std::make_shared<PadlayoutList>();
            e.stored.reset();
            std::shared_ptr<LVPadlayout> shown = e.layout;
            for (const auto& custom : *e.searched) {
                if (custom && custom->isEqualToLayout(*shown)) {
                    shown = custom;
                    e.stored = custom;
                }
            }
        }
    }
    return e;
}

bool LVCosmoriaViewController::fetchingLayouts() const {
    // Scans every entry, not only those of cards in view.
    for (const auto& [id, e] : entries_)
        if (e.fetching) return true;
    return false;
}

void LVCosmoriaViewController::fetched(const std::string& objectId, const std::string& id,
                                       std::shared_ptr<const backend::Record> source) {
    const auto it = entries_.find(objectId);
    // Dropped after closing, for records no longer listed, or when the entry is not waiting for a
    // fetch.
    if (closed_ || it == entries_.end() || !it->second.fetching) return;  // no longer listed
    Entry& e = it->second;
    e.fetching = false;
    e.read = true;
    std::string why;
    if (source) e.layout = LVCosmoria::padlayoutFromRecord(*source, id, why);
    if (e.layout) e.preview = cosmoriaPreviewImage(*e.layout, env_.controller->contentRect().size.height);
    if (!collectionView_) return;
    // Only cards the strip has made now are refreshed; others read the entry when next configured.
    for (const auto& [index, card] : collectionView_->cards())
        if (records_[static_cast<std::size_t>(index)].objectId == objectId) configureCard(card, index);
}

ui::StripCard* LVCosmoriaViewController::makeCard(QWidget* parent) {
    auto* cell = new LVCosmoriaCollectionViewCell(parent, loop_);
    cell->setObjectName(kCellIdentifier);
    // The card's button goes to actionButton, which decides between download and play.
    cell->setOnAction([this](LVCosmoriaCollectionViewCell* c) { actionButton(c); });
    return cell;
}

void LVCosmoriaViewController::configureCard(ui::StripCard* card, int index) {
    auto* cell = static_cast<LVCosmoriaCollectionViewCell*>(card);
    // An index past records_ leaves the card as it is.
    if (index < 0 || index >= cardCount()) return;
    const LibraryRecord& record = records_[static_cast<std::size_t>(index)];
    // May start a fetch; the card is configured again when fetched answers.
    const Entry& e = entry(index);
    if (!e.layout) {
        // An object that cannot be read: the record's own texts and a button that does nothing.
        cell->setName(record.name.value_or(""));
        cell->setCreator(record.creator.value_or(""));
        cell->setUnavailable(true);
    } else {
        // A stored equal layout is preferred, so play acts on the stored copy rather than the
        // record's own.
        cell->setCellPadlayout(e.stored ? e.stored : e.layout, e.preview);
        cell->setName(e.layout->name().value_or(""));
        cell->setCreator(e.layout->creator().value_or(""));
        cell->setUnavailable(false);
    }
    cell->setRating(record.rating);
    // downloaded decides whether actionButton plays or downloads.
    cell->setDownloaded(e.stored != nullptr);
}

void LVCosmoriaViewController::actionButton(LVCosmoriaCollectionViewCell* cell) {
    // Placeholder cards hold no layout, so their button does nothing; nothing acts while closing.
    if (!cell || closing_ || !cell->cellPadlayout()) return;
    if (cell->downloaded()) {
        play(cell);
    } else {
        download(cell);
    }
}

void LVCosmoriaViewController::download(LVCosmoriaCollectionViewCell* cell) {
    // A copy goes into the store and the slot: the record's own layout stays as the card drew it.
    auto layout = cell->cellPadlayout()->deepCopy();
    layout->setEditable(false);
    // When the controller refuses the layout, the card stays as it was.
    if (!env_.controller->downloadPadlayoutWithLayout(layout)) return;  // one of the player's own
    // The card now holds the stored copy and keeps the preview it already drew.
    cell->setCellPadlayout(layout, cell->preview()->image());
    cell->downloadAnimation();
    // The reload gives a new stored list, so the next entry() search finds this layout as stored.
    env_.controller->loadCustomPadlayouts();
}

void LVCosmoriaViewController::play(LVCosmoriaCollectionViewCell* cell) {
    auto layout = cell->cellPadlayout();
    // The layout goes into the slot not editable.
    layout->setEditable(false);
    env_.controller->changeToPadlayout(layout);
    closeWithAnimationFromCell(cell);
}

void LVCosmoriaViewController::closeWithAnimationFromCell(LVCosmoriaCollectionViewCell* cell) {
    // Only the first close does anything; closing_ also stops further card actions.
    if (closing_ || closed_) return;
    closing_ = true;
    coverPresenter(false);
    if (popover_) popover_->dismiss(false);
    // The card's frame in view_'s coordinates, where the flying picture starts.
    const QRectF from(cell->mapTo(view_, QPoint(0, 0)), cell->size());
    flying_ = new ui::ImageView(view_, ui::convertViewToImage(cell));
    flying_->setGeometry(from.toRect());
    flying_->show();
    flying_->raise();

    // Without a frame callback the target is an empty rect at the origin.
    const QRect button = env_.activeSlotButtonFrame ? env_.activeSlotButtonFrame() : QRect();
    // The frame is in the presenter's coordinates; with no presenter it is taken as view_'s own.
    const QPointF origin = view_->mapFrom(env_.presenter ? env_.presenter : view_.data(), button.topLeft());
    // A 10 x 10 target 40 points right of the button's top-left corner.
    const QRectF to(origin.x() + 40, origin.y(), 10, 10);

    QPointer<ui::ImageView> card = flying_;
    flight_.start(
        ui::AnimationTiming::spring(3.0, 0.0, 0.4, -0.9),
        [card, from, to](double p) {
            if (!card) return;
            const QRectF r = ui::lerp(from, to, p);
            // A spring swinging past the end would make the size negative.
            card->setGeometry(QRectF(r.topLeft(), r.size().expandedTo(QSizeF(0, 0))).toRect());
        },
        [card](bool) {
            // The picture goes whether the flight finished or was cancelled.
            if (card) card->deleteLater();
        });
    QPointer<ui::ImageView> back = backView_;
    backdropFade_.start(ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseOut, 0.3, 0.3),
                        [back](double p) {
                            // The backdrop fades out, letting the play screen show through.
                            if (back) back->setAlpha(1.0 - p);
                        });
    // The panel grows and fades as one picture of itself.
    const QRectF panel = contentView_->geometry();
    panelFade_.start(
        ui::AnimationTiming::eased(ui::AnimationTiming::Curve::EaseOut, 1.0, 0.7),
        [this, card, panel](double p) {
            // On the first frame past zero, the panel is swapped once for a snapshot of itself and
            // hidden, so only the picture animates; the flying card is raised back above it.
            if (p > 0.0 && !panelPicture_ && contentView_->isVisible()) {
                panelPicture_ = new ui::ImageView(view_, ui::convertViewToImage(contentView_));
                panelPicture_->setGeometry(panel.toRect());
                panelPicture_->show();
                contentView_->hide();
                if (card) card->raise();
            }
            if (panelPicture_) {
                // Grows from 1 to 1.3 about the panel's centre: at p = 0.5, s = 1.15 and 800 x 400
                // becomes 920 x 460.
                const double s = ui::lerp(1.0, 1.3, p);
                QRectF grown(0, 0, panel.width() * s, panel.height() * s);
                grown.moveCenter(panel.center());
                panelPicture_->setGeometry(grown.toRect());
                panelPicture_->setAlpha(1.0 - p);
            }
            if (card) card->setAlpha(1.0 - p);
        },
        [this](bool finished) {
            // The browser is torn down only when the panel fade ran to its end.
            if (finished) finishDismissal();
        });
}

void LVCosmoriaViewController::closeView() {
    if (closing_ || closed_) return;
    closing_ = true;
    coverPresenter(false);
    if (popover_) popover_->dismiss(false);
    // After the fade out, finishDismissal tears the view down.
    fade(false, [this] { finishDismissal(); });
}

void LVCosmoriaViewController::finishDismissal() {
    // Runs once, whichever close path reaches it first.
    if (closed_) return;
    closed_ = true;
    closing_ = false;
    // Cancelling the flight runs its completion, which deletes the flying picture.
    flight_.cancel();
    if (collectionView_) collectionView_->setSource(nullptr);
    if (view_) {
        view_->hide();
        // deleteLater rather than delete, since this may run inside a callback of one of the
        // view's own children.
        view_->deleteLater();
    }
    // Nulled so fetched and the destructor stop touching the strip.
    collectionView_ = nullptr;
    // Last, because the handler may release this browser.
    if (onClosed_) onClosed_();
}

void LVCosmoriaViewController::selectOrderButton() {
    if (closing_ || closed_) return;
    // The popover is made once, on first use, over view_.
    if (!selectOrderPopover_) {
        selectOrderPopover_ = new LVCosmoriaSortByPopOver(ui::TableView::Style::Plain);
        selectOrderPopover_->setDelegate(this);
        popover_ = new ui::Popover(view_);
        popover_->setContent(selectOrderPopover_);
        popover_->setContentSize(LVCosmoriaSortByPopOver::kContentSize);
    }
    // A second tap on the button closes the popover showing.
    if (popover_->isPresented()) {
        popover_->dismiss(true);
        return;
    }
    // Options and key are handed over each time, so the check mark shows the current key.
    selectOrderPopover_->setSortOptions(sortOptions_);
    selectOrderPopover_->setSortKey(sortKey_);
    selectOrderPopover_->reload();
    // Anchored to the sort button's frame in view_'s coordinates.
    const QRect anchor(sortByButton_->mapTo(view_, QPoint(0, 0)), sortByButton_->size());
    popover_->present(anchor, ui::Arrow::Up, true);
}

void LVCosmoriaViewController::selectedOrder(const std::string& key) {
    sortKey_ = key;
    // The popover closes before the label changes and the query runs.
    if (popover_) popover_->dismiss(true);
    sortButtonLabelUpdate();
    // The whole list in the new order; the search text stays in the field but is not applied.
    queryLibraryWithSearchTerm(std::nullopt);
}

}  // namespace lv
