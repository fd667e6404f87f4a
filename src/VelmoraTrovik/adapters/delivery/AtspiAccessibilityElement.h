#pragma once

#include "VelmoraTrovik/delivery/AccessibilityElement.h"
#include "VelmoraTrovik/adapters/delivery/AtspiNode.h"

namespace velmora {

// An element of another application's tree on the AT-SPI bus, answering in
// the delivery logic's attribute vocabulary (see AtspiVocabulary). Main
// thread only.
class AtspiAccessibilityElement final : public AccessibilityElement {
public:
    explicit AtspiAccessibilityElement(AtspiNodeRef node);
    // Null for a null node.
    static AXElementRef wrap(AtspiNodeRef node);

    const AtspiNodeRef& node() const { return m_node; }

    std::optional<qint32> processIdentifier() const override;
    std::expected<AXValue, AXError> copyAttributeValue(const QString& attribute) const override;
    std::expected<bool, AXError> isAttributeSettable(const QString& attribute) const override;
    AXError setAttributeValue(const QString& attribute, const AXValue& value) override;
    AXError performAction(const QString& action) override;
    void setMessagingTimeout(double seconds) override;
    bool isSameElement(const AccessibilityElement& other) const override;

private:
    AtspiNodeRef m_node;
};

} // namespace velmora
