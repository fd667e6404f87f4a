#include "VelmoraTrovik/panel/ShortPanelAppearance.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QWidget>

namespace velmora {

ShortPanelAppearance::ShortPanelAppearance(QWidget* root) : QObject(root), m_root(root)
{
    setObjectName(QStringLiteral("ShortPanelAppearance"));
    auto& system = VLSystemAppearance::shared();
    connect(&system, &VLSystemAppearance::appearanceChanged, this, &ShortPanelAppearance::repaintTree);
    connect(&system, &VLSystemAppearance::accessibilityChanged, this, &ShortPanelAppearance::repaintTree);
}

ShortPanelAppearance* ShortPanelAppearance::install(QWidget* root)
{
    if (!root)
        return nullptr;
    if (auto* existing = root->findChild<ShortPanelAppearance*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* appearance = new ShortPanelAppearance(root);
    appearance->repaintTree();
    return appearance;
}

const ShortPanelAppearance* ShortPanelAppearance::nearest(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* found = w->findChild<ShortPanelAppearance*>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

ShortPanelPalette ShortPanelAppearance::palette() const
{
    if (!m_root)
        return {};
    return ShortPanelPalette {
        .colorScheme = VLAppKitTheme::effectiveAppearance(m_root),
        .increasedContrast = VLAppKitTheme::accessibility(m_root).increaseContrast,
    };
}

void ShortPanelAppearance::repaintTree()
{
    if (!m_root)
        return;
    m_root->update();
    const auto children = m_root->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->update();
}

} // namespace velmora
