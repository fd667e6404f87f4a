#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace velmora {

// User-perceived characters (extended grapheme clusters) of UTF-16 text.
// Every offset is a UTF-16 offset into the text given. Safe from any thread.
class Graphemes {
public:
    // The clusters in order; they tile the text without gaps.
    static QList<TextRange> clusters(QStringView text);

    // Every cluster boundary: 0, each cluster's end, so size() == count + 1
    // (just {0} for empty text).
    static QList<qsizetype> boundaries(QStringView text);

    static qsizetype count(QStringView text);

    // Whether a UTF-16 unit is a whole cluster wherever it stands: no
    // cluster rule joins it to a neighbour (it is no CR, mark, joiner,
    // Hangul jamo, regional indicator or surrogate). Text made only of such
    // units has one cluster per unit. Covers the usual units of Chinese and
    // English text; false for any other.
    static bool isStandaloneUnit(char16_t unit)
    {
        return (unit >= 0x20 && unit < 0x7F) || unit == u'\t' || unit == u'\n'
            || (unit >= 0xA0 && unit <= 0xFF) || (unit >= 0x2010 && unit <= 0x2027)
            || (unit >= 0x2030 && unit <= 0x205E) || (unit >= 0x3000 && unit <= 0x3029)
            || (unit >= 0x3030 && unit <= 0x303F) || (unit >= 0x3400 && unit <= 0x4DBF)
            || (unit >= 0x4E00 && unit <= 0x9FFF) || (unit >= 0xFF01 && unit <= 0xFF60);
    }

    // Whether a UTF-16 offset falls between two clusters; 0 and the text's
    // length always do, offsets outside the text never.
    static bool isBoundary(QStringView text, qsizetype offset);

    // The first `count` clusters (the whole text when it has no more).
    static QString prefix(QStringView text, qsizetype count);

    // The text cut to its first `maxCount` clusters with `suffix` appended,
    // or the text unchanged when it has no more than `maxCount` clusters.
    static QString truncated(
        QStringView text, qsizetype maxCount, QStringView suffix = QStringView(u"\u2026"));

    // The paragraphs holding a range: from the start of the paragraph of its
    // first unit to the end of the paragraph of its last, the closing break
    // included. A paragraph ends at LF, CR, U+2029, or a CR LF pair taken as
    // one break. The range is clamped to the text first.
    static TextRange paragraphRange(QStringView text, TextRange range);
    // A range widened at both ends to whole clusters, so no surrogate pair or
    // combining sequence is cut; clamped to the text first.
    static TextRange wholeClusters(QStringView text, TextRange range);
};

} // namespace velmora
