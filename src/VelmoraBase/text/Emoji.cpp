/*
 * Answers emoji questions from the property data of ICU. Single code points take a direct property
 * lookup, while whole strings and the full list use the RGI_Emoji property of strings. Only the
 * list is kept between calls.
 */
#include "VelmoraBase/text/Emoji.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>
#include <unicode/unistr.h>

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
    // A null view would otherwise hand ICU a null pointer.
    if (text.isEmpty())
        return false;
    // The length counts UTF-16 units: a flag of two regional indicators passes 4.
    return u_stringHasBinaryProperty(
        reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), UCHAR_RGI_EMOJI);
}

const QStringList& Emoji::rgiEmojiSequences()
{
    static const QStringList sequences = [] {
        QStringList result;
        UErrorCode status = U_ZERO_ERROR;
        // ICU owns this set, so it must not be deleted.
        const icu::UnicodeSet* set = icu::UnicodeSet::fromUSet(u_getBinaryPropertySet(UCHAR_RGI_EMOJI, &status));
        // The empty list is then kept for the life of the process, with no retry.
        if (U_FAILURE(status) || set == nullptr)
            return result;
        // A set yields its code points in order, then its strings in order.
        for (icu::UnicodeSetIterator it(*set); it.next();) {
            // Single code points come back as strings too; the iterator reuses this string, so its
            // units are copied.
            const icu::UnicodeString& string = it.getString();
            result.append(QString(reinterpret_cast<const QChar*>(string.getBuffer()), string.length()));
        }
        return result;
    }();
    return sequences;
}

} // namespace velmora
