/*
 * Builds the published transcript by adding pieces of recognised text one after another to a
 * growing string. Both ways of assembling, from segment records and from plain strings, go through
 * the same append step, so equal pieces in equal order give equal text. That step cleans a piece,
 * asks the boundary rule whether a space is needed, and adds it. The display paragraphs are
 * derived once from the finished text. No state is kept between calls.
 */
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentStatus.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <algorithm>

namespace velmora {

namespace {

bool isASCIIAlphanumeric(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool isClosingMark(char32_t c)
{
    switch (c) {
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U')':
    case U']':
    case U'}':
    case U'"':
    case U'\'':
        return true;
    default:
        return false;
    }
}

// The text must not be empty, as the last unit is read without a check; needsEnglishBoundarySpace
// tests that first. A surrogate pair is joined into one scalar, while a lone surrogate is returned
// as it stands.
char32_t lastScalar(QStringView text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    return text[n - 1].unicode();
}

// Needs non-empty text, like lastScalar.
char32_t firstScalar(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

} // namespace

PublishedTranscriptAssembler::Document PublishedTranscriptAssembler::assemble(
    const QList<LongSessionTranscriptStore::SegmentRecord>& segments)
{
    // Pointers are sorted so that the records and their texts are not copied. They point into
    // `segments`, which must stay unchanged until the loop below ends.
    QList<const LongSessionTranscriptStore::SegmentRecord*> ordered;
    ordered.reserve(segments.size());
    for (const auto& segment : segments)
        ordered.append(&segment);
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const auto* left, const auto* right) { return left->index < right->index; });
    QString text;
    for (const auto* segment : ordered) {
        if (segment->status != LongSessionSegmentStatus::completed
            && segment->status != LongSessionSegmentStatus::empty)
            continue;
        // A revised text that is present but empty still wins: the segment then adds nothing, and
        // its first text does not come back.
        if (segment->revisedText)
            appendPublishedPiece(*segment->revisedText, text);
        else if (segment->text)
            appendPublishedPiece(*segment->text, text);
    }
    return Document { text, LongSessionRawFormatter::formatParagraphs(text) };
}

PublishedTranscriptAssembler::Document PublishedTranscriptAssembler::assemblePublishedPieces(
    const QStringList& pieces)
{
    QString text;
    for (const QString& piece : pieces)
        appendPublishedPiece(piece, text);
    return Document { text, LongSessionRawFormatter::formatParagraphs(text) };
}

qsizetype PublishedTranscriptAssembler::nonWhitespaceCharacterCount(QStringView text)
{
    // Most transcript text is Chinese and ASCII, where every unit is a
    // cluster of its own; only the rest needs the break rules.
    const bool standalone = std::all_of(
        text.begin(), text.end(), [](QChar unit) { return Graphemes::isStandaloneUnit(unit.unicode()); });
    qsizetype count = 0;
    // Each unit is a whole character here, so the units can be counted directly without searching
    // for cluster breaks.
    if (standalone) {
        for (const QChar unit : text)
            count += TextTrimming::isWhitespaceOrNewline(unit.unicode()) ? 0 : 1;
        return count;
    }
    // A cluster is white space when it starts with a white-space scalar.
    for (const TextRange& cluster : Graphemes::clusters(text))
        count += TextTrimming::isWhitespaceOrNewline(firstScalar(text.mid(cluster.location))) ? 0 : 1;
    return count;
}

// "Hello." before "World" needs a space, and so does "3" before "5", which would otherwise read
// 35. "你好" before "World" needs none, and neither does a full-width "。" before it, since only
// ASCII marks are listed.
bool PublishedTranscriptAssembler::needsEnglishBoundarySpace(QStringView committed, QStringView incoming)
{
    if (committed.isEmpty() || incoming.isEmpty())
        return false;
    const char32_t first = firstScalar(incoming);
    if (first > 0x7F || !isASCIIAlphanumeric(first))
        return false;
    // Reading the last scalar is allowed only after the empty check above.
    const char32_t last = lastScalar(committed);
    if (last <= 0x7F && isASCIIAlphanumeric(last))
        return true;
    return isClosingMark(last);
}

void PublishedTranscriptAssembler::appendPublishedPiece(const QString& piece, QString& transcript)
{
    // A recogniser's line break inside a piece is layout, not a word
    // boundary: it goes without a space in its place, unless two sentences of
    // Latin script stood on either side of it.
    const QString cleaned
        = LongSessionRawFormatter::joinLines(TextTrimming::trimmedWhitespacesAndNewlines(piece));
    // Leaving before the boundary rule keeps a blank piece from adding a stray space.
    if (cleaned.isEmpty())
        return;
    // The rule must see the cleaned piece, because a leading blank would hide its first letter,
    // and the transcript as it was before this piece. For the first piece the transcript is empty,
    // so no space is put in front.
    if (needsEnglishBoundarySpace(transcript, cleaned))
        transcript += u' ';
    transcript += cleaned;
}

} // namespace velmora
