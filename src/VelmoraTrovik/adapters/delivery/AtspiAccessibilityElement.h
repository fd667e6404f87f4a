#pragma once

#include "VelmoraTrovik/delivery/AccessibilityElement.h"
#include "VelmoraTrovik/adapters/delivery/AtspiNode.h"

namespace velmora {

// An element of another application's tree on the AT-SPI bus, answering in
// delivery's typed terms (see AtspiVocabulary). Main thread only.
class AtspiAccessibilityElement final : public AccessibilityElement {
public:
    explicit AtspiAccessibilityElement(AtspiNodeRef node);
    // Null for a null node.
    static AXElementRef wrap(AtspiNodeRef node);

    const AtspiNodeRef& node() const { return m_node; }

    std::optional<qint32> processIdentifier() const override;
    std::expected<AccessibleRole, AXError> role() const override;
    std::expected<AccessibleTarget, AXError> target() const override;
    std::expected<QString, AXError> value() const override;
    AXElementRef related(AccessibleRelation relation) const override;
    std::optional<bool> exposesElementTree() const override;
    AXError exposeElementTree() override;
    AXError focus() override;
    AXError raise() override;
    AXError makeMain() override;
    AXError makeFrontmost() override;
    AXError focusWindow(const AXElementRef& window) override;
    void setMessagingTimeout(double seconds) override;
    bool isSameElement(const AccessibilityElement& other) const override;

private:
    AtspiNodeRef m_node;
};

} // namespace velmora
