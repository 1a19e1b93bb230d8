#pragma once
// A picker of one or more wheels (the channel pickers use one and two): each wheel is a column of
// rows scrolled so that the chosen row sits in the band across the middle. Dragging a wheel settles
// on the nearest row, a tap on a row above or below the band moves it into the band, and a turn of
// the mouse wheel moves one row; each reports the new row. Choosing a row from code reports nothing.

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/Transition.h"

namespace lv::ui {

class PickerDataSource {
public:
    virtual ~PickerDataSource() = default;
    virtual int componentCount() const = 0;
    virtual int rowCount(int component) const = 0;
    virtual QString title(int row, int component) const = 0;
    // The user settled wheel component on row (a row other than the one it showed).
    virtual void didSelect(int /*row*/, int /*component*/) {}
};

class Picker : public QWidget {
public:
    static constexpr int kRowHeight = 32;

    explicit Picker(QWidget* parent = nullptr);
    ~Picker() override;

    // Not owned; it must outlive the picker or be unset first.
    void setDataSource(PickerDataSource* source);
    // Reads the wheels' rows again; a chosen row past the new end moves to the last row.
    void reloadAll();
    void reload(int component);

    void selectRow(int row, int component, bool animated);
    // The chosen row, or -1 for an empty or unknown wheel.
    int selectedRow(int component) const;
    int componentCount() const { return static_cast<int>(wheels_.size()); }
    // Where a row of a wheel is drawn now, in the picker's coordinates.
    QRect rowRect(int row, int component) const;

    void setShowsSelectionIndicator(bool on);
    QSize sizeHint() const override { return {300, 216}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Wheel {
        int rows = 0;
        int selected = -1;
        double offset = 0.0;  // the row drawn at the middle, fractional while scrolling
        Transition scroll;
    };
    QRect wheelRect(int component) const;
    int wheelAt(QPoint pos) const;
    void settle(int component, int row, bool animated, bool report);

    PickerDataSource* source_ = nullptr;
    std::vector<std::unique_ptr<Wheel>> wheels_;
    bool indicator_ = true;
    int dragWheel_ = -1;
    double dragStartY_ = 0.0;
    double dragStartOffset_ = 0.0;
    bool dragged_ = false;
};

}  // namespace lv::ui
