/*
 * Paints an arc whose rotation is computed afresh from the clock's time, while a ticker requests
 * about 30 repaints a second. No angle is stored between frames, so late or dropped frames cause
 * no drift.
 */
#include "VelmoraTrovik/panel/ShortPanelProcessingOrbit.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QPainter>

#include <cmath>

namespace velmora {

ShortPanelProcessingOrbit::ShortPanelProcessingOrbit(
    VLSystemAppearance& systemAppearance, Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_systemAppearance(systemAppearance)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ticker
        = new ShortPanelFrameTicker(this, clock, systemAppearance, std::chrono::microseconds(1'000'000 / 30));
}

double ShortPanelProcessingOrbit::angleDegrees(double t, bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    // fmod keeps the sign of t, so a negative phase is moved up one period: t = −0.205 becomes
    // 0.615, which is 270 degrees.
    const double phase = std::fmod(t, kPeriod);
    return 360.0 * (phase < 0 ? phase + kPeriod : phase) / kPeriod;
}

void ShortPanelProcessingOrbit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken in floating point because QRect::center() would round a 20-point side to 9 instead of
    // 10.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    // Positive rotation turns clockwise on screen, y pointing down.
    painter.rotate(
        angleDegrees(shortPanelAnimationTime(m_clock), m_systemAppearance.accessibility().reduceMotion));
    QPen pen(ShortPanelPalette::of(this).ink(), kLineWidth);
    // Flat ends stop at the trim angles; other caps would lengthen the arc by half the pen width
    // at both ends.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(-kDiameter / 2, -kDiameter / 2, kDiameter, kDiameter);
    // Qt counts arc angles counter-clockwise in sixteenths of a degree.
    const int start = -int(std::lround(kTrimFrom * 360 * 16));
    // Negative values run clockwise: the start is −346 and the span −3802, about 237.6 degrees.
    const int span = -int(std::lround((kTrimTo - kTrimFrom) * 360 * 16));
    painter.drawArc(circle, start, span);
}

} // namespace velmora
