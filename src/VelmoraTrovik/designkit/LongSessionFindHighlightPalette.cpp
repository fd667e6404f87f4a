/*
 * Picks one of two blues by appearance and varies only its opacity by match kind and contrast. The
 * current match stays more opaque than the others in every combination, for instance 0.28 against
 * 0.14 in light and 0.48 against 0.30 in dark with increased contrast.
 */
#include "VelmoraTrovik/designkit/LongSessionFindHighlightPalette.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

namespace velmora::LongSessionFindHighlightPalette {

namespace {

constexpr quint32 kLightBlue = 0x2563EB;
constexpr quint32 kDarkBlue = 0x8DB4FF;

QColor fill(VLAppearance appearance, qreal lightAlpha, qreal darkAlpha)
{
    return VLAppKitTheme::isDark(appearance) ? VLAdaptiveColor::rgb(kDarkBlue, darkAlpha)
                                             : VLAdaptiveColor::rgb(kLightBlue, lightAlpha);
}

} // namespace

QColor currentFill(VLAppearance appearance, bool increasedContrast)
{
    return increasedContrast ? fill(appearance, 0.38, 0.48) : fill(appearance, 0.28, 0.36);
}

QColor matchFill(VLAppearance appearance, bool increasedContrast)
{
    return increasedContrast ? fill(appearance, 0.22, 0.30) : fill(appearance, 0.14, 0.20);
}

} // namespace velmora::LongSessionFindHighlightPalette
