#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace velmora {

// Text after folding, with the original span behind every UTF-16 unit, so
// that a match found in the folded text maps back to the original.
struct FoldedText {
    QString text;
    // origins[i] is the range of the original that produced text[i]. One
    // original character may produce several units ("İ" lower-cases to two);
    // an original unit that folding dropped (a stripped accent) belongs to the
    // unit before it.
    QList<TextRange> origins;
    qsizetype sourceLength = 0;

    // The original range behind a range of the folded text (clamped to the
    // folded text). An empty range maps to the original position before the
    // unit it precedes.
    TextRange sourceRange(TextRange folded) const;

    bool operator==(const FoldedText&) const = default;
};

enum class FoldOption : unsigned {
    // Lower-case mapping of the "en_US_POSIX" locale ("İ" becomes "i̇").
    lowercase = 0x1,
    // Full Unicode case folding, for comparisons ("ß" becomes "ss", "Σ" and
    // "ς" both become "σ"). Wins over `lowercase` when both are given.
    caseFold = 0x2,
    // Full-width forms to their ASCII counterparts (and U+3000 to a space),
    // half-width katakana and hangul to their usual forms.
    width = 0x4,
    // Accents and other diacritic marks removed ("é" becomes "e"; Hangul
    // syllables and letters without marks are kept as they are).
    diacritics = 0x8,
    // The result put in canonical composed form (NFC), done last.
    composed = 0x10,
};
Q_DECLARE_FLAGS(FoldOptions, FoldOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FoldOptions)

// Case, width and diacritic folding with offset maps. The steps run in a
// fixed order (width, diacritics, case, composition) whatever the order of
// the options. Safe from any thread.
class TextFolding {
public:
    static FoldedText fold(QStringView text, FoldOptions options);

    // Only the folded text, when no map is needed.
    static QString folded(QStringView text, FoldOptions options);

    static bool equal(QStringView a, QStringView b, FoldOptions options);

    // Non-overlapping occurrences of `phrase` in `text`, both folded with
    // `options`, as ranges of the original text, left to right. An occurrence
    // that would start or end inside a user-perceived character of the
    // original (an "e" that carries an accent) does not count. A phrase that
    // folds to nothing has no occurrences.
    static QList<TextRange> findAll(QStringView text, QStringView phrase, FoldOptions options);

    // A text folded once, for searching many phrases in it.
    struct Haystack {
        FoldedText folded;
        // User-perceived character boundaries of the original text.
        QList<qsizetype> boundaries;
        FoldOptions options;
        // Every position of the folded text keyed by its unit (unit << 32 |
        // position, sorted), so a phrase is compared only where its first
        // unit stands.
        std::vector<quint64> unitPositions;
    };
    static Haystack haystack(QStringView text, FoldOptions options);
    // The same as the three-argument form, without folding the text again.
    static QList<TextRange> findAll(const Haystack& text, QStringView phrase);
    // The same for a phrase already folded with the haystack's options (a
    // phrase searched in many texts is folded once).
    static QList<TextRange> findAllFolded(const Haystack& text, QStringView foldedPhrase);
};

} // namespace velmora
