/*
 * Puts a single-line rename field into a painted box and keeps one focus flag for both. The inner
 * field reads and writes that flag through a binding, and the box reads it to choose the outline's
 * strength. Changes from the field and from showing the widget meet in one setter, which repaints
 * the box and refreshes the field.
 */
#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

VLDocumentTitleField::VLDocumentTitleField(VLBinding<QString> text, QString placeholder,
    std::function<void()> onSubmit, std::function<void()> onCancel, LanguageProvider interfaceLanguage,
    QWidget* parent)
    : QWidget(parent)
{
    VelmoraIsolatedTextField::Configuration configuration;
    // The placeholder is copied, not moved, because it also serves as the accessible name of the
    // field and of this widget.
    configuration.placeholder = placeholder;
    configuration.text = std::move(text);
    configuration.style = VelmoraIsolatedTextField::Style::plain;
    configuration.fontSize = 15;
    configuration.fontWeight = VLFontWeight::semibold;
    // The setter ends in setFocusedState, which uses m_field, so a change may be reported only
    // after the field's constructor has returned.
    configuration.isFocused = VLBinding<bool> { [this] { return m_focused; },
        [this](const bool& focused) { setFocusedState(focused); } };
    configuration.accessibilityLabelText = placeholder;
    configuration.accessibilityIdentifierText = QStringLiteral("document.rename-field");
    configuration.onSubmit = std::move(onSubmit);
    configuration.onCancel = std::move(onCancel);
    m_field = new VelmoraIsolatedTextField(std::move(configuration), std::move(interfaceLanguage), this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_field);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(placeholder);
    setObjectName(QStringLiteral("document.rename-field"));
}

VLDocumentTitleField::~VLDocumentTitleField() = default;

void VLDocumentTitleField::setFocusedState(bool focused)
{
    // An unchanged value stops here, so a field that reports the same state back during refresh()
    // cannot start a loop.
    if (m_focused == focused)
        return;
    m_focused = focused;
    update();
    m_field->refresh();
}

void VLDocumentTitleField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Queued so that the focus is requested after the show event has been handled. With this
    // widget as context, the call is dropped if the widget is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { setFocusedState(true); }, Qt::QueuedConnection);
}

void VLDocumentTitleField::paintEvent(QPaintEvent*)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(box, VLColor::vlTextPrimary().resolve(appearance, 0.04));
    // A 1-point line inside the edge.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.strokePath(outline, QPen(VLColor::vlPrimary().resolve(appearance, m_focused ? 0.6 : 0.15), 1.0));
}

} // namespace velmora
