#pragma once

#include "VelmoraPlatform/delivery/AtspiElement.h"
#include "VelmoraTrovik/adapters/delivery/AtspiNode.h"

namespace velmora {

class X11Desktop;

// The live node: one object on the AT-SPI bus, or the desktop-wide node whose
// focused element is the one of the application owning the active window.
// Main thread only.
class AtspiElementNode final : public AtspiNode {
public:
    explicit AtspiElementNode(AtspiElementRef element);
    static AtspiNodeRef desktopWide(std::shared_ptr<X11Desktop> desktop);

    std::optional<qint32> processIdentifier() const override;
    std::optional<QString> roleName() const override;
    bool isDefunct() const override;
    bool isEditable() const override;
    bool isEnabled() const override;
    bool isFocused() const override;
    std::optional<QString> text() const override;
    bool grabFocus() override;
    AtspiNodeRef parent() const override;
    AtspiNodeRef window() const override;
    AtspiNodeRef focusedElement() const override;
    bool isSameNode(const AtspiNode& other) const override;
    void setCallTimeout(std::chrono::milliseconds timeout) override;

private:
    AtspiElementNode() = default;
    static AtspiNodeRef wrap(AtspiElementRef element);

    AtspiElementRef m_element;
    // Set only on the desktop-wide node.
    std::shared_ptr<X11Desktop> m_desktop;
};

} // namespace velmora
