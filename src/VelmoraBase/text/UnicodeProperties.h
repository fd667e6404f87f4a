#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

enum class GeneralCategory {
    uppercaseLetter,
    lowercaseLetter,
    titlecaseLetter,
    modifierLetter,
    otherLetter,
    nonspacingMark,
    spacingMark,
    enclosingMark,
    decimalNumber,
    letterNumber,
    otherNumber,
    connectorPunctuation,
    dashPunctuation,
    openPunctuation,
    closePunctuation,
    initialPunctuation,
    finalPunctuation,
    otherPunctuation,
    mathSymbol,
    currencySymbol,
    modifierSymbol,
    otherSymbol,
    spaceSeparator,
    lineSeparator,
    paragraphSeparator,
    control,
    format,
    surrogate,
    privateUse,
    unassigned,
};

// Unicode character properties of single code points, from the ICU data the
// application links. Safe from any thread. A lone surrogate in a string is
// taken as the surrogate code point it is.
class UnicodeProperties {
public:
    static GeneralCategory generalCategory(char32_t c);

    // General category groups: L, M, N, P, S, Z, Cc, Cf.
    static bool isLetter(char32_t c);
    static bool isMark(char32_t c);
    static bool isNumber(char32_t c);
    static bool isPunctuation(char32_t c);
    static bool isSymbol(char32_t c);
    static bool isSeparator(char32_t c);
    static bool isControl(char32_t c);
    static bool isFormat(char32_t c);

    // Binary and enumerated properties.
    static bool isAlphabetic(char32_t c); // Alphabetic: letters, Han, and letter-like marks
    static bool isNumeric(char32_t c); // any numeric type (digits, "½", "五", ...)
    static bool isDecimalDigit(char32_t c); // Nd
    static bool isWhiteSpace(char32_t c); // White_Space, line breaks included

    // The Script property as its four-letter code ("Hani", "Latn", "Zyyy" for
    // common punctuation).
    static QString script(char32_t c);
    // Whether the Script property is the named one; `script` is a code or a
    // long name ("Hani" or "Han"). An unknown name matches nothing.
    static bool isInScript(char32_t c, QStringView script);
    static bool isHan(char32_t c);

    // The character's Unicode name ("LATIN SMALL LETTER A"), empty when it has
    // none (controls, unassigned code points).
    static QString name(char32_t c);

    // The first code point of the text, or U+0000 when the text is empty.
    static char32_t firstScalar(QStringView text);

    // Whether any / every code point of the text satisfies `test`. Every code
    // point of an empty text does.
    template <class Test> static bool containsScalar(QStringView text, Test test)
    {
        return !forEachScalar(text, [&](char32_t c) { return !test(c); });
    }

    template <class Test> static bool consistsOfScalars(QStringView text, Test test)
    {
        return forEachScalar(text, [&](char32_t c) { return test(c); });
    }

    // Visits the code points in order while `visit` returns true; returns
    // whether every visit did.
    template <class Visit> static bool forEachScalar(QStringView text, Visit visit)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            if (!visit(c))
                return false;
        }
        return true;
    }
};

} // namespace velmora
