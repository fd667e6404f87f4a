/*
 * Paints a scroll bar as a bare rounded knob and decides when that knob shows. Value and range
 * changes, and the pointer leaving, start a one-second timer whose timeout only asks for a
 * repaint; that paint finds the timer inactive and leaves the knob out. The hover flag and the
 * timer matter only under a transient style, as isKnobShown() otherwise answers true at once.
 */
#include "VelmoraTrovik/designkit/VLNotebookScroller.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>

namespace velmora {

VLNotebookScroller::VLNotebookScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    // The paint covers the knob alone, so Qt has to fill in what lies behind the rest of the bar.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_flashTimer = new QTimer(this);
    m_flashTimer->setSingleShot(true);
    m_flashTimer->setInterval(1000);
    connect(m_flashTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

bool VLNotebookScroller::isTransient() const
{
    return style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0;
}

bool VLNotebookScroller::isKnobShown() const
{
    return !isTransient() || m_hovered || m_flashTimer->isActive();
}

void VLNotebookScroller::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    if (change == SliderValueChange || change == SliderRangeChange) {
        // Starting a running timer restarts it, so the knob stays through a long scroll and goes a
        // second after the last change.
        m_flashTimer->start();
        update();
    }
}

void VLNotebookScroller::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    m_hovered = true;
    update();
}

void VLNotebookScroller::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    m_hovered = false;
    m_flashTimer->start();
    update();
}

VLNotebookScroller::~VLNotebookScroller() = default;

qreal VLNotebookScroller::knobOpacity() const
{
    return VLAppKitTheme::accessibility(this).increaseContrast ? 1.0 : kKnobOpacity;
}

void VLNotebookScroller::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRectF knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isEmpty() || minimum() == maximum() || !isKnobShown())
        return;
    // The knob alone, no track: a rounded bar in the label ink, inset from
    // the edges like an overlay scroller's.
    knob = knob.adjusted(2, 2, -2, -2);
    // The insets take 4 from each dimension, so a knob 4 wide or less has nothing left to draw.
    if (knob.width() <= 0 || knob.height() <= 0)
        return;
    // Half the shorter side gives fully round ends: a slider 8 wide is 4 after the insets, so the
    // radius is 2.
    const qreal radius = std::min(knob.width(), knob.height()) / 2;
    const QColor ink = VLSystemInk::label().resolve(VLAppKitTheme::effectiveAppearance(this), 0.5);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A single shape, so plain opacity composites it as one unit.
    painter.setOpacity(knobOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(knob, radius, radius);
}

} // namespace velmora
