/*
 * Ties a palette to a widget tree by making the instance a direct QObject child of the root. That
 * one relation gives it its lifetime and lets install() and nearest() find it without a separate
 * registry.
 */
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QWidget>

namespace velmora {

ShortPanelAppearance::ShortPanelAppearance(QWidget* root, VLSystemAppearance& systemAppearance)
    : QObject(root), m_root(root), m_systemAppearance(systemAppearance)
{
    setObjectName(QStringLiteral("ShortPanelAppearance"));
    connect(
        &systemAppearance, &VLSystemAppearance::appearanceChanged, this, &ShortPanelAppearance::repaintTree);
    connect(&systemAppearance, &VLSystemAppearance::accessibilityChanged, this,
        &ShortPanelAppearance::repaintTree);
}

ShortPanelAppearance* ShortPanelAppearance::install(QWidget* root, VLSystemAppearance& systemAppearance)
{
    if (!root)
        return nullptr;
    // Only direct children count; a deeper search could return an instance installed on a nested
    // root and leave this one without its own.
    if (auto* existing = root->findChild<ShortPanelAppearance*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* appearance = new ShortPanelAppearance(root, systemAppearance);
    appearance->repaintTree();
    return appearance;
}

const ShortPanelAppearance* ShortPanelAppearance::nearest(const QWidget* widget)
{
    // The walk starts at the widget itself, so the innermost installation wins.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* found = w->findChild<ShortPanelAppearance*>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

ShortPanelPalette ShortPanelAppearance::palette() const
{
    // The QPointer is already cleared while a dying root deletes its children, this object among
    // them.
    if (!m_root)
        return {};
    return ShortPanelPalette {
        .colorScheme = VLAppKitTheme::explicitAppearance(m_root).value_or(m_systemAppearance.appearance()),
        .increasedContrast = m_systemAppearance.accessibility().increaseContrast,
    };
}

void ShortPanelAppearance::repaintTree()
{
    if (!m_root)
        return;
    m_root->update();
    // findChildren() returns descendants at every depth but not the root, which is therefore
    // updated separately.
    const auto children = m_root->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->update();
}

} // namespace velmora
