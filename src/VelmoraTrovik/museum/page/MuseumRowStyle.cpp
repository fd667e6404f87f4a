#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

MuseumRowButton::MuseumRowButton(const MuseumViewContext& context, QWidget* parent)
    : QAbstractButton(parent)
    , m_context(context)
    , m_content(new QHBoxLayout(this))
{
    m_content->setContentsMargins(8, 8, 8, 8);
    m_content->setSpacing(8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

MuseumRowButton::~MuseumRowButton() = default;

void MuseumRowButton::setContext(const MuseumViewContext& context)
{
    m_context = context;
    update();
}

qreal MuseumRowButton::currentFillOpacity() const
{
    return MuseumRowStyle::fillOpacity(isDown(), m_hovered);
}

qreal MuseumRowButton::currentRowOpacity() const
{
    return MuseumRowStyle::rowOpacity(isEnabled());
}

QSize MuseumRowButton::sizeHint() const
{
    return m_content->sizeHint();
}

QSize MuseumRowButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

bool MuseumRowButton::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

int MuseumRowButton::heightForWidth(int width) const
{
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : sizeHint().height();
}

void MuseumRowButton::paintEvent(QPaintEvent*)
{
    const qreal fill = currentFillOpacity();
    if (fill <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), MuseumRowStyle::kCornerRadius, MuseumRowStyle::kCornerRadius);
    painter.fillPath(shape, MuseumViewKit::primary(m_context, fill));
}

void MuseumRowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void MuseumRowButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void MuseumRowButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyEnabledLook();
}

void MuseumRowButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    // The label's pieces never take the row's clicks or hover.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MuseumRowButton::applyEnabledLook()
{
    // Children draw themselves, so the fade is an effect over the whole row.
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(MuseumRowStyle::rowOpacity(false));
    setGraphicsEffect(effect);
}

MuseumColorDot::MuseumColorDot(const QColor& color, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
}

void MuseumColorDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void MuseumColorDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace velmora
