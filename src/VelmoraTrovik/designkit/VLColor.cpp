/*
 * Defines the kit's named colours as pairs of a light and a dark value and turns a pair into a
 * plain QColor for one appearance. Resolving for a widget asks VLAppKitTheme for the widget's
 * appearance first. Named colours are built on first use and handed out by reference, and some
 * names share one object. Opacity is applied to copies, so the shared colours stay as they are.
 */
#include "VelmoraTrovik/designkit/VLColor.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

namespace velmora {

// Splits 0xRRGGBB into its channels, so 0x2563EB gives 37, 99 and 235. Bits above the lowest 24
// are ignored; transparency comes from `alpha` alone.
QColor VLAdaptiveColor::rgb(quint32 value, qreal alpha)
{
    const int red = int((value >> 16) & 0xFF);
    const int green = int((value >> 8) & 0xFF);
    const int blue = int(value & 0xFF);
    QColor color = QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0));
    color.setAlphaF(float(alpha));
    return color;
}

VLColor VLAdaptiveColor::make(quint32 light, quint32 dark)
{
    return VLColor(rgb(light), rgb(dark));
}

VLColor VLAdaptiveColor::make(QColor light, QColor dark)
{
    return VLColor(light, dark);
}

// Stores one colour on both sides, so resolving gives the same result in either appearance.
VLColor VLColor::fixed(quint32 rgb)
{
    const QColor color = VLAdaptiveColor::rgb(rgb);
    return VLColor(color, color);
}

// A null widget is allowed and resolves in the application's appearance.
QColor VLColor::resolve(const QWidget* widget) const
{
    return resolve(VLAppKitTheme::effectiveAppearance(widget));
}

QColor VLColor::resolve(VLAppearance appearance, qreal opacity) const
{
    QColor color = resolve(appearance);
    // Multiplies the colour's own alpha instead of replacing it: alpha 0.5 at opacity 0.92 gives
    // 0.46.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

const VLColor& VLSystemInk::label()
{
    // A function-local static is built at the first call, so using it does not depend on the order
    // in which source files initialise their globals. The reference stays valid until the
    // program's statics are destroyed.
    static const VLColor ink = VLAdaptiveColor::make(0x1D1D1F, 0xF5F5F7);
    return ink;
}

const VLColor& VLSystemInk::secondary()
{
    static const VLColor ink = VLAdaptiveColor::make(0x3A3A3C, 0xC7C7CC);
    return ink;
}

const VLColor& VLSystemInk::tertiary()
{
    static const VLColor ink = VLAdaptiveColor::make(0x6E6E73, 0x98989D);
    return ink;
}

// Defines one VLColor accessor with a static object of its own; `member` has to be declared in the
// class.
#define VL_ADAPTIVE(member, light, dark)                                                                     \
    const VLColor& VLColor::member()                                                                         \
    {                                                                                                        \
        static const VLColor color = VLAdaptiveColor::make(light, dark);                                     \
        return color;                                                                                        \
    }

// As above, for a colour that is the same in both appearances.
#define VL_FIXED(member, value)                                                                              \
    const VLColor& VLColor::member()                                                                         \
    {                                                                                                        \
        static const VLColor color = VLColor::fixed(value);                                                  \
        return color;                                                                                        \
    }

// The first value is for light, the second for dark. Entries with equal values, such as
// vlBgSurface and vlNotebookPage, are still separate objects, so one can be changed without the
// other.
VL_ADAPTIVE(vlBgSurface, 0xFFFFFF, 0x1C1D21)
VL_ADAPTIVE(vlBgMuted, 0xF4F6F9, 0x26272C)
VL_ADAPTIVE(vlSidebarSurface, 0xF8FAFC, 0x17181B)
VL_ADAPTIVE(vlControlTrack, 0xEEF2F6, 0x27282E)
VL_ADAPTIVE(vlControlSelected, 0xFFFFFF, 0x33343A)
VL_ADAPTIVE(vlCardStroke, 0xE5E7EB, 0x3A3C44)
VL_ADAPTIVE(vlLongSessionNotebookCanvas, 0xF5F6F8, 0x000000)
VL_ADAPTIVE(vlNotebookPage, 0xFFFFFF, 0x1C1D21)
VL_ADAPTIVE(vlNotebookPageRaised, 0xFFFFFF, 0x2A2B30)
VL_ADAPTIVE(vlNotebookSpine, 0xC7C7CC, 0x3A3B40)
VL_ADAPTIVE(vlNotebookEdge, 0xE8E9ED, 0x3A3B40)
VL_ADAPTIVE(vlNotebookSearch, 0xF3F4F6, 0x16171B)
VL_ADAPTIVE(vlNotebookWell, 0xF8F9FB, 0x16171B)
VL_ADAPTIVE(vlLongSessionPanelSurface, 0xFFFFFF, 0x1C1D21)
VL_ADAPTIVE(vlLongSessionPanelHeader, 0xFFFFFF, 0x1C1D21)
VL_ADAPTIVE(vlBorder, 0xE2E8F0, 0x3B3D44)
VL_ADAPTIVE(vlPrimaryText, 0x2563EB, 0x8DB4FF)
VL_ADAPTIVE(vlPrimarySoft, 0xEFF6FF, 0x1D3557)
VL_ADAPTIVE(vlRecordAccent, 0xBC4050, 0xFF9BA5)
VL_ADAPTIVE(vlRecordTint, 0xFFF0EE, 0x38262C)
VL_ADAPTIVE(vlRecordIcon, 0xFFDAD7, 0x5A323D)
VL_ADAPTIVE(vlImportTint, 0xEEF3FF, 0x222F49)
VL_ADAPTIVE(vlImportIcon, 0xDBE6FF, 0x30466D)
VL_ADAPTIVE(vlHomeRail, 0xF1F2F4, 0x16171A)

VL_FIXED(vlTextOnAccent, 0xF7F8FA)
VL_FIXED(vlPrimary, 0x2563EB)
VL_FIXED(vlWave, 0xE05454)
VL_FIXED(vlDanger, 0xE11D48)
VL_ADAPTIVE(systemBlue, 0x007AFF, 0x0A84FF)
VL_ADAPTIVE(systemRed, 0xFF3B30, 0xFF453A)
VL_ADAPTIVE(systemGreen, 0x28CD41, 0x32D74B)
VL_ADAPTIVE(systemOrange, 0xFF9500, 0xFF9F0A)

#undef VL_ADAPTIVE
#undef VL_FIXED

// Members that stand for an ink or another member hand out that very object.
const VLColor& VLColor::vlNotebookMetadata()
{
    // The same object as vlTextMuted returns, so a new tertiary ink changes both.
    return VLSystemInk::tertiary();
}
const VLColor& VLColor::vlTextPrimary()
{
    return VLSystemInk::label();
}
const VLColor& VLColor::vlTextSecondary()
{
    return VLSystemInk::secondary();
}
const VLColor& VLColor::vlTextMuted()
{
    return VLSystemInk::tertiary();
}
const VLColor& VLColor::vlTextReading()
{
    return VLSystemInk::label();
}
const VLColor& VLColor::vlSuccess()
{
    // Follows vlPrimaryText, so success is shown in that blue, and changing the one changes the
    // other.
    return vlPrimaryText();
}

// Returns a new pair and leaves this one untouched. Both sides are scaled by their own alpha, so
// calls add up: 0.5 applied twice to an opaque colour gives 0.25.
VLColor VLColor::withOpacity(qreal opacity) const
{
    QColor light = m_light;
    QColor dark = m_dark;
    light.setAlphaF(float(light.alphaF() * opacity));
    dark.setAlphaF(float(dark.alphaF() * opacity));
    return VLColor(light, dark);
}

} // namespace velmora
