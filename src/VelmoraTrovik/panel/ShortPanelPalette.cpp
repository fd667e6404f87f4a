/*
 * Chooses between two fixed values per ink by colour scheme, and takes a widget's palette from its
 * nearest installed appearance. The softer inks test the contrast flag before the scheme, so it
 * overrides their own values, while ink() ignores it.
 */
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include "VelmoraTrovik/panel/ShortPanelAppearance.h"

namespace velmora {

namespace {

QColor opaque(quint32 rgb)
{
    // 0xE4E5E9 splits into 228, 229 and 233; the three-argument fromRgb() leaves alpha at 255.
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

QColor ShortPanelPalette::ink() const
{
    return opaque(colorScheme == VLAppearance::dark ? 0xE4E5E9 : 0x292B30);
}

QColor ShortPanelPalette::inkSecondary() const
{
    if (increasedContrast)
        return transcriptInk();
    return opaque(colorScheme == VLAppearance::dark ? 0xC1C4CC : 0x4C4F58);
}

QColor ShortPanelPalette::transcriptInk() const
{
    return opaque(colorScheme == VLAppearance::dark ? 0xF0F1F3 : 0x17181B);
}

QColor ShortPanelPalette::transcriptProvisionalInk() const
{
    if (increasedContrast)
        return transcriptInk();
    return opaque(colorScheme == VLAppearance::dark ? 0xCED0D5 : 0x41434A);
}

ShortPanelPalette ShortPanelPalette::of(const QWidget* widget)
{
    if (const ShortPanelAppearance* appearance = ShortPanelAppearance::nearest(widget))
        return appearance->palette();
    return {};
}

} // namespace velmora
