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

std::expected<AccessibleRole, AXError> AtspiAccessibilityElement::role() const
{
    return AtspiVocabulary::role(*m_node);
}

std::expected<AccessibleTarget, AXError> AtspiAccessibilityElement::target() const
{
    return AtspiVocabulary::target(*m_node);
}

std::expected<QString, AXError> AtspiAccessibilityElement::value() const
{
    return AtspiVocabulary::value(*m_node);
}

AXElementRef AtspiAccessibilityElement::related(AccessibleRelation relation) const
{
    return wrap(AtspiVocabulary::related(*m_node, relation));
}

// AT-SPI publishes every tree while the bus is on: nothing to ask for.
std::optional<bool> AtspiAccessibilityElement::exposesElementTree() const
{
    return std::nullopt;
}
AXError AtspiAccessibilityElement::exposeElementTree()
{
    return AXError::attributeUnsupported;
}

AXError AtspiAccessibilityElement::focus()
{
    return AtspiVocabulary::focus(*m_node);
}

// Raising and activating windows is the window manager's job.
AXError AtspiAccessibilityElement::raise()
{
    return AXError::attributeUnsupported;
}
AXError AtspiAccessibilityElement::makeMain()
{
    return AXError::attributeUnsupported;
}
AXError AtspiAccessibilityElement::makeFrontmost()
{
    return AXError::attributeUnsupported;
}
AXError AtspiAccessibilityElement::focusWindow(const AXElementRef& /*window*/)
{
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
