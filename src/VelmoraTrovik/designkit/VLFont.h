#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QFont>
#include <QStringList>

namespace velmora {

// The font weights views ask for, lightest first.
enum class VLFontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Fonts of the whole interface, at a size in device-independent pixels
// ("12 pt" in a view is 12 px on a screen at scale 1).
//
// The face order follows the interface language. Font fallback takes the
// first face that has a character, and the CJK faces carry full-width forms
// of punctuation shared with Latin text (’ “ ”), so English text asks for a
// Latin face first and the Chinese interfaces for their own CJK face first.
class VLFont {
public:
    // The QFont weight of the same name; anything else gives Normal.
    static QFont::Weight nsWeight(VLFontWeight weight);

    // The font families, first choice first, for text of `language`.
    static QStringList families(AppLanguage language);

    // The font of views and text widgets alike, for text of `language`.
    static QFont system(qreal size, VLFontWeight weight, AppLanguage language);

    // The colour emoji face. Text faces carry outline glyphs of many emoji
    // and font fallback would take those, so text that shows emoji only (a
    // folder icon, an emoji cell) asks for this face first.
    static QString emojiFamily();
    // The font of emoji-only text: the colour emoji face, then the faces of
    // `language` for anything it lacks.
    static QFont emoji(qreal size, AppLanguage language);

    // The point size that renders `pixels` device-independent pixels at the
    // logical resolution of the primary screen.
    static qreal pointSizeForPixels(qreal pixels);
};

} // namespace velmora
