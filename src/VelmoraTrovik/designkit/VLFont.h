#pragma once

#include <QFont>

namespace velmora {

// The font weights views ask for, lightest first.
enum class VLFontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Fonts of the whole interface: the desktop's UI font at a size in
// device-independent pixels ("12 pt" in a view is 12 px on a screen at scale
// 1) with Noto CJK as the fallback for Chinese text.
class VLFont {
public:
    // The QFont weight of the same name; anything else gives Normal.
    static QFont::Weight nsWeight(VLFontWeight weight);

    // Views and text widgets alike use these; both give the same font.
    static QFont system(qreal size, VLFontWeight weight);
    static QFont appKit(qreal size, VLFontWeight weight) { return system(size, weight); }

    // The point size that renders `pixels` device-independent pixels at the
    // logical resolution of the primary screen.
    static qreal pointSizeForPixels(qreal pixels);
};

} // namespace velmora
