/*
 * Connects a settings portal reader to the appearance object, turning raw portal values into its
 * typed settings. The connections are made before start(), so nothing it reports while starting is
 * lost.
 */
#include "VelmoraTrovik/adapters/designkit/DesktopAppearanceFeed.h"

#include "VelmoraPlatform/appearance/DesktopSettingsPortal.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

namespace velmora {

void followDesktopSettingsPortal(VLSystemAppearance& appearance)
{
    using DesktopColorScheme = VLSystemAppearance::DesktopColorScheme;
    auto* portal = new DesktopSettingsPortal(&appearance);
    QObject::connect(
        portal, &DesktopSettingsPortal::colorSchemeChanged, &appearance, [&appearance](uint value) {
            // The cast relies on the enumerators matching the portal's numbers 0 to 2. A value of
            // 3 or more becomes noPreference.
            appearance.setDesktopColorScheme(
                value <= 2 ? DesktopColorScheme(value) : DesktopColorScheme::noPreference);
        });
    QObject::connect(portal, &DesktopSettingsPortal::contrastChanged, &appearance,
        [&appearance](uint value) { appearance.setIncreaseContrast(value == 1); });
    QObject::connect(portal, &DesktopSettingsPortal::animationsEnabledChanged, &appearance,
        [&appearance](bool enabled) { appearance.setReduceMotion(!enabled); });
    portal->start();
}

} // namespace velmora
