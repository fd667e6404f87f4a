/*
 * Measures and places items with two static functions that work on plain sizes, while the QLayout
 * overrides feed them the current size hints. Qt asks heightForWidth() for the height at a given
 * width and later passes the final rectangle to setGeometry(). Both paths must break rows at the
 * same items, or the reserved height would not match the rows placed.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWrappingHStack.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace velmora {

LongSessionWrappingHStack::LongSessionWrappingHStack(int spacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), m_spacing(spacing), m_rowSpacing(rowSpacing)
{
    // Neither the measuring nor the placing allows for contents margins, so they are set to zero
    // here.
    setContentsMargins(0, 0, 0, 0);
}

LongSessionWrappingHStack::~LongSessionWrappingHStack()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QSize LongSessionWrappingHStack::sizeThatFits(
    std::optional<int> width, const QList<QSize>& items, int spacing, int rowSpacing)
{
    const qint64 available = width ? *width : std::numeric_limits<qint64>::max();
    qint64 rowWidth = 0;
    int rowHeight = 0;
    int finishedHeight = 0;
    qint64 widest = 0;
    for (const QSize& item : items) {
        // rowWidth includes the gap after the last item. With width 100, spacing 10 and items 40,
        // 50 and 30 wide, the second just fits (50 + 50) and the third wraps (110 + 30). At height
        // 20 and row spacing 5 the result is 100 by 45.
        if (rowWidth > 0 && rowWidth + item.width() > available) {
            finishedHeight += rowHeight + rowSpacing;
            rowHeight = std::max(item.height(), 0);
            rowWidth = 0;
        } else {
            rowHeight = std::max(rowHeight, item.height());
        }
        rowWidth += item.width() + spacing;
        widest = std::max(widest, rowWidth - spacing);
    }
    return QSize(static_cast<int>(widest), finishedHeight + rowHeight);
}

QList<QRect> LongSessionWrappingHStack::placements(
    const QRect& bounds, const QList<QSize>& items, int spacing, int rowSpacing)
{
    QList<QRect> result;
    int x = bounds.left();
    int y = bounds.top();
    int rowHeight = 0;
    // QRect's right() is the last pixel inside; the edge lies one past it.
    const int rightEdge = bounds.left() + bounds.width();
    for (const QSize& item : items) {
        // The same wrap test as in sizeThatFits, written with positions; change both together.
        if (x > bounds.left() && x + item.width() > rightEdge) {
            x = bounds.left();
            y += rowHeight + rowSpacing;
            rowHeight = 0;
        }
        result.append(QRect(QPoint(x, y), item));
        rowHeight = std::max(rowHeight, item.height());
        x += item.width() + spacing;
    }
    return result;
}

void LongSessionWrappingHStack::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int LongSessionWrappingHStack::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* LongSessionWrappingHStack::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how callers walking the layout find
    // its end.
    return m_items.value(index);
}

QLayoutItem* LongSessionWrappingHStack::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations LongSessionWrappingHStack::expandingDirections() const
{
    return {};
}

bool LongSessionWrappingHStack::hasHeightForWidth() const
{
    return true;
}

int LongSessionWrappingHStack::heightForWidth(int width) const
{
    return sizeThatFits(width, itemSizes(), m_spacing, m_rowSpacing).height();
}

QSize LongSessionWrappingHStack::sizeHint() const
{
    return sizeThatFits(std::nullopt, itemSizes(), m_spacing, m_rowSpacing);
}

QSize LongSessionWrappingHStack::minimumSize() const
{
    // As narrow as the widest item, each item then on a row of its own.
    QSize minimum;
    for (const QSize& size : itemSizes())
        minimum = minimum.expandedTo(size);
    return minimum;
}

void LongSessionWrappingHStack::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QRect> places = placements(rect, itemSizes(), m_spacing, m_rowSpacing);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(places[i]);
}

QList<QSize> LongSessionWrappingHStack::itemSizes() const
{
    QList<QSize> sizes;
    // An empty item, such as a hidden widget, keeps a zero-sized entry so that indexes still match
    // m_items in setGeometry(); the spacing after it still counts.
    for (const QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

} // namespace velmora
