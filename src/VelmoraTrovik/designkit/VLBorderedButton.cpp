/*
 * Draws a push button entirely by itself, taking its colours from the prominence and role fixed at
 * construction. The paint code asks fillColor, labelColor and drawingOpacity for the current look,
 * so the public getters and the drawn button agree. The text is stored with doubled ampersands,
 * which measuring and drawing each have to undo.
 */
#include "VelmoraTrovik/designkit/VLBorderedButton.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace velmora {

VLBorderedButton::VLBorderedButton(
    const QString& title, AppLanguage language, Prominence prominence, Role role, QWidget* parent)
    : QPushButton(parent), m_prominence(prominence), m_role(role)
{
    // A lone "&" is a literal, never a mnemonic.
    setText(QString(title).replace(u'&', QStringLiteral("&&")));
    // Takes the raw title, so the doubled ampersands do not reach assistive tools.
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFont(VLFont::system(13, VLFontWeight::regular, language));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor VLBorderedButton::fillColor() const
{
    if (m_prominence == Prominence::prominent)
        return (m_role == Role::destructive ? VLColor::vlDanger() : VLColor::vlPrimary()).resolve(this);
    return VLColor::vlControlSelected().resolve(this);
}

QColor VLBorderedButton::labelColor() const
{
    if (m_prominence == Prominence::prominent)
        return VLColor::vlTextOnAccent().resolve(this);
    return (m_role == Role::destructive ? VLColor::vlDanger() : VLColor::vlTextPrimary()).resolve(this);
}

qreal VLBorderedButton::drawingOpacity() const
{
    // Disabled is tested first and wins over pressed.
    if (!isEnabled())
        return kDisabledOpacity;
    return isDown() ? kPressedOpacity : 1.0;
}

QSize VLBorderedButton::sizeHint() const
{
    // Measures what is drawn: "A&B" is stored as "A&&B" and would come out one ampersand too wide
    // without the replacement.
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text().replace(QStringLiteral("&&"), QStringLiteral("&")))
                 + 2 * kHorizontalPadding,
        kHeight };
}

void VLBorderedButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The width depends on the font, so the layout has to ask for the size hint again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void VLBorderedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to fill, border, focus ring and label alike.
    painter.setOpacity(drawingOpacity());
    // The half-pixel inset centres the 1 px border on whole pixels: at a height of 24 it runs from
    // 0.5 to 23.5 and is not clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_prominence == Prominence::bordered)
        painter.setPen(QPen(VLColor::vlBorder().resolve(this), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(shape, kCornerRadius, kCornerRadius);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QColor ring = VLColor::vlPrimary().resolve(this);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the ring's width, so its outer side meets the shape's outline.
        painter.drawRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), kCornerRadius - 1, kCornerRadius - 1);
    }
    painter.setPen(labelColor());
    painter.setFont(font());
    // TextShowMnemonic turns the stored "&&" back into a single "&".
    painter.drawText(rect().adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0),
        Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

} // namespace velmora
