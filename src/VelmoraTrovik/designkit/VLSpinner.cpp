/*
 * Draws a turning arc over a faint full ring, moved by a timer that runs only while animation is
 * wanted and the widget is shown, so setAnimating and the show and hide handlers decide it
 * together.
 */
#include "VelmoraTrovik/designkit/VLSpinner.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QPainter>
#include <QTimer>

namespace velmora {

VLSpinner::VLSpinner(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

bool VLSpinner::isSpinning() const
{
    return m_timer->isActive();
}

void VLSpinner::setAnimating(bool animating)
{
    if (m_animating == animating)
        return;
    // A hidden widget only records the wish here; showEvent starts the timer later.
    m_animating = animating;
    if (!animating) {
        m_timer->stop();
        m_angle = 0;
        update();
    } else if (isVisible()) {
        m_timer->start();
    }
}

void VLSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_animating)
        m_timer->start();
}

void VLSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void VLSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, m_diameter / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = VLColor::vlTextMuted().resolve(this);
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(VLColor::vlPrimary().resolve(this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so the
    // negated angle turns the 100-degree arc clockwise: at 30 it starts at -480.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

} // namespace velmora
