/*
 * Paints two settings controls by hand on top of QAbstractButton, which supplies the checked,
 * pressed and enabled states. One is a fixed-size switch, the other a text button whose size
 * follows its font. Colours are resolved against the widget at each paint, so no colour is cached
 * between paints.
 */
#include "VelmoraTrovik/designkit/SettingsControlStyles.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

SettingsToggleStyle::SettingsToggleStyle(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kTrackSize);
    // Tab reaches the switch, while a click toggles it without taking the focus.
    setFocusPolicy(Qt::TabFocus);
}

void SettingsToggleStyle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // The half-pixel inset keeps the 1 px outline, centred on the track's edge, inside the widget.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kTrackSize)).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor primary = VLColor::vlPrimary().resolve(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? primary : VLColor::vlControlTrack().resolve(this));
    painter.drawRoundedRect(track, 11, 11);
    if (!on) {
        QColor outline = primary;
        outline.setAlphaF(0.18);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, 11, 11);
    }
    // The knob: 3 px inside a 22 × 22 frame at the leading or trailing end.
    const qreal frameX = on ? kTrackSize.width() - kTrackSize.height() : 0;
    // When off, the knob spans 3 to 19; when on, it moves right by the track's width less its
    // height, so a 40 × 22 track would put it at 21 to 37.
    const QRectF knob(frameX + 3, 3, 16, 16);
    painter.setBrush(VLColor::vlTextOnAccent().resolve(this));
    if (on) {
        painter.setPen(Qt::NoPen);
    } else {
        QColor outline = primary;
        outline.setAlphaF(0.20);
        painter.setPen(QPen(outline, 0.75));
    }
    painter.drawEllipse(knob);
    // The grey veil goes on last so that it dims track and knob together; the pen is cleared
    // because the off state leaves one set.
    if (!isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 60));
        painter.drawRoundedRect(track, 11, 11);
    }
}

SettingsFullRowButtonStyle::SettingsFullRowButtonStyle(
    const QString& title, AppLanguage language, Role role, QWidget* parent)
    : QAbstractButton(parent), m_role(role)
{
    setText(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    setFont(VLFont::system(12.5, VLFontWeight::medium, language));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal SettingsFullRowButtonStyle::labelOpacity() const
{
    // Disabled is tested first, so it wins over pressed.
    if (!isEnabled())
        return kDisabledOpacity;
    return isDown() ? kPressedOpacity : 1.0;
}

QSize SettingsFullRowButtonStyle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra 16 and 10 are twice the 8 and 5 px insets used when painting; change them together
    // or the label loses its room.
    return { metrics.horizontalAdvance(text()) + 16, metrics.height() + 10 };
}

void SettingsFullRowButtonStyle::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The size policy is fixed, so the layout must be told to ask for the size hint again when the
    // font changes.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void SettingsFullRowButtonStyle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(labelOpacity());
    QColor ink = (m_role == Role::destructive ? VLColor::vlDanger() : VLColor::vlPrimaryText()).resolve(this);
    // This multiplies with the painter's opacity: a destructive label at full opacity is drawn at
    // 0.92 of its colour's alpha, and fainter still when pressed or disabled opacity is below 1.
    if (m_role == Role::destructive)
        ink.setAlphaF(ink.alphaF() * 0.92);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect().adjusted(8, 5, -8, -5), Qt::AlignCenter, text());
}

} // namespace velmora
