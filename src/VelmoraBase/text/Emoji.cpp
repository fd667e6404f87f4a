#include "VelmoraBase/text/Emoji.h"

#include <unicode/uchar.h>

namespace velmora {

bool Emoji::isEmoji(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI);
}

bool Emoji::isEmojiPresentation(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION);
}

bool Emoji::isExtendedPictographic(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool Emoji::isEmojiModifier(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_MODIFIER);
}

bool Emoji::isEmojiModifierBase(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_MODIFIER_BASE);
}

bool Emoji::isEmojiComponent(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_COMPONENT);
}

bool Emoji::isRegionalIndicator(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_REGIONAL_INDICATOR);
}

bool Emoji::isRgiEmoji(QStringView text)
{
    if (text.isEmpty())
        return false;
    return u_stringHasBinaryProperty(
        reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), UCHAR_RGI_EMOJI);
}

} // namespace velmora
