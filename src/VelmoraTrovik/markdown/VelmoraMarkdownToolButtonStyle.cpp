/*
 * Draws a small tool button as text or a symbol over an optional capsule, and describes it to
 * assistive technology. The setters and the hover events store state and ask for a repaint;
 * paintEvent then turns that state into opacities through VelmoraMarkdownToolButtonStyle. The
 * accessible interface keeps no state of its own and reads the button whenever it is queried.
 */
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

class ToolButtonAccessible final : public QAccessibleWidget {
public:
    explicit ToolButtonAccessible(VelmoraMarkdownToolButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    // The value is empty for a button without one. An empty accessible name falls through to the
    // base class, which derives a name from the widget.
    QString text(QAccessible::Text kind) const override
    {
        auto* button = static_cast<VelmoraMarkdownToolButton*>(widget());
        if (kind == QAccessible::Value)
            return button->accessibleValue().value_or(QString());
        if (kind == QAccessible::Name && !button->accessibleName().isEmpty())
            return button->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        auto* button = static_cast<VelmoraMarkdownToolButton*>(widget());
        // Having a value at all, whatever its text, marks the button as a toggle. The checked
        // state comes from isActive, because the button's own Qt checkable flag is not used.
        if (button->accessibleValue()) {
            state.checkable = true;
            state.checked = button->isActive();
        }
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        // click() does nothing on a disabled button, so no separate check is needed.
        if (name == pressAction())
            static_cast<VelmoraMarkdownToolButton*>(widget())->click();
    }
};

// The string must equal the class's meta-object name, namespace included, or Qt falls back to its
// generic interface. Null tells Qt to go on looking.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("velmora::VelmoraMarkdownToolButton") && object && object->isWidgetType())
        return new ToolButtonAccessible(static_cast<VelmoraMarkdownToolButton*>(object));
    return nullptr;
}

} // namespace

VelmoraMarkdownToolButton::VelmoraMarkdownToolButton(QWidget* parent) : QAbstractButton(parent)
{
    // Installing the same factory again changes nothing.
    QAccessible::installFactory(accessibleFactory);
    // A click leaves the keyboard focus where it was, so the user can go on typing in the text
    // after formatting it.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

VelmoraMarkdownToolButton::~VelmoraMarkdownToolButton() = default;

void VelmoraMarkdownToolButton::setFrameSize(QSize size)
{
    m_frame = size;
    setFixedSize(size);
    updateGeometry();
}

void VelmoraMarkdownToolButton::setLabelText(const QString& text, const QFont& font)
{
    setText(text);
    m_font = font;
    // paintEvent prefers a symbol over text, so a leftover symbol would hide the new label.
    m_symbol.clear();
    update();
}

void VelmoraMarkdownToolButton::setSymbol(const QString& name, int size)
{
    m_symbol = name;
    m_symbolSize = size;
    update();
}

void VelmoraMarkdownToolButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

// The new value is stored before the event goes out, so a client that queries the button in
// response reads the new one. An unchanged value sends no event, which keeps repeated refreshes
// silent.
void VelmoraMarkdownToolButton::setAccessibleValue(std::optional<QString> value)
{
    if (m_accessibleValue == value)
        return;
    m_accessibleValue = std::move(value);
    QAccessibleValueChangeEvent event(this, m_accessibleValue.value_or(QString()));
    QAccessible::updateAccessibility(&event);
}

void VelmoraMarkdownToolButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // A disabled button never shows the hover fill.
    m_hovered = isEnabled();
    update();
}

void VelmoraMarkdownToolButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void VelmoraMarkdownToolButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Without this, a button disabled under the pointer would show the hover fill again once it is
    // enabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_hovered = false;
}

void VelmoraMarkdownToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    const bool hovered = m_hovered && isEnabled();
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    // Multiplies everything drawn below: an idle disabled label ends at 0.38 times 0.78, about
    // 0.30.
    painter.setOpacity(VelmoraMarkdownToolButtonStyle::buttonOpacity(isEnabled(), pressed));
    const QRectF capsule = QRectF(rect());
    const qreal fill = VelmoraMarkdownToolButtonStyle::fillOpacity(m_active, pressed, hovered);
    if (fill > 0) {
        QPainterPath path;
        // Half the shorter side makes the ends round: 14 for a 30 by 28 frame, 12 for 24 by 26.
        const qreal radius = std::min(capsule.width(), capsule.height()) / 2;
        path.addRoundedRect(capsule, radius, radius);
        painter.fillPath(path, VLColor::vlTextPrimary().resolve(appearance, fill));
    }
    const QColor ink = VLColor::vlTextPrimary().resolve(
        appearance, VelmoraMarkdownToolButtonStyle::labelOpacity(m_active, hovered));
    if (!m_symbol.isEmpty()) {
        const QPixmap glyph = VLSymbols::pixmap(m_symbol, ink, m_symbolSize, devicePixelRatioF());
        // A 13-point symbol in a 30 by 28 frame starts at 8.5, 7.5.
        const QPointF origin((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0);
        painter.drawPixmap(origin, glyph);
        return;
    }
    painter.setFont(m_font);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace velmora
