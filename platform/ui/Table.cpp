/*
 * Lays out and paints table rows, and runs the table that stacks them in a scroll area.
 * TableView::reload asks the data source for sections, row counts, cells and footers. It keeps the
 * cells in one flat list, rows_, ordered by section and then row, alongside sectionRows_, the row
 * count of each section; relayout and deleteRow rely on those two agreeing. Every cell gets the
 * table as its event filter, which turns presses, drags and releases into highlighting, selection
 * (reported to the source), or a swipe that shows a Delete button. That button hands the row to
 * the source's commitDelete. TablePage is a Page holding a table whose data source is the page
 * itself.
 */
#include "platform/ui/Table.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QScroller>
#include <QVariantAnimation>
#include <algorithm>
#include <cstdlib>

#include "platform/ui/Look.h"
#include "platform/ui/Snapshot.h"

namespace lv::ui {

namespace {
// Left and right padding of a row's contents, also used as the left end of its separator.
constexpr int kInset = 15;
constexpr int kSectionGap = 18;
constexpr int kSwipeDistance = 30;  // points to the left before a press counts as a swipe
constexpr int kDeleteButtonWidth = 82;
const QColor kGroupedBackground(239, 239, 244);
const QColor kSeparator(200, 199, 204);
}  // namespace

// ---- TableCell ----------------------------------------------------------------------------------

TableCell::TableCell(Style style, QWidget* parent) : QWidget(parent), style_(style) {
    text_ = new QLabel(this);
    text_->setFont(screenFont("Gill Sans", 18));
    text_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    text_->setTextFormat(Qt::PlainText);  // texts from files and records are never markup
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    // A subtitle sits in the lower half of the row, so it is smaller than a detail shown beside
    // the text.
    detail_->setFont(screenFont("Gill Sans", style == Style::Subtitle ? 12 : 17));
    detail_->setStyleSheet(QStringLiteral("color: rgb(142, 142, 147); background: transparent;"));
    detail_->setAlignment(style == Style::Value1 ? (Qt::AlignRight | Qt::AlignVCenter)
                                                 : (Qt::AlignLeft | Qt::AlignVCenter));
    detail_->hide();
    resize(sizeHint());
}

void TableCell::setText(const QString& text) {
    text_->setText(text);
    relayout();
}

void TableCell::setDetail(const QString& detail) {
    detail_->setText(detail);
    // The Default style never shows a detail. relayout checks this visibility to decide how to
    // split the row.
    detail_->setVisible(style_ != Style::Default && !detail.isEmpty());
    relayout();
}

void TableCell::setImage(const QPixmap& image) {
    image_ = image;
    relayout();
    update();
}

void TableCell::setAccessory(Accessory accessory) {
    accessory_ = accessory;
    relayout();
    update();
}

void TableCell::setAccessoryWidget(QWidget* widget) {
    // The same widget again changes nothing. A new one replaces the old, which is hidden and
    // deleted later.
    if (widget == accessoryWidget_) return;
    if (accessoryWidget_) {
        accessoryWidget_->hide();
        accessoryWidget_->deleteLater();  // it may be the one reporting the event being handled
    }
    accessoryWidget_ = widget;
    if (widget) {
        widget->setParent(this);
        // The accessory takes touches only while the cell is interactive; otherwise they reach the
        // cell and the table's filter.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive_);
        widget->show();
    }
    relayout();
    update();
}

void TableCell::setKeepsAccessoryWidth(bool on) {
    keepsAccessoryWidth_ = on;
    relayout();
}

void TableCell::setInteractive(bool interactive) {
    interactive_ = interactive;
    if (accessoryWidget_) accessoryWidget_->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    // A cell that stops being interactive also loses its highlight.
    if (!interactive) setHighlighted(false);
}

void TableCell::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

void TableCell::resizeEvent(QResizeEvent*) {
    relayout();
}

// Places contents from both ends towards the middle. The image is bounded to a square 8 points
// shorter than the row: in a 44-point row, a 64×64 image shows at 36×36, and the text starts at 15
// + 36 + 15 = 66.
void TableCell::relayout() {
    const int h = height();
    int left = kInset;
    if (!image_.isNull()) {
        const QSize is = image_.size().boundedTo(QSize(h - 8, h - 8));
        left += is.width() + kInset;
    }
    int right = width() - kInset;
    if (accessoryWidget_) {
        QSize s = accessoryWidget_->size();
        if (s.isEmpty()) s = accessoryWidget_->sizeHint();
        // The text is allowed at least 40 points of its own.
        const int text = std::max(40, text_->sizeHint().width());
        // A control that cannot be that small keeps its own minimum, so that its right edge still keeps
        // the inset instead of running past the row.
        s = s.boundedTo(QSize(keepsAccessoryWidth_ ? std::max(0, right - left - text - 10) : width() / 2, h))
                .expandedTo(accessoryWidget_->minimumSize());
        accessoryWidget_->setGeometry(right - s.width(), (h - s.height()) / 2, s.width(), s.height());
        right -= s.width() + 10;
    } else if (accessory_ != Accessory::None) {
        // Room for the painted accessory (a 14-point checkmark or an 8-point chevron) plus a
        // 10-point gap. paintEvent draws both from width() − kInset leftwards.
        right -= (accessory_ == Accessory::Checkmark ? 14 : 8) + 10;
    }
    const int space = std::max(0, right - left);
    switch (style_) {
        case Style::Default:
            text_->setGeometry(left, 0, space, h);
            break;
        case Style::Value1: {
            // The detail takes its natural width, up to half of the space, with an 8-point gap
            // before the text.
            const int dw = detail_->isVisibleTo(this) ? std::min(detail_->sizeHint().width(), space / 2) : 0;
            text_->setGeometry(left, 0, space - dw - (dw ? 8 : 0), h);
            detail_->setGeometry(right - dw, 0, dw, h);
            break;
        }
        case Style::Subtitle:
            if (detail_->isVisibleTo(this)) {
                // With a subtitle, the text takes the upper half and the detail the lower half.
                text_->setGeometry(left, 2, space, h / 2 + 2);
                detail_->setGeometry(left, h / 2 + 2, space, h / 2 - 4);
            } else {
                text_->setGeometry(left, 0, space, h);
            }
            break;
    }
}

void TableCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), highlighted_ ? QColor(217, 217, 217) : QColor(255, 255, 255));
    const int h = height();
    if (!image_.isNull()) {
        const QSize is = image_.size().boundedTo(QSize(h - 8, h - 8));
        p.drawPixmap(QRect(kInset, (h - is.height()) / 2, is.width(), is.height()), image_);
    }
    if (!accessoryWidget_ && accessory_ != Accessory::None) {
        const double x = width() - kInset;
        const double y = h / 2.0;
        if (accessory_ == Accessory::DisclosureIndicator) {
            p.setPen(QPen(QColor(199, 199, 204), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(x - 7, y - 6), QPointF(x - 1, y), QPointF(x - 7, y + 6)}));
        } else {
            p.setPen(QPen(tintColor(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(x - 14, y), QPointF(x - 9, y + 5), QPointF(x, y - 6)}));
        }
    }
    p.setPen(QPen(kSeparator, 0.5));
    // A half-point separator along the bottom, from the inset to the right edge.
    p.drawLine(QPointF(kInset, h - 0.25), QPointF(width(), h - 0.25));
}

// ---- TableView ----------------------------------------------------------------------------------

TableView::TableView(Style style, QWidget* parent) : QScrollArea(parent), style_(style) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas is not resized by the scroll area; relayout sets its size.
    setWidgetResizable(false);
    canvas_ = new QWidget;
    canvas_->setAutoFillBackground(true);
    QPalette palette = canvas_->palette();
    palette.setColor(QPalette::Window, style == Style::Grouped ? kGroupedBackground : QColor(Qt::white));
    canvas_->setPalette(palette);
    setWidget(canvas_);
    viewport()->setAutoFillBackground(true);
    // The viewport shares the canvas colour, so any area below the rows matches.
    viewport()->setPalette(palette);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);  // drag to scroll with a finger
    setFocusPolicy(Qt::ClickFocus);
}

TableView::~TableView() = default;

// Cells and footers are deleted later, and selection, press and swipe state are forgotten. Nothing
// from before the clear stays reachable through the table.
void TableView::clear() {
    hideDeleteButton();
    for (Row& row : rows_) {
        row.cell->hide();
        row.cell->deleteLater();  // a cell may be the one whose tap led to this reload
    }
    for (auto& footer : footers_) {
        footer.second->hide();
        footer.second->deleteLater();
    }
    rows_.clear();
    footers_.clear();
    sectionRows_.clear();
    selected_.reset();
    pressed_ = nullptr;
    swiping_ = false;
}

void TableView::reload() {
    clear();
    if (!source_) return relayout();
    // Negative counts from the source count as 0.
    const int sections = std::max(0, source_->sectionCount());
    for (int s = 0; s < sections; ++s) {
        const int count = std::max(0, source_->rowCount(s));
        sectionRows_.push_back(count);
        for (int r = 0; r < count; ++r) {
            TableCell* cell = source_->cellFor({s, r});
            if (!cell) {
                // A missing cell becomes a blank row that cannot be selected.
                cell = new TableCell;
                cell->setSelectable(false);
            }
            cell->setParent(canvas_);
            // The table sees every touch on the cell first (see eventFilter).
            cell->installEventFilter(this);
            cell->show();
            rows_.push_back({{s, r}, cell});
        }
        // A footer is kept only when its section has a positive footer height and the source gives
        // a widget.
        if (source_->footerHeight(s) > 0) {
            if (QWidget* footer = source_->footerFor(s)) {
                footer->setParent(canvas_);
                footer->show();
                footers_.emplace_back(s, footer);
            }
        }
    }
    relayout();
}

// Walks rows_ with one running index, taking sectionRows_[s] cells for each section in turn.
// Grouped tables leave a gap before each section. A cell keeps a height it already has; otherwise
// it gets kHeight.
void TableView::relayout() {
    const int w = viewport()->width();
    int y = 0;
    std::size_t next = 0;
    for (int s = 0; s < static_cast<int>(sectionRows_.size()); ++s) {
        if (style_ == Style::Grouped) y += kSectionGap;
        for (int r = 0; r < sectionRows_[static_cast<std::size_t>(s)]; ++r, ++next) {
            TableCell* cell = rows_[next].cell;
            const int h = cell->height() > 0 ? cell->height() : TableCell::kHeight;
            cell->setGeometry(0, y, w, h);
            y += h;
        }
        const int fh = source_ ? source_->footerHeight(s) : 0;
        if (fh > 0) {
            for (auto& footer : footers_)
                if (footer.first == s) footer.second->setGeometry(0, y, w, fh);
            y += fh;
        }
    }
    height_ = y;
    // The canvas is at least as tall as the viewport, so its background fills it.
    canvas_->resize(w, std::max(y, viewport()->height()));
}

void TableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

int TableView::contentHeight() const {
    // Grouped tables also leave a gap below the last section.
    return height_ + (style_ == Style::Grouped ? kSectionGap : 0);
}

TableCell* TableView::cellAt(IndexPath path) const {
    for (const Row& row : rows_)
        if (row.path == path) return row.cell;
    return nullptr;
}

std::optional<IndexPath> TableView::indexPathOf(const TableCell* cell) const {
    for (const Row& row : rows_)
        if (row.cell == cell) return row.path;
    return std::nullopt;
}

void TableView::deselect(IndexPath path, bool /*animated*/) {
    if (selected_ && *selected_ == path) selected_.reset();
    if (TableCell* cell = cellAt(path)) cell->setHighlighted(false);
}

void TableView::select(IndexPath path) {
    TableCell* cell = cellAt(path);
    if (!cell) return;
    // Only one row is highlighted as selected; the previous one is cleared first.
    if (selected_ && !(*selected_ == path))
        if (TableCell* old = cellAt(*selected_)) old->setHighlighted(false);
    selected_ = path;
    cell->setHighlighted(true);
}

// ---- deleting rows ---------------------------------------------------------------------------------

void TableView::deleteRow(IndexPath path, bool animated) {
    // The rows after the deleted one in its section move up one: deleting (1, 2) makes (1, 3) into
    // (1, 2). The section's count and the selection follow.
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.path == path; });
    if (it == rows_.end()) return;
    TableCell* cell = it->cell;
    if (deleteButton_ && deleteButton_->parentWidget() == cell) hideDeleteButton();
    rows_.erase(it);
    for (Row& row : rows_)
        if (row.path.section == path.section && row.path.row > path.row) --row.path.row;
    --sectionRows_[static_cast<std::size_t>(path.section)];
    if (selected_ && *selected_ == path) {
        selected_.reset();
    } else if (selected_ && selected_->section == path.section && selected_->row > path.row) {
        --selected_->row;
    }
    if (pressed_ == cell) pressed_ = nullptr;

    // The rows below move up at once; the leaving cell fades away behind them.
    cell->removeEventFilter(this);
    // The leaving cell no longer takes touches and is stacked under its neighbours. relayout moves
    // the rows below it up over its old place.
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    cell->lower();
    relayout();
    const auto duration = transitionDuration();
    // Without animation, or with no transition time, the cell simply goes.
    if (!animated || duration.count() <= 0) {
        cell->hide();
        cell->deleteLater();
        return;
    }
    // A picture of the cell fades in its place (see FadePicture for why no effect); the cell goes at once.
    QPointer<FadePicture> picture = new FadePicture(cell, 1.0, true);
    cell->deleteLater();
    auto* fade = new QVariantAnimation(picture);
    fade->setDuration(static_cast<int>(duration.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QVariantAnimation::valueChanged, picture, [picture](const QVariant& v) {
        if (picture) picture->setAlpha(v.toDouble());
    });
    QObject::connect(fade, &QVariantAnimation::finished, picture,
                     [picture]() mutable { FadePicture::drop(picture, false); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TableView::showDeleteButton(IndexPath path) {
    // Only one Delete button is shown at a time. It appears only on an interactive row that the
    // source lets be deleted.
    hideDeleteButton();
    TableCell* cell = cellAt(path);
    if (!cell || !cell->interactive() || !editable(path)) return;
    cell->setHighlighted(false);
    auto* button = new QPushButton(deleteTitle_, cell);
    button->setObjectName(QStringLiteral("DeleteButton"));
    button->setFont(screenFont("Gill Sans", 17));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(255, 59, 48); border: none; }"
                       "QPushButton:pressed { background: rgb(200, 40, 35); }"));
    button->setFocusPolicy(Qt::NoFocus);
    // The button is a child of the cell, across its right end and at its full height.
    button->setGeometry(cell->width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, cell->height());
    button->raise();
    button->show();
    // The row's path is looked up at click time, because rows above may have been deleted since.
    // The pointer guards against the cell being gone.
    QObject::connect(button, &QPushButton::clicked, this, [this, c = QPointer<TableCell>(cell)] {
        if (!c) return;
        if (auto at = indexPathOf(c)) commit(*at);
    });
    deleteButton_ = button;
}

void TableView::hideDeleteButton() {
    if (!deleteButton_) return;
    QPushButton* button = deleteButton_;
    deleteButton_ = nullptr;
    button->hide();
    button->deleteLater();  // it may be the one whose click is being handled
}

// Maps the button's parent cell back to its current path.
std::optional<IndexPath> TableView::deleteButtonRow() const {
    if (!deleteButton_) return std::nullopt;
    for (const Row& row : rows_)
        if (row.cell == deleteButton_->parentWidget()) return row.path;
    return std::nullopt;
}

void TableView::commit(IndexPath path) {
    hideDeleteButton();
    // The button is put away whether or not the source is asked to delete the row.
    if (editable(path)) source_->commitDelete(path);
}

void TableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Delete or Backspace acts on the row showing the Delete button, or on the selected row if
        // none shows. Escape only hides the button.
        std::optional<IndexPath> path = deleteButtonRow();
        if (!path) path = selected_;
        if (path && editable(*path)) {
            commit(*path);
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape && deleteButton_) {
        hideDeleteButton();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

// Only cells still in rows_ count; a cell being deleted is not one of them.
TableCell* TableView::cellUnder(QObject* watched) const {
    for (const Row& row : rows_)
        if (row.cell == watched) return row.cell;
    return nullptr;
}

bool TableView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::ContextMenu) {
        // A right click offers what a swipe offers.
        TableCell* cell = cellUnder(watched);
        const auto path = cell ? indexPathOf(cell) : std::nullopt;
        // A right click on a row that cannot be deleted goes on as usual.
        if (!path || !editable(*path)) return QScrollArea::eventFilter(watched, event);
        showDeleteButton(*path);
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return QScrollArea::eventFilter(watched, event);
    TableCell* cell = cellUnder(watched);
    if (!cell) return QScrollArea::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Presses and releases of other buttons pass through to the cell.
    if (mouse->button() != Qt::LeftButton && type != QEvent::MouseMove) return false;
    const bool usable = cell->interactive() && cell->selectable();
    const QPoint at = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress) {
        setFocus(Qt::MouseFocusReason);  // the Delete key acts on this table
        swiping_ = false;
        // swiping_ makes the moves of this press be swallowed too.
        if (deleteButton_) {
            // A touch anywhere else puts the shown Delete button away, and does nothing more.
            hideDeleteButton();
            swiping_ = true;
            return true;
        }
        pressAt_ = at;
        // A press on a non-interactive cell is swallowed and tracked no further.
        if (!cell->interactive()) return true;
        pressed_ = cell;
        if (usable) cell->setHighlighted(true);
        return true;
    }
    if (type == QEvent::MouseMove) {
        // Moves of a press that is not tracked are swallowed only while swiping.
        if (pressed_ != cell) return swiping_;
        const QPoint moved = at - pressAt_;
        const auto path = indexPathOf(cell);
        // A swipe is a move of more than 30 points leftwards that is more horizontal than
        // vertical. A move of (−40, 10) is one; (−40, 50) is not.
        if (path && editable(*path) && -moved.x() > kSwipeDistance && std::abs(moved.y()) < -moved.x()) {
            pressed_ = nullptr;
            swiping_ = true;
            showDeleteButton(*path);
            return true;
        }
        // The highlight follows whether the finger is still over the cell.
        if (usable) cell->setHighlighted(cell->rect().contains(at));
        return true;
    }
    // release
    if (pressed_ != cell) return true;
    pressed_ = nullptr;
    // A release outside the cell, or on one that cannot be selected, only clears the highlight.
    if (!usable || !cell->rect().contains(at)) {
        cell->setHighlighted(false);
        return true;
    }
    const auto path = indexPathOf(cell);
    if (selected_ && path && !(*selected_ == *path))
        if (TableCell* old = cellAt(*selected_)) old->setHighlighted(false);
    // The newly selected cell keeps the highlight set on the press, and the source is told.
    selected_ = path;
    if (path && source_) source_->didSelect(*path);
    return true;
}

// ---- TablePage ----------------------------------------------------------------------------------

TablePage::TablePage(TableView::Style style, QWidget* parent) : Page(parent) {
    table_ = new TableView(style, this);
    // The page is the table's data source, so a subclass supplies the rows.
    table_->setDataSource(this);
}

void TablePage::resizeEvent(QResizeEvent*) {
    // The table fills the page.
    table_->setGeometry(rect());
}

// Returns a footer without a parent; reload reparents it to the table's canvas.
QWidget* footerLabel(const QString& text, const QString& objectName) {
    auto* footer = new QWidget;
    auto* label = new QLabel(text, footer);
    label->setObjectName(objectName);
    label->setFont(screenFont("Gill Sans", 15));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // The label follows the footer's size.
    class Filler : public QObject {
    public:
        // The filler is a child of the label, so it is deleted with it.
        explicit Filler(QLabel* l) : QObject(l), label_(l) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(watched);
                // Keeps 15-point margins on both sides. Returning false lets the footer handle its
                // resize as usual.
                label_->setGeometry(15, 0, std::max(0, w->width() - 30), w->height());
            }
            return false;
        }

    private:
        QLabel* label_;
    };
    footer->installEventFilter(new Filler(label));
    return footer;
}

}  // namespace lv::ui
