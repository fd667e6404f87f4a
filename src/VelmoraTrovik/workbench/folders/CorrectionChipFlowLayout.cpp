/*
 * Arranges items in rows from left to right and wraps when the next one does not fit. Size
 * questions go through sizeThatFits and the real positions through placements. Both apply the same
 * wrapping rule to the same itemSizes and must change together, or the height the layout reports
 * will not hold the rows it places.
 */
#include "VelmoraTrovik/workbench/folders/CorrectionChipFlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace velmora {

CorrectionChipFlowLayout::CorrectionChipFlowLayout(int spacing, QWidget* parent)
    : QLayout(parent), m_spacing(spacing)
{
    // Neither the sizes nor the placements take margins into account, so they are kept at zero.
    setContentsMargins(0, 0, 0, 0);
}

CorrectionChipFlowLayout::~CorrectionChipFlowLayout()
{
    // The layout owns its items, and takeAt gives null once the list is empty, which ends the
    // loop. Deleting a widget's item leaves the widget itself alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// With width 100, spacing 6 and items 40, 50 and 30 wide and 20 high, the first two take 40 + 6 +
// 50 = 96, the third would reach 132 and wraps, and the result is 96 by 46.
QSize CorrectionChipFlowLayout::sizeThatFits(std::optional<int> width, const QList<QSize>& items, int spacing)
{
    // 64 bits keep the running row width from overflowing when there is no limit.
    const qint64 available = width ? *width : std::numeric_limits<qint64>::max();
    qint64 rowWidth = 0;
    int rowHeight = 0;
    int finishedHeight = 0;
    qint64 widest = 0;
    for (const QSize& item : items) {
        if (rowWidth > 0 && rowWidth + item.width() > available) {
            finishedHeight += rowHeight + spacing;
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

QList<QRect> CorrectionChipFlowLayout::placements(const QRect& bounds, const QList<QSize>& items, int spacing)
{
    QList<QRect> result;
    int x = bounds.left();
    int y = bounds.top();
    int rowHeight = 0;
    // QRect's right() is the last pixel inside; the edge lies one past it.
    const int rightEdge = bounds.left() + bounds.width();
    for (const QSize& item : items) {
        if (x > bounds.left() && x + item.width() > rightEdge) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        result.append(QRect(QPoint(x, y), item));
        rowHeight = std::max(rowHeight, item.height());
        x += item.width() + spacing;
    }
    return result;
}

void CorrectionChipFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int CorrectionChipFlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* CorrectionChipFlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which is how Qt's walk over a layout finds its end.
    return m_items.value(index);
}

QLayoutItem* CorrectionChipFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations CorrectionChipFlowLayout::expandingDirections() const
{
    return {};
}

bool CorrectionChipFlowLayout::hasHeightForWidth() const
{
    return true;
}

int CorrectionChipFlowLayout::heightForWidth(int width) const
{
    return sizeThatFits(width, itemSizes(), m_spacing).height();
}

QSize CorrectionChipFlowLayout::sizeHint() const
{
    return sizeThatFits(std::nullopt, itemSizes(), m_spacing);
}

QSize CorrectionChipFlowLayout::minimumSize() const
{
    // As narrow as the widest item, each item then on a row of its own.
    QSize minimum;
    for (const QSize& size : itemSizes())
        minimum = minimum.expandedTo(size);
    return minimum;
}

void CorrectionChipFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QRect> places = placements(rect, itemSizes(), m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(places[i]);
}

// Keeps one entry per item, an empty one counting as zero by zero, since setGeometry pairs sizes
// and items by index.
QList<QSize> CorrectionChipFlowLayout::itemSizes() const
{
    QList<QSize> sizes;
    for (const QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

} // namespace velmora
