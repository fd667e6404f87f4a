#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

namespace velmora {

class VLColor;

// The looks of the workbench's small shared surfaces and buttons, as values
// the widgets paint. Pure, except the painters (main thread).
namespace LongSessionWorkbenchStyles {

// A kit colour at an opacity.
struct Ink {
    const VLColor* color = nullptr;
    qreal opacity = 0;
    bool operator==(const Ink&) const = default;
};

// A history card: raised page, a tint while selected or hovered, a border.
struct HistoryCardLook {
    qreal shadowOpacity = 0.024;
    qreal shadowRadius = 2;
    std::optional<Ink> tint;
    qreal borderWidth = 0.5;
    Ink border;
    bool operator==(const HistoryCardLook&) const = default;
};
// Hover counts only on an enabled card.
HistoryCardLook historyCardLook(bool isSelected, bool isHovered, bool isEnabled, bool increasedContrast);
void paintHistoryCard(QPainter& painter, const QRectF& rect, qreal cornerRadius, const HistoryCardLook& look,
    VLAppearance appearance);

// A button of the home folder rail: it grows a little on hover and shrinks
// when pressed, but under reduce motion it only dims.
struct RailButtonLook {
    qreal scale = 1;
    qreal opacity = 1;
    qreal hoverFillOpacity = 0;
    bool operator==(const RailButtonLook&) const = default;
};
RailButtonLook railButtonLook(bool pressed, bool hovering, bool reduceMotion);

// Plain full-area buttons and the home creation cards.
qreal fullAreaButtonOpacity(bool pressed);
struct CreationButtonLook {
    qreal scale = 1;
    qreal opacity = 1;
    bool operator==(const CreationButtonLook&) const = default;
};
CreationButtonLook creationButtonLook(bool pressed, bool reduceMotion);
qreal insightActionOpacity(bool pressed);

} // namespace LongSessionWorkbenchStyles

} // namespace velmora
