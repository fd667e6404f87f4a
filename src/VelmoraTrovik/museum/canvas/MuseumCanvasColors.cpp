/*
 * Supplies the canvas colours as pure functions of their arguments, with out-of-range numbers
 * brought into range so that the results stay valid.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasColors.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"

#include <algorithm>
#include <array>

namespace velmora::MuseumCanvasColors {

QColor background(bool dark)
{
    return dark ? QColor(23, 24, 27) : QColor(251, 251, 252);
}

QColor lineBase(bool dark)
{
    return dark ? QColor::fromRgbF(0.93f, 0.93f, 0.93f) : QColor::fromRgbF(0.10f, 0.11f, 0.13f);
}

QColor recordGrey(bool dark)
{
    return dark ? QColor(95, 101, 112) : QColor(174, 180, 190);
}

QColor gridDot(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.045f) : QColor::fromRgbF(0, 0, 0, 0.055f);
}

QColor tint(int slot, bool dark)
{
    const MuseumKeywordPalette::Components c = MuseumKeywordPalette::components(slot, dark);
    // Qt rejects components outside 0 to 1 and gives an invalid colour, hence the clamps.
    return QColor::fromHsvF(float(std::clamp(c.hue, 0.0, 1.0)), float(std::clamp(c.saturation, 0.0, 1.0)),
        float(std::clamp(c.brightness, 0.0, 1.0)));
}

QColor territoryHue(int index)
{
    static const std::array<std::array<float, 3>, 6> hues { { { 0.36f, 0.55f, 0.94f },
        { 0.25f, 0.69f, 0.48f }, { 0.89f, 0.63f, 0.24f }, { 0.60f, 0.48f, 0.91f }, { 0.18f, 0.69f, 0.75f },
        { 0.88f, 0.42f, 0.55f } } };
    // The second modulo handles negative indexes: -1 % 6 is -1, adding 6 gives 5, and the last hue
    // is used.
    const auto& h = hues[size_t(((index % 6) + 6) % 6)];
    return QColor::fromRgbF(h[0], h[1], h[2]);
}

QColor blended(const QColor& from, const QColor& to, double fraction)
{
    // A fraction of 1.5 counts as 1 and gives `to`. Alpha is blended as well, so opacity 0.2 to
    // 0.6 at 0.5 gives 0.4.
    const float f = float(std::clamp(fraction, 0.0, 1.0));
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * f,
        from.greenF() + (to.greenF() - from.greenF()) * f, from.blueF() + (to.blueF() - from.blueF()) * f,
        from.alphaF() + (to.alphaF() - from.alphaF()) * f);
}

QColor withAlpha(QColor color, double alpha)
{
    // Replaces the colour's alpha and does not multiply it. The argument is a copy, so the
    // caller's colour is unchanged.
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

} // namespace velmora::MuseumCanvasColors
