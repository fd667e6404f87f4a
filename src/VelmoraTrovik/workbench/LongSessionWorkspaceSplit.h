#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionSplitDefault.h"

#include <QString>

#include <optional>

namespace velmora {

// The arithmetic of the open record's two columns: the insight pane on the
// left, a 10-point divider, the transcript on the right. Pure; any thread.
namespace LongSessionWorkspaceSplit {

inline constexpr qreal kMinimumTotal = 286;
inline constexpr qreal kDivider = 10;
inline constexpr qreal kMinimumRaw = 240;
inline constexpr qreal kRail = 36;
inline constexpr qreal kLargestShare = 0.72;
// A left pane this narrow or narrower shows as the rail.
inline constexpr qreal kCollapsedWidth = 64;
inline constexpr qreal kDefaultShare = 0.54;

struct PaneWidths {
    qreal primary = 0;
    qreal raw = 0;
    bool operator==(const PaneWidths&) const = default;
};

// The smallest and largest left share for a total width.
qreal smallestShare(qreal total);
qreal largestShare(qreal total);
PaneWidths paneWidths(qreal total, qreal leftFraction);
bool isCollapsed(qreal total, qreal leftFraction);
// The share that shows the rail.
qreal collapsedShare(qreal total);
// The right column's share in whole per cent, as the divider tells it.
QString accessibleValue(qreal leftFraction);

// The two shares a default gives; `total` is the last measured width.
struct Shares {
    qreal left = kDefaultShare;
    qreal restored = kDefaultShare;
    bool operator==(const Shares&) const = default;
};
Shares shares(LongSessionSplitDefault value, qreal total);
// The stored default; an unknown text counts as half.
LongSessionSplitDefault storedDefault(const QString& raw);
QString displayName(LongSessionSplitDefault value, AppLanguage language);

// What the divider's click, the rail and the accessibility action do:
// collapse to the rail, remembering the share, or restore it.
Shares toggled(qreal total, Shares current);

// The divider's drag: a press that moves less than 5 points is a click.
class DividerDrag {
public:
    static constexpr qreal kDragThreshold = 5;

    void begin(qreal pressX);
    // The new left share while dragging; none until the drag started.
    std::optional<qreal> move(qreal pointerX, qreal total);
    // The shares after release: a click toggles, a drag ending in the
    // collapsed band snaps to the rail, any other drag becomes the share to
    // restore.
    Shares end(qreal total, Shares current);
    bool isDragging() const { return m_dragging; }

private:
    qreal m_pressX = 0;
    bool m_dragging = false;
    std::optional<qreal> m_left;
};

} // namespace LongSessionWorkspaceSplit

} // namespace velmora
