#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Paragraphs for a raw long-session transcript. Formatting only ever changes
// line breaks (a run of them between two sentences of Latin script becomes
// one space): every other character of the raw text stays, in order, so a
// position found in the raw text can be carried over to what the reader
// sees. Lengths and positions count user-perceived characters (extended
// grapheme clusters; "\r\n" is one). Pure; safe from any thread.
namespace velmora::LongSessionRawFormatter {

// The text's line breaks removed: lines are joined with nothing between them,
// except that a run of breaks after a Latin letter or digit with ". ! ?" (and
// any closing quotes or brackets) and before a Latin letter or digit leaves
// one space, so "south.\n\nNext" reads "south. Next"; Chinese text gains none.
QString joinLines(QStringView text);

// The text's lines joined (joinLines), then, when more than 320 characters
// are left, cut into paragraphs
// separated by "\n\n". A paragraph cut out of a long text ends at the first
// sentence end (。！？!? and the closing quotes or brackets after it) from
// its 181st to its 320th character (an ASCII full stop counts only before a
// space or tab, so decimals and versions go on, and an ASCII ! or ? only
// where no Latin letter or digit follows), with the spaces after it, else at
// the last pause mark (，,；;：:、 space, tab) in that stretch, else after 320
// characters (319 where a cut after 320 would be joined again with a space).
// Formatting formatted text gives it back unchanged.
QString formatParagraphs(QStringView text);

// The text without its line feeds and carriage returns.
QString losslessCore(QStringView text);

// Character ranges of `engineText` carried over to `formattedText`, which
// must be the same text with only its line breaks changed (one space may
// stand where a run of them was); none when it is
// not, or when a range is empty, starts below 0, ends past the engine text or
// holds only line breaks. A mapped range runs from the first to the last
// character of its range that is no line break, so it takes in any
// paragraph breaks between them. The ranges keep their order; an empty list
// maps to an empty list.
std::optional<QList<GraphemeIndex::Range>> mapEngineRanges(
    const QList<GraphemeIndex::Range>& ranges, QStringView engineText, QStringView formattedText);

} // namespace velmora::LongSessionRawFormatter
