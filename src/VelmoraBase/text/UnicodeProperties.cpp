/*
 * Answers Unicode questions about one code point by passing it to ICU and turning the result into
 * the project's enum, a bool or a QString. The group tests share a helper that yields the general
 * category as a bit mask, while the other tests read separate ICU properties, so the two kinds can
 * disagree on the same character. Nothing is kept between calls, and ICU failures become ordinary
 * return values instead of errors.
 */
#include "VelmoraBase/text/UnicodeProperties.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <array>

namespace velmora {

namespace {

// The mask has a single bit set, the one for the character's general category, so a group test is
// one AND with the union of that group's bits. For "A" the Lu bit is set, which lies in
// U_GC_L_MASK and in none of the other group masks.
uint32_t categoryMask(char32_t c)
{
    return U_GET_GC_MASK(UChar32(c));
}

} // namespace

// Maps by name because the two enums are numbered differently: ICU starts with unassigned at 0,
// whereas GeneralCategory starts with uppercaseLetter and ends with unassigned. A numeric cast
// would therefore give wrong categories.
GeneralCategory UnicodeProperties::generalCategory(char32_t c)
{
    switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER:
        return GeneralCategory::uppercaseLetter;
    case U_LOWERCASE_LETTER:
        return GeneralCategory::lowercaseLetter;
    case U_TITLECASE_LETTER:
        return GeneralCategory::titlecaseLetter;
    case U_MODIFIER_LETTER:
        return GeneralCategory::modifierLetter;
    case U_OTHER_LETTER:
        return GeneralCategory::otherLetter;
    case U_NON_SPACING_MARK:
        return GeneralCategory::nonspacingMark;
    case U_COMBINING_SPACING_MARK:
        return GeneralCategory::spacingMark;
    case U_ENCLOSING_MARK:
        return GeneralCategory::enclosingMark;
    case U_DECIMAL_DIGIT_NUMBER:
        return GeneralCategory::decimalNumber;
    case U_LETTER_NUMBER:
        return GeneralCategory::letterNumber;
    case U_OTHER_NUMBER:
        return GeneralCategory::otherNumber;
    case U_CONNECTOR_PUNCTUATION:
        return GeneralCategory::connectorPunctuation;
    case U_DASH_PUNCTUATION:
        return GeneralCategory::dashPunctuation;
    case U_START_PUNCTUATION:
        return GeneralCategory::openPunctuation;
    case U_END_PUNCTUATION:
        return GeneralCategory::closePunctuation;
    case U_INITIAL_PUNCTUATION:
        return GeneralCategory::initialPunctuation;
    case U_FINAL_PUNCTUATION:
        return GeneralCategory::finalPunctuation;
    case U_OTHER_PUNCTUATION:
        return GeneralCategory::otherPunctuation;
    case U_MATH_SYMBOL:
        return GeneralCategory::mathSymbol;
    case U_CURRENCY_SYMBOL:
        return GeneralCategory::currencySymbol;
    case U_MODIFIER_SYMBOL:
        return GeneralCategory::modifierSymbol;
    case U_OTHER_SYMBOL:
        return GeneralCategory::otherSymbol;
    case U_SPACE_SEPARATOR:
        return GeneralCategory::spaceSeparator;
    case U_LINE_SEPARATOR:
        return GeneralCategory::lineSeparator;
    case U_PARAGRAPH_SEPARATOR:
        return GeneralCategory::paragraphSeparator;
    case U_CONTROL_CHAR:
        return GeneralCategory::control;
    case U_FORMAT_CHAR:
        return GeneralCategory::format;
    case U_SURROGATE:
        return GeneralCategory::surrogate;
    case U_PRIVATE_USE_CHAR:
        return GeneralCategory::privateUse;
    // U_UNASSIGNED has no case of its own and lands here.
    default:
        return GeneralCategory::unassigned;
    }
}

bool UnicodeProperties::isLetter(char32_t c)
{
    return categoryMask(c) & U_GC_L_MASK;
}

bool UnicodeProperties::isMark(char32_t c)
{
    return categoryMask(c) & U_GC_M_MASK;
}

bool UnicodeProperties::isNumber(char32_t c)
{
    return categoryMask(c) & U_GC_N_MASK;
}

bool UnicodeProperties::isPunctuation(char32_t c)
{
    return categoryMask(c) & U_GC_P_MASK;
}

bool UnicodeProperties::isSymbol(char32_t c)
{
    return categoryMask(c) & U_GC_S_MASK;
}

bool UnicodeProperties::isSeparator(char32_t c)
{
    return categoryMask(c) & U_GC_Z_MASK;
}

bool UnicodeProperties::isControl(char32_t c)
{
    return categoryMask(c) & U_GC_CC_MASK;
}

bool UnicodeProperties::isFormat(char32_t c)
{
    return categoryMask(c) & U_GC_CF_MASK;
}

bool UnicodeProperties::isAlphabetic(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

// Wider than isNumber, which goes by category: "五" is a letter (Lo) yet has a numeric type, so it
// is numeric here and not a number there.
bool UnicodeProperties::isNumeric(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeProperties::isDecimalDigit(char32_t c)
{
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool UnicodeProperties::isWhiteSpace(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

QString UnicodeProperties::script(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode code = uscript_getScript(UChar32(c), &status);
    // ICU reports an error for a value outside the code point range; "Zzzz" is the standard code
    // for an unknown script, so callers still get a four-letter code.
    if (U_FAILURE(status))
        return QStringLiteral("Zzzz");
    return QString::fromLatin1(uscript_getShortName(code));
}

bool UnicodeProperties::isInScript(char32_t c, QStringView script)
{
    const QByteArray name = script.toLatin1();
    // ICU matches codes and long names alike, ignoring case, spaces, hyphens and underscores, so
    // "Hani", "han" and "Han" give the same value.
    const int32_t wanted = u_getPropertyValueEnum(UCHAR_SCRIPT, name.constData());
    if (wanted == UCHAR_INVALID_CODE)
        return false;
    return u_getIntPropertyValue(UChar32(c), UCHAR_SCRIPT) == wanted;
}

bool UnicodeProperties::isHan(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_SCRIPT) == USCRIPT_HAN;
}

QString UnicodeProperties::name(char32_t c)
{
    std::array<char, 128> buffer {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length
        = u_charName(UChar32(c), U_UNICODE_CHAR_NAME, buffer.data(), int32_t(buffer.size()), &status);
    // A name too long for the buffer sets a failure status and gives an empty string, not a cut
    // one. A name that fills it exactly is just a warning, and passing the length below means no
    // terminating NUL is needed.
    if (U_FAILURE(status) || length <= 0)
        return {};
    return QString::fromLatin1(buffer.data(), qMin<qsizetype>(length, qsizetype(buffer.size())));
}

// Returning false from the visitor stops the walk after one code point, so a leading surrogate
// pair comes back joined. Text that begins with U+0000 gives the same result as empty text.
char32_t UnicodeProperties::firstScalar(QStringView text)
{
    char32_t first = 0;
    forEachScalar(text, [&](char32_t c) {
        first = c;
        return false;
    });
    return first;
}

} // namespace velmora
