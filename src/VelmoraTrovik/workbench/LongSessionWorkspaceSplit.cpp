/*
 * Turns a total width and a left share into two pane widths, and works out the shares that a
 * default, a click or a drag leaves behind. paneWidths clamps its input, so a share may be kept
 * even when it no longer fits the width. A Shares pair holds the share in use beside the one to
 * return to. A drag runs begin, move, end, and end hands over to toggled when no drag started.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include <algorithm>
#include <cmath>

namespace velmora::LongSessionWorkspaceSplit {

qreal smallestShare(qreal total)
{
    return kRail / std::max(total, kMinimumTotal);
}

// 286 is 36 + 10 + 240, so at the minimum total both bounds meet at 36 / 286 and the range cannot
// invert. At 800 the limit is 550 / 800 = 0.6875; at 1000 it is 0.72.
qreal largestShare(qreal total)
{
    const qreal t = std::max(total, kMinimumTotal);
    return std::max(smallestShare(total), std::min(kLargestShare, (t - kDivider - kMinimumRaw) / t));
}

PaneWidths paneWidths(qreal total, qreal leftFraction)
{
    const qreal share = std::min(std::max(leftFraction, smallestShare(total)), largestShare(total));
    const qreal primary = std::round(total * share);
    return { primary, std::max(total - primary - kDivider, qreal(0)) };
}

bool isCollapsed(qreal total, qreal leftFraction)
{
    return paneWidths(total, leftFraction).primary <= kCollapsedWidth;
}

qreal collapsedShare(qreal total)
{
    return kRail / std::max(total, kMinimumTotal);
}

QString accessibleValue(qreal leftFraction)
{
    return QString::number(static_cast<long long>(std::trunc((1 - leftFraction) * 100)));
}

Shares shares(LongSessionSplitDefault value, qreal total)
{
    switch (value) {
    case LongSessionSplitDefault::half:
        return { kDefaultShare, kDefaultShare };
    case LongSessionSplitDefault::expanded:
        return { kLargestShare, kLargestShare };
    case LongSessionSplitDefault::collapsed:
        return { collapsedShare(total), kDefaultShare };
    }
    return {};
}

LongSessionSplitDefault storedDefault(const QString& raw)
{
    return longSessionSplitDefaultFromString(raw).value_or(LongSessionSplitDefault::half);
}

QString displayName(LongSessionSplitDefault value, AppLanguage language)
{
    switch (value) {
    case LongSessionSplitDefault::half:
        return LongSessionFrameTexts::splitHalf(language);
    case LongSessionSplitDefault::expanded:
        return LongSessionFrameTexts::splitExpanded(language);
    case LongSessionSplitDefault::collapsed:
        return LongSessionFrameTexts::splitCollapsed(language);
    }
    return {};
}

Shares toggled(qreal total, Shares current)
{
    if (isCollapsed(total, current.left)) {
        // A remembered share that is itself collapsed at this width would reopen nothing, so 0.54
        // is used. At 1000, {0.036, 0.6} gives {0.6, 0.6}.
        const qreal left = isCollapsed(total, current.restored) ? kDefaultShare : current.restored;
        return { left, current.restored };
    }
    return { collapsedShare(total), current.left };
}

void DividerDrag::begin(qreal pressX)
{
    m_pressX = pressX;
    m_dragging = false;
    m_left.reset();
}

std::optional<qreal> DividerDrag::move(qreal pointerX, qreal total)
{
    if (total <= 0)
        return std::nullopt;
    // The threshold counts only until the drag starts, so a pointer that comes back near the press
    // still moves the divider.
    if (!m_dragging && std::abs(pointerX - m_pressX) < kDragThreshold)
        return std::nullopt;
    m_dragging = true;
    m_left = std::min(std::max(pointerX / total, smallestShare(total)), largestShare(total));
    return m_left;
}

Shares DividerDrag::end(qreal total, Shares current)
{
    const bool dragged = m_dragging;
    m_dragging = false;
    if (!dragged)
        return toggled(total, current);
    const qreal left = m_left.value_or(current.left);
    // At 1000 a release at 0.05 is 50 wide: it snaps to 0.036 and keeps the older share to
    // restore.
    if (isCollapsed(total, left))
        return { collapsedShare(total), current.restored };
    return { left, left };
}

} // namespace velmora::LongSessionWorkspaceSplit
