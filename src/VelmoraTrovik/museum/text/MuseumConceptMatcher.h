#pragma once

#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextRange.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

// Finds a keyword in a text by its name and aliases however they are
// written: in any letter case or width, an English compound spaced, joined
// or hyphenated, a mixed English and Chinese term with or without a blank
// between the scripts. Latin letters and digits match whole words only.
// Immutable once built; safe from any thread.
class MuseumConceptMatcher {
public:
    explicit MuseumConceptMatcher(const QStringList& terms);

    // The spelling variants searched, trimmed, in the order they were made.
    QStringList terms;
    // For each term its needle: the folded form with the blanks between an
    // ASCII letter or digit and a CJK ideograph removed.
    QStringList needles;
    // A needle that joins an ideograph and an ASCII letter or digit, read
    // character by character: blanks (space, tab, no-break and ideographic
    // space) may stand at each such seam, an ASCII letter or digit also
    // matches its full-width form, and letters match in any case.
    struct GappedNeedle {
        QStringList characters; // the needle's grapheme clusters
        QList<bool> gapAfter; // whether blanks may follow each
    };
    // One per term whose needle has such a seam.
    QList<GappedNeedle> gapped;

    // Every occurrence, sorted and without overlaps; at one start the longest
    // wins.
    QList<TextRange> ranges(QStringView text) const;
    // The same over a text already folded with `foldOptions()`, so many
    // matchers search one text folded once.
    QList<TextRange> ranges(const TextFolding::Haystack& haystack, QStringView text) const;
    static FoldOptions foldOptions();

    // The spellings of `terms` worth searching: each term, and for a Latin
    // compound of two to four words its spaced, joined and hyphenated forms;
    // a spelling whose needle was already made is left out.
    static QStringList orthographicVariants(const QStringList& terms);

    // The folded form with the blanks between an ASCII letter or digit and a
    // CJK ideograph removed ("AI 助手" gives "ai助手").
    static QString needle(QStringView term);
    // Where a gapped needle occurs in the text, from the front, each search
    // going on after the last occurrence; one pass, however long the text.
    static QList<TextRange> gappedRanges(const GappedNeedle& needle, QStringView text);
    // An English compound's words apart: a blank before each upper-case
    // letter that follows a lower-case letter or digit, and before the last
    // capital of a run of capitals that starts a word ("HTTPServer" gives
    // "HTTP Server", "macOSApp" gives "mac OS App").
    static QString splitCompound(const QString& term);
    // Only the blank removal, on any text.
    static QString withoutScriptGaps(const QString& text);
};

// Where exact quotations occur in one text. Remembers every answer, so a
// quote asked many times is searched once. One thread at a time.
class MuseumQuoteVerifier {
public:
    explicit MuseumQuoteVerifier(QString text);

    // The first exact, case-sensitive occurrence; none for an empty quote.
    std::optional<TextRange> firstRange(const QString& quote);
    // How many searches ran so far.
    qsizetype searchCount() const { return m_searches; }

private:
    QString m_text;
    QHash<QString, std::optional<TextRange>> m_cache;
    qsizetype m_searches = 0;
};

} // namespace velmora
