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

// The page behind the workbench: the notebook canvas and, on the open
// record in the light appearance, a faint diagonal sheen.
bool notebookBackgroundHasSheen(bool isHome, VLAppearance appearance);
void paintNotebookBackground(QPainter& painter, const QRectF& rect, bool isHome, VLAppearance appearance);

// The rounded surface of a content panel; a flat one has square corners,
// no shadow and no border.
struct ContentPanelLook {
    qreal cornerRadius = 14;
    qreal shadowOpacity = 0.035;
    qreal shadowRadius = 7;
    qreal shadowOffsetY = 2;
    qreal borderWidth = 0.5;
    qreal borderOpacity = 0.72;
    bool operator==(const ContentPanelLook&) const = default;
};
ContentPanelLook contentPanelLook(bool flat);
void paintContentPanel(
    QPainter& painter, const QRectF& rect, const ContentPanelLook& look, VLAppearance appearance);

} // namespace LongSessionWorkbenchStyles

} // namespace velmora
