#pragma once
// Table pages: grouped or plain lists of sections and rows, rebuilt from a data source. Each row is a
// TableCell with a text, a detail, an image, and at its right a disclosure indicator, a check mark or
// any control (a switch, a slider, a segmented control, a spinner) as accessory. A tap on a
// selectable row reports the row; a tap on the accessory control goes to the control only.
// Rows the data source lets edit can be deleted: a swipe to the left on the row (a finger, or the
// mouse dragged) or a right click shows a Delete button at the row's right end, which commits; so
// does the Delete key while such a row is selected or shows its button.

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <optional>
#include <vector>

#include "platform/ui/Navigation.h"

namespace lv::ui {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class TableCell : public QWidget {
public:
    enum class Style {
        Default,  // image, text
        Value1,   // image, text, and the detail right-aligned before the accessory
        Subtitle  // image, text, and the detail under it
    };
    enum class Accessory { None, DisclosureIndicator, Checkmark };

    static constexpr int kHeight = 44;

    explicit TableCell(Style style = Style::Default, QWidget* parent = nullptr);

    Style style() const { return style_; }
    QLabel* textLabel() const { return text_; }
    QLabel* detailLabel() const { return detail_; }
    void setText(const QString& text);
    void setDetail(const QString& detail);
    void setImage(const QPixmap& image);
    QPixmap image() const { return image_; }

    // An accessory widget replaces the accessory type while it is set; the cell owns it and deletes
    // an earlier one. nullptr removes it.
    void setAccessory(Accessory accessory);
    Accessory accessory() const { return accessory_; }
    void setAccessoryWidget(QWidget* widget);
    QWidget* accessoryWidget() const { return accessoryWidget_; }
    // An accessory widget keeps at most half the cell's width, unless it keeps its own width (a text
    // field, a rating): then it leaves the text only what the text needs, and at least 40 points.
    void setKeepsAccessoryWidth(bool on);

    // A selectable cell highlights while pressed and reports taps to its table. Interaction off: the
    // cell (and its accessory) take no touches at all.
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool selectable() const { return selectable_; }
    void setInteractive(bool interactive);
    bool interactive() const { return interactive_; }

    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);

    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    Style style_;
    QLabel* text_;
    QLabel* detail_;
    QPixmap image_;
    Accessory accessory_ = Accessory::None;
    QPointer<QWidget> accessoryWidget_;
    bool selectable_ = true;
    bool keepsAccessoryWidth_ = false;
    bool interactive_ = true;
    bool highlighted_ = false;
};

// What a table shows; table pages implement it.
class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int sectionCount() const { return 1; }
    virtual int rowCount(int section) const = 0;
    // A new cell for the row; the table owns it.
    virtual TableCell* cellFor(IndexPath path) = 0;
    // A section footer: its height (0: none) and its view, which the table owns and sizes to the
    // footer's rectangle.
    virtual int footerHeight(int /*section*/) const { return 0; }
    virtual QWidget* footerFor(int /*section*/) { return nullptr; }
    // A tap on a selectable row. The row stays selected until deselect().
    virtual void didSelect(IndexPath /*path*/) {}
    // Whether the row offers deleting, and the player's request to delete it (the data source
    // removes its entry and then the row, with TableView::deleteRow, or reloads).
    virtual bool canEditRow(IndexPath /*path*/) const { return false; }
    virtual void commitDelete(IndexPath /*path*/) {}
};

class TableView : public QScrollArea {
public:
    enum class Style { Plain, Grouped };

    explicit TableView(Style style, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return style_; }
    // Not owned; it must outlive the table or be unset first.
    void setDataSource(TableDataSource* source) { source_ = source; }
    // Rebuilds every section and row from the data source (cells are made anew each time).
    void reload();

    // The cell now shown for a row, or nullptr.
    TableCell* cellAt(IndexPath path) const;
    std::optional<IndexPath> indexPathOf(const TableCell* cell) const;
    std::optional<IndexPath> selectedRow() const { return selected_; }
    void deselect(IndexPath path, bool animated);
    // Marks a row selected (highlighted) as a tap would, without reporting it.
    void select(IndexPath path);
    // The height of everything the table shows.
    int contentHeight() const;

    // Takes one row out: its cell fades away and the rows below it move up, their index paths with
    // them (as the data source's entries moved). The selection follows its row, or goes with it.
    void deleteRow(IndexPath path, bool animated);
    // The Delete button a swipe shows: at most one row shows it at a time.
    void showDeleteButton(IndexPath path);
    void hideDeleteButton();
    std::optional<IndexPath> deleteButtonRow() const;
    QPushButton* deleteButton() const { return deleteButton_; }
    void setDeleteButtonTitle(const QString& title) { deleteTitle_ = title; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        IndexPath path;
        TableCell* cell;
    };
    void relayout();
    void clear();
    TableCell* cellUnder(QObject* watched) const;
    bool editable(IndexPath path) const { return source_ && source_->canEditRow(path); }
    void commit(IndexPath path);

    Style style_;
    TableDataSource* source_ = nullptr;
    QWidget* canvas_;
    std::vector<Row> rows_;
    std::vector<std::pair<int, QWidget*>> footers_;  // section, view
    std::vector<int> sectionRows_;
    std::optional<IndexPath> selected_;
    QPointer<TableCell> pressed_;
    QPoint pressAt_;        // where the left press began, in the cell
    bool swiping_ = false;  // the press became a swipe: its release selects nothing
    QPointer<QPushButton> deleteButton_;
    QString deleteTitle_ = QStringLiteral("Delete");
    int height_ = 0;
};

// A page that is one table and its data source. It reloads each time it comes into view.
class TablePage : public Page, public TableDataSource {
public:
    explicit TablePage(TableView::Style style, QWidget* parent = nullptr);

    TableView* table() const { return table_; }
    void reload() { table_->reload(); }

protected:
    void willAppear() override { reload(); }
    void resizeEvent(QResizeEvent* event) override;

private:
    TableView* table_;
};

// A section footer's view: one centred, word-wrapped label of text in "Gill Sans" 15 points, inset
// 15 points left and right over the footer's full height, on a clear background. objectName names
// the label.
QWidget* footerLabel(const QString& text, const QString& objectName);

}  // namespace lv::ui
