/*
 * Keeps several alternative widgets in one place and shows the one chosen for the current width.
 * The choice is a single search over the items' preferred widths, shared by the height calculation
 * and by the placement, so the height reported for a width belongs to the arrangement that will be
 * shown there. The order of the items is their order of preference.
 */
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"

#include <QWidget>

namespace velmora {

namespace {

// Hidden arrangements count with their own hints: a layout item reports a
// hidden widget as empty.
QSize hintOf(QLayoutItem* item)
{
    return item->widget() ? item->widget()->sizeHint() : item->sizeHint();
}

int heightAt(QLayoutItem* item, int width)
{
    if (QWidget* widget = item->widget()) {
        // A negative height means the widget has no answer for this width, and its size hint is
        // used instead.
        const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
        return h >= 0 ? h : widget->sizeHint().height();
    }
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

VLFirstFittingLayout::VLFirstFittingLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

VLFirstFittingLayout::~VLFirstFittingLayout()
{
    // A layout owns its items but not their widgets, which stay with their parent widget. takeAt
    // returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void VLFirstFittingLayout::addArrangement(QWidget* arrangement)
{
    // QLayout::addWidget gives the widget its parent and calls addItem with a new item wrapping
    // it.
    addWidget(arrangement);
}

void VLFirstFittingLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* VLFirstFittingLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* VLFirstFittingLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// With preferred widths of 300, 200 and 120, a width of 250 gives index 1 and a width of 100 gives
// the last index, 2. An empty layout gives -1, which callers must not use as an index.
int VLFirstFittingLayout::chosenIndex(int width) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (hintOf(m_items[i]).width() <= width)
            return i;
    }
    return m_items.size() - 1;
}

QSize VLFirstFittingLayout::sizeHint() const
{
    return m_items.isEmpty() ? QSize() : hintOf(m_items.first());
}

QSize VLFirstFittingLayout::minimumSize() const
{
    if (m_items.isEmpty())
        return {};
    QLayoutItem* last = m_items.last();
    const QSize size = last->widget() ? last->widget()->minimumSizeHint() : last->minimumSize();
    // The last arrangement sets the minimum width, so the parent can shrink far enough to reach
    // it. The height is left at 0 because it depends on the width.
    return { size.width(), 0 };
}

int VLFirstFittingLayout::heightForWidth(int width) const
{
    const int index = chosenIndex(width);
    if (index < 0)
        return 0;
    return heightAt(m_items[index], width);
}

void VLFirstFittingLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    m_shown = chosenIndex(rect.width());
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget* widget = m_items[i]->widget();
        if (!widget)
            continue;
        // With an empty list m_shown is -1 and the loop does not run.
        if (i == m_shown) {
            widget->setGeometry(rect);
            widget->show();
        } else {
            widget->hide();
        }
    }
}

} // namespace velmora
