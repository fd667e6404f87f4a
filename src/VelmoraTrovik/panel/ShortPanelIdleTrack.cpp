/*
 * Draws one centred row of small squares without any timer, so a repaint depends on just the
 * widget's rectangle, its palette and the expand flag. Painting turns the width into a count, the
 * count into rectangles, and fills them with one brush.
 */
#include "VelmoraTrovik/panel/ShortPanelIdleTrack.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

ShortPanelIdleTrack::ShortPanelIdleTrack(bool expands, QWidget* parent) : QWidget(parent), m_expands(expands)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

int ShortPanelIdleTrack::expandedMarkCount(qreal width)
{
    // n marks need 6n − 4 points.
    const qreal fitting = std::floor((width + kMarkSpacing) / (kMarkSide + kMarkSpacing));
    // A width of 30 gives floor(34 / 6) = 5 marks, which take 26 points; 32 gives 6. The cap keeps
    // a huge width within int for the cast, and a NaN or infinite width gives one mark.
    return std::max(1, std::isfinite(fitting) ? int(std::min<qreal>(fitting, 1 << 20)) : 1);
}

int ShortPanelIdleTrack::markCount(qreal width) const
{
    return m_expands ? expandedMarkCount(width) : kFixedMarkCount;
}

QList<QRectF> ShortPanelIdleTrack::marks(const QRectF& area, int count)
{
    QList<QRectF> rects;
    if (count <= 0)
        return rects;
    rects.reserve(count);
    const qreal rowWidth = count * kMarkSide + (count - 1) * kMarkSpacing;
    const qreal left = area.center().x() - rowWidth / 2;
    const qreal top = area.center().y() - kMarkSide / 2;
    for (int i = 0; i < count; ++i)
        rects.append(QRectF(left + i * (kMarkSide + kMarkSpacing), top, kMarkSide, kMarkSide));
    return rects;
}

QColor ShortPanelIdleTrack::markColor(const ShortPanelPalette& palette, bool subdued)
{
    if (!subdued)
        return palette.ink();
    // Increased contrast changes this base ink, but the alpha still applies.
    QColor color = palette.inkSecondary();
    color.setAlphaF(0.28f);
    return color;
}

QSize ShortPanelIdleTrack::sizeHint() const
{
    const int count = kFixedMarkCount;
    // 18 marks and 17 gaps make 36 + 68 = 104 points, the hint for an expanding track too.
    return QSize(int(count * kMarkSide + (count - 1) * kMarkSpacing), 20);
}

void ShortPanelIdleTrack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(markColor(ShortPanelPalette::of(this), m_expands));
    const QRectF area(rect());
    const auto rects = marks(area, markCount(area.width()));
    for (const QRectF& mark : rects)
        painter.drawRect(mark);
}

} // namespace velmora
