#include "VelmoraTrovik/adapters/delivery/AtspiElementNode.h"

#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"

#include <QCoreApplication>

namespace velmora {

AtspiElementNode::AtspiElementNode(AtspiElementRef element)
    : m_element(std::move(element))
{
}

AtspiNodeRef AtspiElementNode::desktopWide(std::shared_ptr<X11Desktop> desktop)
{
    std::shared_ptr<AtspiElementNode> node(new AtspiElementNode);
    node->m_desktop = std::move(desktop);
    return node;
}

AtspiNodeRef AtspiElementNode::wrap(AtspiElementRef element)
{
    return element ? std::make_shared<AtspiElementNode>(std::move(element)) : nullptr;
}

std::optional<qint32> AtspiElementNode::processIdentifier() const
{
    return m_element ? m_element->processIdentifier() : std::nullopt;
}

std::optional<QString> AtspiElementNode::roleName() const
{
    return m_element ? m_element->roleName() : std::nullopt;
}

bool AtspiElementNode::isDefunct() const { return m_element ? m_element->isDefunct() : !m_desktop; }
bool AtspiElementNode::isEditable() const { return m_element && m_element->isEditable(); }
bool AtspiElementNode::isEnabled() const { return m_element && m_element->isEnabled(); }
bool AtspiElementNode::isFocused() const { return m_element && m_element->isFocused(); }

std::optional<QString> AtspiElementNode::text() const
{
    return m_element ? m_element->text() : std::nullopt;
}

bool AtspiElementNode::grabFocus() { return m_element && m_element->grabFocus(); }

AtspiNodeRef AtspiElementNode::parent() const { return m_element ? wrap(m_element->parent()) : nullptr; }
AtspiNodeRef AtspiElementNode::window() const { return m_element ? wrap(m_element->window()) : nullptr; }

AtspiNodeRef AtspiElementNode::focusedElement() const
{
    if (m_element)
        return wrap(AtspiAccessibility::focusedElement(*m_element));
    if (!m_desktop)
        return nullptr;
    const auto pid = m_desktop->activeProcessIdentifier();
    // Our own windows are never a target, and our own tree answers only from
    // this thread: asking it would block until the call timed out.
    if (!pid || *pid == QCoreApplication::applicationPid())
        return nullptr;
    return wrap(AtspiAccessibility::focusedElement(*pid));
}

bool AtspiElementNode::isSameNode(const AtspiNode& other) const
{
    const auto* live = dynamic_cast<const AtspiElementNode*>(&other);
    if (!live)
        return false;
    if (!m_element || !live->m_element)
        return !m_element && !live->m_element && m_desktop == live->m_desktop;
    return m_element->isSameElement(*live->m_element);
}

void AtspiElementNode::setCallTimeout(std::chrono::milliseconds timeout) { AtspiAccessibility::setTimeout(timeout); }

} // namespace velmora
