#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <set>

namespace velmora {

// A set of single characters (each in composed form), for the ender and
// separator sets of the insight checks.
using InsightCharacterSet = std::set<QString>;

// The character model the insight checks share. A character is a
// user-perceived character (an extended grapheme cluster); two characters,
// and two texts, are equal when they are canonically equivalent, and a text
// contains another only where the occurrence begins and ends between
// characters. Lower-casing follows the "en_US_POSIX" locale, never the
// user's. Pure; any thread.
class InsightText {
public:
    // The characters of a text in order, each in composed form (NFC), so that
    // plain string comparison of two of them is canonical equivalence.
    static QStringList characters(QStringView text);
    // One character in composed form.
    static QString composedCharacter(QStringView character);
    static qsizetype length(QStringView text);

    // Trimmed of white space and line breaks at both ends.
    static QString trimmed(QStringView text);
    // The character's own white-space property (its first code point's
    // White_Space), line breaks included.
    static bool isWhitespaceCharacter(QStringView character);
    static bool isNewlineScalar(char32_t c);

    static bool equal(QStringView a, QStringView b);
    // Case-sensitive containment. An empty needle is never contained.
    static bool contains(QStringView text, QStringView needle);
    // Containment ignoring case.
    static bool containsIgnoringCase(QStringView text, QStringView needle);
    // Whether the text contains, ignoring case, at least one of the needles.
    static bool containsAnyIgnoringCase(QStringView text, const QStringList& needles);

    // UTF-16 offsets of the first and of the last (non-overlapping)
    // occurrence of a needle, or none.
    static std::optional<qsizetype> firstOffset(QStringView text, QStringView needle);
    static std::optional<qsizetype> lastOffset(QStringView text, QStringView needle);

    static bool hasPrefix(QStringView text, QStringView prefix);
    static bool hasSuffix(QStringView text, QStringView suffix);

    // The pieces between separator characters, empty pieces included.
    static QStringList split(QStringView text, const InsightCharacterSet& separators);
    // The pieces between line breaks (U+000A–U+000D, U+0085, U+2028,
    // U+2029; a CR LF pair gives an empty piece between them), empty pieces
    // included.
    static QStringList splitAtNewlines(QStringView text);

    // Whether every UTF-16 unit is a character of its own that needs no
    // composition (ASCII, CJK, their punctuation): such text is compared and
    // searched unit by unit.
    static bool isSimple(QStringView text);
};

} // namespace velmora
