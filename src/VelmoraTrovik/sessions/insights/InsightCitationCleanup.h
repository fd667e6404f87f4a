#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <QString>
#include <QStringView>

#include <optional>

// Removal of the traces models copy from their prompts into an answer:
// source ids in brackets or in runs ("S000012和S000013"), paragraphs that
// list source ids or evidence, and section markers. Text that also occurs in
// the user's own source is always kept, so a transcript that really mentions
// such a code keeps it. Also the snapping of a transcript cut to a sentence
// end. Pure, stateless functions; any thread; the patterns are built once.
namespace velmora::LongSessionInsightService {

// The answer without generated protocol paragraphs, source citations and
// marker words that do not occur in `source`, with empty brackets, runs of
// blank lines and separators left orphaned by the removal tidied. Empty when
// a pattern gave up on the answer.
QString removingSourceCitations(QStringView text, QStringView source);
// The paragraphs (runs of non-blank lines) that are not generated protocol,
// trimmed and joined by one blank line; line ends become line feeds. None
// when a pattern gave up on a paragraph.
std::optional<QString> removingGeneratedProtocolParagraphs(QStringView text, QStringView source);
// A trimmed paragraph that holds a marker word, starts with a source-id
// heading, or starts with an evidence heading and names a protocol id; never
// one that occurs in the source. None when a pattern gave up on it.
std::optional<bool> isGeneratedProtocolParagraph(QStringView paragraph, QStringView source);
// Deletes every match of `regex` (last to first) unless one of its
// `identifiers` matches, or the whole match, occurs in the source. False
// when a pattern gave up, the text then cleaned in part.
bool removeMatches(const std::optional<RegularExpression>& regex, QString& text, QStringView source,
    const std::optional<RegularExpression>& identifiers);
// Deletes every match (last to first) unless it occurs in the source, as it
// is or with "[", "]", "*" and spaces trimmed from its ends. False when the
// pattern gave up.
bool removeAbsentLiteralMatches(
    const std::optional<RegularExpression>& regex, QString& text, QStringView source);
// Empty brackets deleted, runs of blank lines made one blank line, trimmed;
// none when a pattern gave up.
std::optional<QString> normalizedProtocolCleanupWhitespace(QStringView text);

// The sentence end nearest to `target` within 200 characters on either side
// and after `from`, as the offset just past the ender (the earlier of two
// equally near); `target` itself, raised to `from` and kept within the text,
// when there is none or the target is the text's end.
qsizetype snappedCutIndex(const GraphemeIndex& rawText, qsizetype from, qsizetype target);
qsizetype snappedCutIndex(const QString& rawText, qsizetype from, qsizetype target);

} // namespace velmora::LongSessionInsightService
