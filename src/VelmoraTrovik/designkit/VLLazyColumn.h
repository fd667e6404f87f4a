#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QScrollArea;

namespace velmora {

// A column of rows inside a scroll area where only the rows within a
// view's height of the visible area have widgets: the rest are placed by
// their measured heights, or the mean of the measured ones of their kind.
// Rows going out of reach hand their widgets back; a few of each kind wait
// hidden for the rows that come near next. What is at the top of the view
// stays there when the rows above it turn out taller or shorter. The row
// that holds its window's focus keeps its widget, where it lies, however
// far the view moves: the focus stays in it until it goes elsewhere.
//
// Tab and Backtab move across the rows in row order, giving the next row a
// widget and scrolling it into view; a row's own widgets keep their order.
// Assistive technology reads the rows that exist, in row order.
//
// The column lies inside the scroll area's widget, as wide as the viewport
// less `horizontalInset`, and follows the vertical scroll bar the area has
// when the column is made. Main thread only.
class VLLazyColumn final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        // Rows of one kind share their widgets and their mean height.
        int kind = 0;
        // Names the row among those of its kind; its widget and measured
        // height follow the key when the rows are given again.
        QString key;
        // Space above the row.
        int spaceBefore = 0;
    };

    struct Delegate {
        // The widget for row `index`: `spare` (a widget of the row's kind
        // let go of earlier, hidden, or null) bound to what the row shows,
        // or a new child of `column`.
        std::function<QWidget*(VLLazyColumn& column, int index, QWidget* spare)> bind;
        // The height taken for a row of `kind` before any was measured.
        std::function<int(int kind)> estimate;
        // A row's widget going out of reach: true when the owner takes it
        // (hides, keeps or deletes it itself); otherwise it waits as a
        // spare or goes.
        std::function<bool(int kind, const QString& key, QWidget* widget)> release {};
    };

    struct Look {
        // The viewport's width the rows do not take (the margins around
        // the column).
        int horizontalInset = 0;
        // Spare widgets kept per kind.
        int spares = 12;
        // Read as a list by assistive technology, else as a group.
        bool readsAsList = false;
    };

    VLLazyColumn(QScrollArea& scroll, Delegate delegate, Look look, QWidget* parent);
    ~VLLazyColumn() override;

    // The rows, in order. Measured heights and widgets stay with their
    // keys; the rows are placed again at once. With `rebind`, the widgets
    // kept are bound again (what their rows show changed).
    void setRows(std::vector<Row> rows, bool rebind = false);
    // More rows after the others; nothing above them moves.
    void appendRows(const std::vector<Row>& rows);
    // Lets every widget and measured height go.
    void clear();
    // While held (the rows no longer stand for what their owner shows),
    // nothing is placed or bound; the owner places again once it gave the
    // rows anew.
    void setHeld(bool held);
    // Gives the rows near the view widgets, measures them, places every
    // row and lets go of the widgets of the rows further away.
    void place();

    int rowCount() const { return int(m_rows.size()); }
    const Row& row(int index) const { return m_rows[index].row; }
    int rowTop(int index) const { return m_rows[index].top; }
    int rowHeight(int index) const { return m_rows[index].height; }
    // The index of the row of `kind` named `key`; -1 when none.
    int indexOf(int kind, const QString& key) const;
    // The rows near the view, which have widgets now: [first, second).
    std::pair<int, int> nearRows() const { return { m_nearBegin, m_nearEnd }; }
    // The row out of reach that keeps its widget because it holds the
    // focus; -1 when none.
    int focusKeptRow() const { return m_focusKeptRow; }
    // Every row with a widget now, in row order: those near the view and
    // the one kept for the focus.
    QList<int> boundRows() const;
    // The widget of row `index`, or of the row named `key`; null when it
    // has none now.
    QWidget* widgetAt(int index) const;
    QWidget* widgetFor(int kind, const QString& key) const;
    // The row at the top of the view and how far the view is below its top.
    std::optional<std::pair<int, int>> topRow() const;
    // The view's top in the column's coordinates.
    int viewTop() const;
    // The scroll value that puts row `index` at the top of the view.
    int scrollValueFor(int index) const;
    // Scrolls the least that shows row `index` whole (its top, when it is
    // taller than the view).
    void ensureRowVisible(int index);

    // As tall as its rows at any width: a layout around the column takes
    // its height, with or without heights for widths.
    QSize sizeHint() const override { return QSize(0, height()); }
    QSize minimumSizeHint() const override { return QSize(0, height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return height(); }

Q_SIGNALS:
    // After every placing.
    void placed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Placed {
        Row row;
        int top = 0;
        int height = 0;
        // The height measured at the current width; negative: not yet.
        int measured = -1;
    };
    struct Kind {
        QHash<QString, QPointer<QWidget>> bound;
        QList<QPointer<QWidget>> spares;
        QHash<QString, int> heights;
        qint64 heightSum = 0;
    };
    Placed placedFor(const Row& row) const;
    QWidget* bindRow(int index);
    void releaseRowsBeside(const QHash<int, QSet<QString>>& near);
    int rowWidth() const;
    // The row whose widget holds `widget`; -1 when none.
    int rowHolding(const QWidget* widget) const;
    // The row outside [nearBegin, nearEnd) whose widget holds the window's
    // focus; -1 when none.
    int focusRowBeside(int nearBegin, int nearEnd) const;
    // The row's widgets that take the focus by Tab, in their focus order.
    QList<QWidget*> focusablesOf(QWidget* rowWidget) const;
    // The first widget outside the column that takes the focus by Tab
    // after it (or before it).
    QWidget* outsideFocusable(bool next) const;
    // Focuses the first (or last) focusable widget of the rows from
    // `from` on in the direction; false when no row has one.
    bool focusRowFrom(int from, bool next, Qt::FocusReason reason);

    QScrollArea& m_scroll;
    Delegate m_delegate;
    Look m_look;
    std::vector<Placed> m_rows;
    QHash<int, Kind> m_kinds;
    int m_nearBegin = 0;
    int m_nearEnd = 0;
    int m_focusKeptRow = -1;
    int m_measuredWidth = -1;
    bool m_placing = false;
    bool m_held = false;
    QMetaObject::Connection m_focusWatch;
};

} // namespace velmora
