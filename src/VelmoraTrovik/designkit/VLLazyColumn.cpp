/*
 * Shows a long list of rows inside a scroll area while only the rows near the view have widgets.
 * Scrolling, a viewport resize, new rows or a row's changed size lead to place(), which sets every
 * row's top, binds widgets through the delegate, measures them and recycles those left behind.
 * Rows without a measured height count with an average or an estimate, so the column's height
 * covers them all. The row at the top of the view serves as an anchor while heights change. Tab is
 * steered by row order, and a focused row keeps its widget even out of reach.
 */
#include "VelmoraTrovik/designkit/VLLazyColumn.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

// The accessible object reads its role from this property when it is made, so the column's
// constructor sets it first.
const char* const kReadsAsListProperty = "vlLazyColumnReadsAsList";

// The column as assistive technology sees it: the rows that have widgets,
// in row order, whatever order their widgets were made in.
class LazyColumnAccessible final : public QAccessibleWidget {
public:
    explicit LazyColumnAccessible(VLLazyColumn* column)
        : QAccessibleWidget(column,
            column->property(kReadsAsListProperty).toBool() ? QAccessible::List : QAccessible::Grouping)
    {
    }

    // Count, child and index all come from rows(), so they agree with one another at any moment.
    int childCount() const override { return int(rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> shown = rows();
        if (index < 0 || index >= shown.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(shown[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object())
            return -1;
        return int(rows().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // Only rows with a widget are listed, so the children change as the column scrolls. The row
    // kept for the focus is among them, in its place by index.
    QList<QWidget*> rows() const
    {
        auto* column = static_cast<VLLazyColumn*>(widget());
        QList<QWidget*> shown;
        for (const int i : column->boundRows())
            if (QWidget* row = column->widgetAt(i); row && !row->isHidden())
                shown.append(row);
        return shown;
    }
};

QAccessibleInterface* lazyColumnAccessible(const QString& className, QObject* object)
{
    // The factory is asked about other objects too; null leaves those to the other factories.
    if (className == QLatin1String("velmora::VLLazyColumn") && object && object->isWidgetType())
        return new LazyColumnAccessible(static_cast<VLLazyColumn*>(object));
    return nullptr;
}

// The height a row's widget takes at `width`, within its own limits (a
// row that unfolds or folds animates its maximum).
int measuredHeight(const QWidget* widget, int width)
{
    const int height
        = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // std::clamp needs its lower bound not above its upper one, hence the inner max. A row that
    // folds with a maximum of 10 and a hint of 40 measures 10.
    return std::clamp(
        height, widget->minimumHeight(), std::max(widget->minimumHeight(), widget->maximumHeight()));
}

// A widget with a focus proxy is left out because setFocus() on it would move the focus to the
// proxy instead.
bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled()
        && widget->isVisible() && !widget->focusProxy();
}

} // namespace

VLLazyColumn::VLLazyColumn(QScrollArea& scroll, Delegate delegate, Look look, QWidget* parent)
    : QWidget(parent), m_scroll(scroll), m_delegate(std::move(delegate)), m_look(look)
{
    Q_ASSERT(m_delegate.bind && m_delegate.estimate);
    setProperty(kReadsAsListProperty, look.readsAsList);
    QAccessible::installFactory(lazyColumnAccessible);
    // The height belongs to place(), which fixes it to the sum of the rows; until then the column
    // takes no room.
    setFixedHeight(0);
    // Tab from before the column lands here and goes on to the rows in view.
    setFocusPolicy(Qt::TabFocus);
    connect(m_scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, &VLLazyColumn::place);
    m_scroll.viewport()->installEventFilter(this);
    // The row kept for the focus lets its widget go once the focus left it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] {
        // The kept row stays as long as focusRowBeside() still names it; any other answer means
        // the focus moved, and placing again frees the widget.
        if (m_focusKeptRow >= 0 && focusRowBeside(m_nearBegin, m_nearEnd) != m_focusKeptRow)
            place();
    });
}

VLLazyColumn::~VLLazyColumn()
{
    // The rows going with the column move the focus: nothing of it is
    // placed any more.
    disconnect(m_focusWatch);
}

int VLLazyColumn::rowWidth() const
{
    return std::max(m_scroll.viewport()->width() - m_look.horizontalInset, 0);
}

// -1 marks a row without a known height. A height measured earlier for the same kind and key is
// taken up again; top and height stay 0 until place() fills them.
VLLazyColumn::Placed VLLazyColumn::placedFor(const Row& row) const
{
    const auto kind = m_kinds.constFind(row.kind);
    const int measured = kind == m_kinds.constEnd() ? -1 : kind->heights.value(row.key, -1);
    return Placed { row, 0, 0, measured };
}

// With `rebind`, the widgets bound before the change are noted first, and those still bound after
// placing go through the delegate again to show new data. Rows that place() binds for the first
// time get their data there.
void VLLazyColumn::setRows(std::vector<Row> rows, bool rebind)
{
    QSet<QWidget*> kept;
    if (rebind)
        for (const Kind& kind : std::as_const(m_kinds))
            for (const QPointer<QWidget>& widget : kind.bound)
                if (widget)
                    kept.insert(widget);
    // The widgets stay bound to their keys until placed again.
    m_nearBegin = m_nearEnd = 0;
    m_focusKeptRow = -1;
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (Row& row : rows)
        m_rows.push_back(placedFor(std::move(row)));
    // Heights of rows no longer given go once they outnumber the rows.
    for (auto kind = m_kinds.begin(); kind != m_kinds.end(); ++kind) {
        // With 100 rows the heights are trimmed once a kind holds more than 264, so the rebuild
        // does not run on each small change. The sum is rebuilt with them, since the averages
        // divide it by their count.
        if (kind->heights.size() <= 2 * qsizetype(m_rows.size()) + 64)
            continue;
        QHash<QString, int> heights;
        qint64 sum = 0;
        for (const Placed& row : m_rows)
            if (row.row.kind == kind.key() && row.measured >= 0) {
                heights.insert(row.row.key, row.measured);
                sum += row.measured;
            }
        kind->heights = std::move(heights);
        kind->heightSum = sum;
    }
    place();
    if (kept.isEmpty() || m_held)
        return;
    bool bound = false;
    for (const int i : boundRows()) {
        if (QWidget* widget = widgetAt(i); widget && kept.contains(widget)) {
            // The delegate must refill the widget it is given here and may not swap it, since the
            // column has already stored and placed it.
            [[maybe_unused]] QWidget* same = m_delegate.bind(*this, i, widget);
            Q_ASSERT(same == widget);
            bound = true;
        }
    }
    // New content can change a row's height, so the rows are measured once more.
    if (bound)
        place();
}

// Rows go on at the end, so the indexes of the rows already there, the near range and the kept row
// stay valid.
void VLLazyColumn::appendRows(const std::vector<Row>& rows)
{
    m_rows.reserve(m_rows.size() + rows.size());
    for (const Row& row : rows)
        m_rows.push_back(placedFor(row));
    place();
}

// Forgets rows, widgets and measured heights together. When the delegate's release returns true
// the widget is the delegate's to deal with; otherwise it is deleted later. The column's height
// stays as it was until the next placing.
void VLLazyColumn::clear()
{
    for (auto kind = m_kinds.cbegin(); kind != m_kinds.cend(); ++kind) {
        for (auto it = kind->bound.cbegin(); it != kind->bound.cend(); ++it)
            if (QWidget* widget = it.value();
                widget && !(m_delegate.release && m_delegate.release(kind.key(), it.key(), widget)))
                widget->deleteLater();
        for (const QPointer<QWidget>& widget : kind->spares)
            if (widget)
                widget->deleteLater();
    }
    // Deletion waits for the event loop, so the widgets are hidden now to keep them from showing
    // meanwhile.
    for (QWidget* row : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        row->hide();
    m_kinds.clear();
    m_nearBegin = m_nearEnd = 0;
    m_focusKeptRow = -1;
    m_rows.clear();
    m_measuredWidth = -1;
}

// While held, place() returns at once, so rows given in that time are stored but not laid out.
// Letting go places nothing by itself; the next call of place() catches up.
void VLLazyColumn::setHeld(bool held)
{
    m_held = held;
}

int VLLazyColumn::indexOf(int kind, const QString& key) const
{
    // A key is matched together with its kind, so two kinds may use the same key. The search walks
    // all rows in the worst case.
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[i].row.kind == kind && m_rows[i].row.key == key)
            return i;
    return -1;
}

// Null for an unknown kind or key, and also when the widget has been destroyed, because the map
// holds guarded pointers.
QWidget* VLLazyColumn::widgetFor(int kind, const QString& key) const
{
    const auto at = m_kinds.constFind(kind);
    return at == m_kinds.constEnd() ? nullptr : at->bound.value(key).data();
}

QList<int> VLLazyColumn::boundRows() const
{
    // Ascending order: with rows 10 to 13 near and row 3 kept for the focus, the result is 3, 10,
    // 11, 12, 13. The kept row lies outside the near range, so no index appears twice.
    QList<int> rows;
    rows.reserve(m_nearEnd - m_nearBegin + 1);
    if (m_focusKeptRow >= 0 && m_focusKeptRow < m_nearBegin)
        rows.append(m_focusKeptRow);
    for (int i = m_nearBegin; i < m_nearEnd; ++i)
        rows.append(i);
    if (m_focusKeptRow >= m_nearEnd)
        rows.append(m_focusKeptRow);
    return rows;
}

QWidget* VLLazyColumn::widgetAt(int index) const
{
    if (index < 0 || index >= int(m_rows.size()))
        return nullptr;
    return widgetFor(m_rows[index].row.kind, m_rows[index].row.key);
}

// The top of the view in the column's own coordinates. Scrolled to 500 with the column starting at
// 120 in the content, it is 380; it is negative while the column starts below the view's top.
int VLLazyColumn::viewTop() const
{
    const QWidget* content = m_scroll.widget();
    const int offset = content && content->isAncestorOf(this) ? mapTo(content, QPoint(0, 0)).y() : y();
    return m_scroll.verticalScrollBar()->value() - offset;
}

// The way back from viewTop(): a column at 120 and a row top of 300 give 420. The index must be
// valid; it is not checked here.
int VLLazyColumn::scrollValueFor(int index) const
{
    const QWidget* content = m_scroll.widget();
    const int offset = content && content->isAncestorOf(this) ? mapTo(content, QPoint(0, 0)).y() : y();
    return offset + m_rows[index].top;
}

std::optional<std::pair<int, int>> VLLazyColumn::topRow() const
{
    if (m_rows.empty())
        return std::nullopt;
    const int top = viewTop();
    // The rows' tops grow: the first row whose bottom is below the view's top.
    const auto it = std::partition_point(
        m_rows.begin(), m_rows.end(), [top](const Placed& row) { return row.top + row.height <= top; });
    if (it == m_rows.end())
        return std::nullopt;
    // The second number is how far the view's top lies inside the row: 80 for a top of 380 and a
    // row from 300 to 420. It is negative when the view's top lies above the row, as in the space
    // before it.
    return std::pair { int(it - m_rows.begin()), top - it->top };
}

// Scrolls no further than needed. With a view of 400 scrolled to 100, a row from 480 to 540 moves
// the bar to 140. A row taller than the view is aligned by its top. Moving the bar runs place()
// through its signal, so the row can have its widget on return.
void VLLazyColumn::ensureRowVisible(int index)
{
    if (index < 0 || index >= int(m_rows.size()))
        return;
    QScrollBar* bar = m_scroll.verticalScrollBar();
    const int view = m_scroll.viewport()->height();
    const int top = scrollValueFor(index);
    const int bottom = top + m_rows[index].height;
    if (top < bar->value() || m_rows[index].height > view)
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(bottom - view);
}

// Returns the row's own widget if it has one, else has the delegate fill a spare or make a new
// one. The references to the row and its kind are held across the delegate's call, so bind must
// not change the rows or clear the column, and it must return a widget.
QWidget* VLLazyColumn::bindRow(int index)
{
    const Row& row = m_rows[index].row;
    Kind& kind = m_kinds[row.kind];
    if (QWidget* bound = kind.bound.value(row.key))
        return bound;
    QWidget* spare = nullptr;
    // Spares destroyed in the meantime read as null and are skipped.
    while (!spare && !kind.spares.isEmpty())
        spare = kind.spares.takeLast();
    QWidget* widget = m_delegate.bind(*this, index, spare);
    // The delegate may turn the spare down by returning another widget; the spare is in no list
    // any more, so it is dropped here.
    if (spare && widget != spare)
        spare->deleteLater();
    kind.bound.insert(row.key, widget);
    return widget;
}

// `near` gives, for each kind, the keys that keep their widgets. All other entries are erased, as
// are those whose widget was destroyed. The delegate can take a widget over by returning true from
// release; it is then neither hidden nor reused here.
void VLLazyColumn::releaseRowsBeside(const QHash<int, QSet<QString>>& near)
{
    // The widgets left over hide; a few wait for the next rows, the rest
    // go after the event they may be handling.
    for (auto kind = m_kinds.begin(); kind != m_kinds.end(); ++kind) {
        const QSet<QString> kept = near.value(kind.key());
        for (auto it = kind->bound.begin(); it != kind->bound.end();) {
            if (kept.contains(it.key()) && it.value()) {
                ++it;
                continue;
            }
            if (QWidget* widget = it.value();
                widget && !(m_delegate.release && m_delegate.release(kind.key(), it.key(), widget))) {
                widget->hide();
                if (kind->spares.size() < m_look.spares)
                    kind->spares.append(widget);
                else
                    widget->deleteLater();
            }
            it = kind->bound.erase(it);
        }
    }
}

void VLLazyColumn::place()
{
    // Moving the bar or resizing the content below calls back into this method; the flag turns
    // those calls away, and the loop handles their effect in its next pass.
    if (m_placing || m_held)
        return;
    const QScopedValueRollback placing(m_placing, true);
    QScrollBar* bar = m_scroll.verticalScrollBar();
    QWidget* viewport = m_scroll.viewport();
    const int width = rowWidth();
    // A row's height can depend on its width, so a new width makes all measured heights worthless,
    // both in the rows and in the kinds.
    if (width != m_measuredWidth) {
        for (Kind& kind : m_kinds) {
            kind.heights.clear();
            kind.heightSum = 0;
        }
        m_measuredWidth = width;
        for (Placed& row : m_rows)
            row.measured = -1;
    }
    // Taken from the previous layout, before the loop overwrites the tops.
    std::optional<std::pair<int, int>> anchor = topRow();
    const int reach = std::max(viewport->height(), 200);
    // Measuring replaces estimates, which can move the anchor and bring other rows into reach, so
    // placing repeats until the scroll position settles, at most three times.
    for (int pass = 0; pass < 3; ++pass) {
        QHash<int, int> means;
        // Unmeasured rows take the mean of their kind: heights of 40 and 60 give 50. The means are
        // fixed for the whole pass, and the delegate's estimate is asked for at most once per kind
        // in it.
        for (auto kind = m_kinds.cbegin(); kind != m_kinds.cend(); ++kind)
            if (!kind->heights.isEmpty())
                means.insert(kind.key(), int(kind->heightSum / kind->heights.size()));
        const auto meanOf = [&](int kind) {
            const auto at = means.constFind(kind);
            if (at != means.constEnd())
                return *at;
            const int estimate = m_delegate.estimate(kind);
            means.insert(kind, estimate);
            return estimate;
        };
        const int top = viewTop();
        // One reach above the view and two from its top down. A view 600 high at 1000 covers 400
        // to 2200, so rows just outside it are ready before they scroll in.
        const int nearTop = top - reach;
        const int nearBottom = top + 2 * reach;
        int nearBegin = -1;
        int nearEnd = -1;
        QHash<int, QSet<QString>> near;
        int y = 0;
        for (int i = 0; i < int(m_rows.size()); ++i) {
            Placed& row = m_rows[i];
            y += row.row.spaceBefore;
            row.top = y;
            // A scroll step walks every row: the heights are read from the
            // rows, not looked up.
            row.height = row.measured >= 0 ? row.measured : meanOf(row.row.kind);
            // The near rows form one unbroken run: the first row outside after it sets nearEnd,
            // and no later row is bound. The test uses the expected height; the measured one then
            // shifts the rows that follow.
            if (y < nearBottom && y + row.height > nearTop && nearEnd < 0) {
                if (nearBegin < 0)
                    nearBegin = i;
                QWidget* widget = bindRow(i);
                const int height = measuredHeight(widget, width);
                near[row.row.kind].insert(row.row.key);
                Kind& kind = m_kinds[row.row.kind];
                const auto at = kind.heights.find(row.row.key);
                if (at == kind.heights.end()) {
                    kind.heights.insert(row.row.key, height);
                } else {
                    // The old height leaves the sum before the new one is added below, so
                    // heightSum stays equal to the total of the stored heights.
                    kind.heightSum -= *at;
                    *at = height;
                }
                kind.heightSum += height;
                row.height = height;
                row.measured = height;
                widget->setGeometry(0, y, width, height);
                // Shown only after it has its geometry, so it does not appear at an old place
                // first.
                if (widget->isHidden())
                    widget->show();
            } else if (nearBegin >= 0 && nearEnd < 0) {
                nearEnd = i;
            }
            y += row.height;
        }
        if (nearBegin < 0)
            nearBegin = nearEnd = 0;
        else if (nearEnd < 0)
            nearEnd = int(m_rows.size());
        // A row out of reach that holds the focus keeps its widget where
        // the row lies (out of view): hidden, it would hand the focus on.
        const int focusKept = focusRowBeside(nearBegin, nearEnd);
        if (focusKept >= 0) {
            const Placed& row = m_rows[focusKept];
            // Counting the row as near keeps releaseRowsBeside() from hiding its widget.
            near[row.row.kind].insert(row.row.key);
            widgetAt(focusKept)->setGeometry(0, row.top, width, row.height);
        }
        // The widgets of the rows that left the reach.
        releaseRowsBeside(near);
        // Stored only now, because focusRowBeside() above still compares against the previously
        // kept row.
        m_nearBegin = nearBegin;
        m_nearEnd = nearEnd;
        m_focusKeptRow = focusKept;
        if (height() != y) {
            setFixedHeight(y);
            // The area takes the new range now, not after the next layout.
            if (QWidget* content = m_scroll.widget()) {
                if (QLayout* layout = content->layout())
                    layout->activate();
                const int wanted = content->hasHeightForWidth() ? content->heightForWidth(viewport->width())
                                                                : content->sizeHint().height();
                // Resized at once so the bar's range fits the new height; otherwise setValue()
                // below could be cut off at the old range.
                content->resize(viewport->width(), std::max(viewport->height(), wanted));
            }
        }
        // Rows shorter than estimated can end the column above the view:
        // the range shrinks under it and the view moves up while this
        // placing runs (its own step is not placed then), so it places again.
        if (!anchor || anchor->first >= int(m_rows.size())) {
            if (viewTop() != top)
                continue;
            break;
        }
        // Puts the anchor row back at the same offset. If rows above it turn out 20 taller than
        // estimated, its top and the bar both move by 20, and the view appears still.
        const int wanted = scrollValueFor(anchor->first) + anchor->second;
        const int before = bar->value();
        if (wanted == before)
            break;
        bar->setValue(wanted);
        // The bar is at the end of its range and cannot follow, so another pass would gain
        // nothing.
        if (bar->value() == before)
            break;
    }
    // The placing flag is still set here, so a slot that scrolls does not start a nested placing.
    Q_EMIT placed();
}

bool VLLazyColumn::event(QEvent* event)
{
    // A row's widget asks for another size (its text changed, it unfolds):
    // the rows are measured and placed again.
    if (event->type() == QEvent::LayoutRequest && !m_placing && !m_held) {
        // One row with a different height is enough, since place() measures all near rows again.
        // Requests that change no height end here without any placing.
        const int width = rowWidth();
        for (int i = m_nearBegin; i < m_nearEnd; ++i) {
            QWidget* widget = widgetAt(i);
            if (!widget || width != m_measuredWidth) {
                place();
                break;
            }
            if (measuredHeight(widget, width) != m_rows[i].height) {
                place();
                break;
            }
        }
    }
    return QWidget::event(event);
}

bool VLLazyColumn::eventFilter(QObject* watched, QEvent* event)
{
    // The width decides the rows' heights and the height decides the reach, so a resize in either
    // direction matters.
    if (watched == m_scroll.viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

// Climbs to the direct child of the column and looks that widget up among the bound rows. Gives -1
// for null, for the column itself and for widgets outside it.
int VLLazyColumn::rowHolding(const QWidget* widget) const
{
    for (const QWidget* up = widget; up && up != this; up = up->parentWidget()) {
        if (up->parentWidget() != this)
            continue;
        for (const int i : boundRows())
            if (widgetAt(i) == up)
                return i;
        return -1;
    }
    return -1;
}

int VLLazyColumn::focusRowBeside(int nearBegin, int nearEnd) const
{
    // The window's own focus widget, not the application's, so the row is still kept while another
    // window is active.
    const QWidget* focus = window()->focusWidget();
    if (!focus || focus == this || !isAncestorOf(focus))
        return -1;
    const QWidget* rowWidget = focus;
    // Ends at the column's direct child, because the column is known to be an ancestor of the
    // focus.
    while (rowWidget->parentWidget() != this)
        rowWidget = rowWidget->parentWidget();
    // A near row keeps its widget anyway and needs no special treatment.
    for (int i = nearBegin; i < nearEnd; ++i)
        if (widgetAt(i) == rowWidget)
            return -1;
    // The remembered index is trusted only if it still leads to the same widget.
    if (m_focusKeptRow >= 0 && m_focusKeptRow < int(m_rows.size()) && widgetAt(m_focusKeptRow) == rowWidget)
        return m_focusKeptRow;
    // The rows were given again: the row is found by its key.
    for (auto kind = m_kinds.cbegin(); kind != m_kinds.cend(); ++kind)
        for (auto it = kind->bound.cbegin(); it != kind->bound.cend(); ++it)
            if (it.value() == rowWidget)
                return indexOf(kind.key(), it.key());
    return -1;
}

// The row's own widget comes first if it takes Tab, then its descendants in chain order. The chain
// is a ring, so the walk ends when it is back at the row.
QList<QWidget*> VLLazyColumn::focusablesOf(QWidget* rowWidget) const
{
    QList<QWidget*> found;
    if (!rowWidget)
        return found;
    if (takesTabFocus(rowWidget))
        found.append(rowWidget);
    // The window's focus chain, from the row on: its descendants in order.
    for (QWidget* w = rowWidget->nextInFocusChain(); w && w != rowWidget; w = w->nextInFocusChain())
        if (rowWidget->isAncestorOf(w) && takesTabFocus(w))
            found.append(w);
    return found;
}

QWidget* VLLazyColumn::outsideFocusable(bool next) const
{
    const QWidget* self = this;
    // Goes round the ring once, skipping the column's own widgets, and gives null when nothing
    // else in the window takes Tab.
    for (QWidget* w = next ? self->nextInFocusChain() : self->previousInFocusChain(); w && w != self;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain())
        if (!isAncestorOf(w) && w->window() == window() && takesTabFocus(w))
            return w;
    return nullptr;
}

bool VLLazyColumn::focusRowFrom(int from, bool next, Qt::FocusReason reason)
{
    // Rows without a focusable widget (headers) are passed over; a row far
    // away gets its widget as it is scrolled into view.
    for (int i = from; i >= 0 && i < int(m_rows.size()); i += next ? 1 : -1) {
        // Scrolling to the row makes place() bind its widget. If there is still none, the row
        // offers nothing to focus and is passed over.
        if (!widgetAt(i))
            ensureRowVisible(i);
        const QList<QWidget*> focusables = focusablesOf(widgetAt(i));
        if (focusables.isEmpty())
            continue;
        // A row can have a widget and still lie outside the view, so it is scrolled in before it
        // takes the focus.
        ensureRowVisible(i);
        (next ? focusables.first() : focusables.last())->setFocus(reason);
        return true;
    }
    return false;
}

// Tab pressed in a row's widget climbs through the parents to here. The window's focus chain need
// not follow the order of the rows, as widgets are reused, so the next stop is chosen by hand:
// within the row, then in the following rows, then outside the column, and last by Qt's own rule.
bool VLLazyColumn::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    const int index = rowHolding(focus);
    if (index < 0)
        return QWidget::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const QList<QWidget*> focusables = focusablesOf(widgetAt(index));
    const qsizetype at = focusables.indexOf(focus);
    // With two buttons in a row, Tab on the first gives 1 and stays in the row; on the second it
    // gives 2, past the end, and moves on. A focus that is no Tab stop itself gives -1 and also
    // leaves the row.
    const qsizetype to = at < 0 ? -1 : at + (next ? 1 : -1);
    if (to >= 0 && to < focusables.size()) {
        focusables[to]->setFocus(reason);
        ensureRowVisible(index);
        return true;
    }
    if (focusRowFrom(index + (next ? 1 : -1), next, reason))
        return true;
    if (QWidget* outside = outsideFocusable(next)) {
        outside->setFocus(reason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void VLLazyColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    const bool backwards = event->reason() == Qt::BacktabFocusReason;
    // Focus that arrives by other means, such as a direct setFocus(), stays on the column.
    if (event->reason() != Qt::TabFocusReason && !backwards)
        return;
    // Into the rows in view: the first from the top, or the last from below.
    const std::optional<std::pair<int, int>> top = topRow();
    int from = top ? top->first : 0;
    if (backwards) {
        const int bottom = viewTop() + m_scroll.viewport()->height();
        from = top ? top->first : int(m_rows.size()) - 1;
        // Moves down to the last row that begins above the view's bottom: with row tops at 0, 150,
        // 300 and 450 and a view from 0 to 400, that is the row at 300.
        while (from + 1 < int(m_rows.size()) && m_rows[from + 1].top < bottom)
            ++from;
    }
    if (focusRowFrom(from, !backwards, event->reason()))
        return;
    // No row can take the focus, so it passes on in the same direction and the column itself is
    // not a stop.
    if (QWidget* outside = outsideFocusable(!backwards))
        outside->setFocus(event->reason());
}

} // namespace velmora
