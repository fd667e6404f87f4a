/*
 * Draws two caller-formatted strings with a dot between them and sizes itself to fit them exactly.
 * setMetrics stores the strings, then asks for a new layout and a repaint. sizeHint adds up the
 * same font advances and gaps that paintEvent steps through from left to right, so a change to the
 * spacing or fonts in one must be made in the other, or the last string is clipped.
 */
#include "VelmoraTrovik/longsession/views/LongSessionRecordingMetricsView.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qreal kSpacing = 6;
QString separator()
{
    return QStringLiteral("·");
}

} // namespace

LongSessionRecordingMetricsView::LongSessionRecordingMetricsView(AppLanguage language, QWidget* parent)
    : QWidget(parent), m_language(language)
{
    // Layouts hold the widget at sizeHint, so a longer text widens it and is not squeezed.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void LongSessionRecordingMetricsView::setMetrics(const QString& elapsed, const QString& characters)
{
    // Equal values return early, so a repeated update costs no layout and no repaint.
    if (elapsed == m_elapsed && characters == m_characters)
        return;
    m_elapsed = elapsed;
    m_characters = characters;
    // The dot between them is not read.
    setAccessibleName(QStringList({ elapsed, characters }).join(QStringLiteral(", ")));
    // The fixed size comes from the text, so the layout has to ask for the hint again.
    updateGeometry();
    update();
}

// The interface fonts draw their digits at one width, so the time does not
// jitter as it counts.
QFont LongSessionRecordingMetricsView::elapsedFont() const
{
    return VLFont::system(13, VLFontWeight::medium, m_language);
}

QFont LongSessionRecordingMetricsView::detailFont() const
{
    return VLFont::system(12, VLFontWeight::medium, m_language);
}

QSize LongSessionRecordingMetricsView::sizeHint() const
{
    const QFontMetricsF elapsed(elapsedFont());
    const QFontMetricsF detail(detailFont());
    // With advances of 40, 4 and 60 the width is 40 + 6 + 4 + 6 + 60 = 116.
    const qreal width = elapsed.horizontalAdvance(m_elapsed) + kSpacing
        + detail.horizontalAdvance(separator()) + kSpacing + detail.horizontalAdvance(m_characters);
    const qreal height = std::max(elapsed.height(), detail.height());
    // Rounded up, as cutting the fraction would leave the last glyph short of room.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void LongSessionRecordingMetricsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void LongSessionRecordingMetricsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont elapsedFace = elapsedFont();
    const QFont detailFace = detailFont();
    const QFontMetricsF elapsed(elapsedFace);
    const QFontMetricsF detail(detailFace);
    // Centred on one line.
    const qreal middle = height() / 2.0;
    qreal x = 0;
    painter.setFont(elapsedFace);
    painter.setPen(VLColor::vlTextPrimary().resolve(this));
    // drawText takes a baseline. With ascent 12, descent 4 and height 16 it falls at 8 + (12 - 4)
    // / 2 = 12.
    painter.drawText(QPointF(x, middle + (elapsed.ascent() - elapsed.descent()) / 2), m_elapsed);
    x += elapsed.horizontalAdvance(m_elapsed) + kSpacing;
    painter.setFont(detailFace);
    painter.setPen(VLColor::vlTextSecondary().resolve(this));
    const qreal baseline = middle + (detail.ascent() - detail.descent()) / 2;
    painter.drawText(QPointF(x, baseline), separator());
    x += detail.horizontalAdvance(separator()) + kSpacing;
    painter.drawText(QPointF(x, baseline), m_characters);
}

} // namespace velmora
