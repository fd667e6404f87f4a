/*
 * Computes how wide the graph beside the reading pane is, and turns mouse input on the divider
 * into callbacks. The divider never moves itself: it reports the distance from the press point,
 * and draggedRatio turns a starting width plus such a distance into a share of the page. The hover
 * cursor is an application-wide override, so every path that ends hovering goes through
 * setHovering.
 */
#include "VelmoraTrovik/museum/page/MuseumReadingSplit.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace MuseumReadingSplit {

int graphWidth(double pageWidth, bool hasTopic, bool collapsesGraph, std::optional<double> customRatio)
{
    // Checked before collapsing: without a topic the graph fills the page even when collapsesGraph
    // is set.
    if (!hasTopic)
        return int(std::lround(pageWidth));
    if (collapsesGraph || pageWidth < 740)
        return 0;
    const double ratio = customRatio.value_or(pageWidth < 1020 ? 0.36 : 0.42);
    // Example without a custom ratio: a page of 800 gives 288, raised to the floor of 300; a page
    // of 1200 gives 504.
    const double floor = pageWidth < 960 ? 300 : 360;
    // std::round takes halves away from zero.
    const double wanted = std::max(floor, std::round(pageWidth * ratio));
    // Leaves 480 for the rest of the page where possible. At 740 that would be 260, so the floor
    // of 300 wins.
    const double cap = std::min(1080.0, std::max(floor, pageWidth - 480));
    return int(std::min(wanted, cap));
}

double draggedRatio(double baseWidth, double translation, double pageWidth)
{
    const double width = baseWidth + translation;
    // Avoids dividing by a width of zero or nearly zero; the clamp still bounds the result.
    const double share = pageWidth >= 1 ? width / pageWidth : width;
    return std::clamp(share, kMinimumRatio, kMaximumRatio);
}

} // namespace MuseumReadingSplit

MuseumReadingSplitDivider::MuseumReadingSplitDivider(Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("museum.reading-divider"));
    setFixedWidth(MuseumReadingSplit::kDividerWidth);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

MuseumReadingSplitDivider::~MuseumReadingSplitDivider()
{
    // Destroyed while hovered, the divider would otherwise leave its cursor on the whole
    // application.
    setHovering(false);
}

void MuseumReadingSplitDivider::setAppearance(VLAppearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    update();
}

void MuseumReadingSplitDivider::setHovering(bool hovering)
{
    // A repeated report changes nothing, so every push has its one pop.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    if (hovering)
        QGuiApplication::setOverrideCursor(Qt::SizeHorCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void MuseumReadingSplitDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal x = width() / 2.0;
    painter.fillRect(QRectF(x - 0.5, 0, 1, height()), VLColor::vlNotebookEdge().resolve(m_appearance));
}

void MuseumReadingSplitDivider::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void MuseumReadingSplitDivider::leaveEvent(QEvent* event)
{
    // While dragging the pointer may leave the strip; the cursor stays.
    if (!m_pressed)
        setHovering(false);
    QWidget::leaveEvent(event);
}

void MuseumReadingSplitDivider::hideEvent(QHideEvent* event)
{
    setHovering(false);
    QWidget::hideEvent(event);
}

void MuseumReadingSplitDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    // Global coordinates keep the distance right even if the strip itself moves during the drag.
    m_pressGlobal = event->globalPosition();
    event->accept();
}

void MuseumReadingSplitDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    const QPointF moved = event->globalPosition() - m_pressGlobal;
    // Movement under 2 in any direction still counts as a click: (1, 1) is about 1.4 and is
    // ignored. Once started, a drag continues even back at the press point.
    if (!m_dragging && std::hypot(moved.x(), moved.y()) < 2)
        return;
    m_dragging = true;
    if (m_callbacks.onDragChanged)
        m_callbacks.onDragChanged(moved.x());
    event->accept();
}

void MuseumReadingSplitDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    const bool dragged = m_dragging;
    m_dragging = false;
    // The leave event was ignored while pressed, so a release outside the strip has to restore the
    // cursor here.
    if (!rect().contains(event->position().toPoint()))
        setHovering(false);
    if (dragged && m_callbacks.onDragEnded)
        m_callbacks.onDragEnded();
    event->accept();
}

void MuseumReadingSplitDivider::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // Qt delivers the second press as this event, so the release that follows finds nothing
    // pressed and ends no drag.
    m_pressed = false;
    m_dragging = false;
    if (m_callbacks.onDoubleClick)
        m_callbacks.onDoubleClick();
    event->accept();
}

} // namespace velmora
