#include "VelmoraTrovik/adapters/delivery/AtspiAccessibilityElement.h"

#include "VelmoraTrovik/adapters/delivery/AtspiVocabulary.h"

#include <algorithm>
#include <cmath>

namespace velmora {

AtspiAccessibilityElement::AtspiAccessibilityElement(AtspiNodeRef node)
    : m_node(std::move(node))
{
}

AXElementRef AtspiAccessibilityElement::wrap(AtspiNodeRef node)
{
    return node ? std::make_shared<AtspiAccessibilityElement>(std::move(node)) : nullptr;
}

std::optional<qint32> AtspiAccessibilityElement::processIdentifier() const { return m_node->processIdentifier(); }

std::expected<AXValue, AXError> AtspiAccessibilityElement::copyAttributeValue(const QString& attribute) const
{
    return AtspiVocabulary::copyAttribute(*m_node, attribute);
}

std::expected<bool, AXError> AtspiAccessibilityElement::isAttributeSettable(const QString& attribute) const
{
    return AtspiVocabulary::isSettable(*m_node, attribute);
}

AXError AtspiAccessibilityElement::setAttributeValue(const QString& attribute, const AXValue& value)
{
    return AtspiVocabulary::setAttribute(*m_node, attribute, value);
}

AXError AtspiAccessibilityElement::performAction(const QString& /*action*/)
{
    // AT-SPI actions are the widget's own (press, activate); raising a
    // window is the window manager's job.
    return AXError::attributeUnsupported;
}

void AtspiAccessibilityElement::setMessagingTimeout(double seconds)
{
    if (!(seconds > 0))
        return;
    m_node->setCallTimeout(std::chrono::milliseconds(std::max<qint64>(1, std::llround(std::min(seconds, 600.0) * 1000))));
}

bool AtspiAccessibilityElement::isSameElement(const AccessibilityElement& other) const
{
    const auto* atspi = dynamic_cast<const AtspiAccessibilityElement*>(&other);
    return atspi && m_node->isSameNode(*atspi->m_node);
}

} // namespace velmora
