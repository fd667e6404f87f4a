/*
 * Turns interaction flags into plain look values and paints cards, panels and the page background
 * from them. The look functions touch no painter, so a widget can compute a look, compare it with
 * the last one and hand it to the matching paint function. Colours are resolved against the
 * appearance only while painting, so the same look serves light and dark.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velmora::LongSessionWorkbenchStyles {

HistoryCardLook historyCardLook(bool isSelected, bool isHovered, bool isEnabled, bool increasedContrast)
{
    const bool hover = isHovered && isEnabled;
    HistoryCardLook look;
    look.shadowOpacity = hover ? 0.045 : 0.024;
    look.shadowRadius = hover ? 4 : 2;
    // Selection wins over hover: a card that is both gets the 0.055 tint, not 0.02.
    if (isSelected)
        look.tint = Ink { &VLColor::vlPrimary(), 0.055 };
    else if (hover)
        look.tint = Ink { &VLColor::vlPrimary(), 0.02 };
    look.borderWidth = isSelected ? 1.25 : 0.5;
    // A hovered, unselected card gets a border opacity of 0.3, or 0.65 under increased contrast; a
    // selected one has 0.65 either way.
    if (hover || isSelected)
        look.border = Ink { &VLColor::vlPrimary(), isSelected || increasedContrast ? 0.65 : 0.3 };
    else
        look.border = Ink { &VLColor::vlNotebookEdge(), increasedContrast ? 0.95 : 0.78 };
    return look;
}

void paintHistoryCard(QPainter& painter, const QRectF& rect, qreal cornerRadius, const HistoryCardLook& look,
    VLAppearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    // A soft shadow one point down.
    QPainterPath shadow;
    // With a radius of 4 the shadow reaches 2 beyond each side and 3 below the card (1 from the
    // shift, 2 from the growth). It is filled first so that the page covers the part under the
    // card.
    shadow.addRoundedRect(rect.translated(0, 1).adjusted(
                              -look.shadowRadius / 2, 0, look.shadowRadius / 2, look.shadowRadius / 2),
        cornerRadius, cornerRadius);
    painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(look.shadowOpacity)));
    painter.fillPath(shape, VLColor::vlNotebookPageRaised().resolve(appearance));
    if (look.tint)
        painter.fillPath(shape, look.tint->color->resolve(appearance, look.tint->opacity));
    // A stroke is centred on its path, so moving the path in by half the width keeps the border
    // inside rect: 0.625 for a width of 1.25.
    const qreal inset = look.borderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
    // Needs a look whose border colour is set, as both branches of historyCardLook do; a default
    // HistoryCardLook holds a null pointer here.
    painter.setPen(QPen(look.border.color->resolve(appearance, look.border.opacity), look.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

RailButtonLook railButtonLook(bool pressed, bool hovering, bool reduceMotion)
{
    RailButtonLook look;
    // Pressed is tested before hovering, so a button pressed under the pointer shrinks to 0.96.
    // The hover fill below ignores the press and stays.
    if (!reduceMotion)
        look.scale = pressed ? 0.96 : (hovering ? 1.02 : 1);
    look.opacity = pressed ? 0.78 : 1;
    look.hoverFillOpacity = hovering ? 0.07 : 0;
    return look;
}

qreal fullAreaButtonOpacity(bool pressed)
{
    return pressed ? 0.72 : 1;
}

CreationButtonLook creationButtonLook(bool pressed, bool reduceMotion)
{
    return { pressed && !reduceMotion ? 0.985 : 1, pressed ? 0.84 : 1 };
}

qreal insightActionOpacity(bool pressed)
{
    return pressed ? 0.74 : 1;
}

bool notebookBackgroundHasSheen(bool isHome, VLAppearance appearance)
{
    return !isHome && appearance != VLAppearance::dark;
}

void paintNotebookBackground(QPainter& painter, const QRectF& rect, bool isHome, VLAppearance appearance)
{
    painter.fillRect(rect, VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
    if (!notebookBackgroundHasSheen(isHome, appearance))
        return;
    QLinearGradient sheen(rect.topLeft(), rect.bottomRight());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.18f));
    // The middle stop adds nothing, so the canvas colour shows unchanged between the light corner
    // and the dark one.
    sheen.setColorAt(0.5, Qt::transparent);
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.03f));
    painter.fillRect(rect, sheen);
}

ContentPanelLook contentPanelLook(bool flat)
{
    if (!flat)
        return {};
    // Zero opacities make paintContentPanel skip the shadow and the border altogether, so the
    // radius, offset and width left at their defaults have no effect.
    ContentPanelLook look;
    look.cornerRadius = 0;
    look.shadowOpacity = 0;
    look.borderOpacity = 0;
    return look;
}

void paintContentPanel(
    QPainter& painter, const QRectF& rect, const ContentPanelLook& look, VLAppearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.shadowOpacity > 0) {
        // The shadow as a few widening rings below the panel, fading out.
        constexpr int kRings = 4;
        // The rings overlap, so their opacities add up towards the panel. With a radius of 7 they
        // spread 3.5, 2.625, 1.75 and 0.875, each at a quarter of the opacity: the outermost rim
        // has one layer, the area next to the panel all four.
        for (int ring = kRings; ring >= 1; --ring) {
            const qreal spread = look.shadowRadius * ring / kRings / 2;
            QPainterPath shadow;
            shadow.addRoundedRect(
                rect.translated(0, look.shadowOffsetY).adjusted(-spread, -spread, spread, spread),
                look.cornerRadius + spread, look.cornerRadius + spread);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(look.shadowOpacity / kRings)));
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, look.cornerRadius, look.cornerRadius);
    painter.fillPath(shape, VLColor::vlLongSessionPanelSurface().resolve(appearance));
    if (look.borderOpacity > 0) {
        const qreal inset = look.borderWidth / 2;
        QPainterPath border;
        border.addRoundedRect(
            rect.adjusted(inset, inset, -inset, -inset), look.cornerRadius, look.cornerRadius);
        painter.setPen(QPen(VLColor::vlBorder().resolve(appearance, look.borderOpacity), look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    painter.restore();
}

} // namespace velmora::LongSessionWorkbenchStyles
