/*
 * Cuts a transcript into windows of at most maxChars user-perceived characters and trims them.
 * chunkTranscript() walks one GraphemeIndex from left to right and asks preferredSplitIndex() for
 * a cut in each window that does not reach the end of the text. Positions are counts of characters
 * in that index, not UTF-16 offsets, so a cut does not fall inside an emoji or an accented letter.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora::LongSessionStructureService {

namespace {

// Below this a chunk size cuts nothing: the whole text is one chunk.
constexpr qsizetype kSmallestCuttingSize = 65;

bool isSentenceMark(QStringView cluster)
{
    static const QStringView marks[] = { u"。", u"！", u"？", u"；", u".", u"!", u"?", u";" };
    return std::find(std::begin(marks), std::end(marks), cluster) != std::end(marks);
}

bool isWhitespaceCluster(QStringView cluster)
{
    // An empty cluster does not count as whitespace.
    bool whitespace = !cluster.isEmpty();
    UnicodeProperties::forEachScalar(cluster, [&whitespace](char32_t c) {
        whitespace = TextTrimming::isWhitespaceOrNewline(c);
        return whitespace;
    });
    return whitespace;
}

QStringView clusterAt(const GraphemeIndex& index, qsizetype position)
{
    return index.view({ position, 1 });
}

} // namespace

std::optional<qsizetype> preferredSplitIndex(const GraphemeIndex& index, qsizetype start, qsizetype count)
{
    const qsizetype mid = std::max(qsizetype(1), count / 2);
    const auto at = [&](qsizetype offset) { return clusterAt(index, start + offset); };

    // The last blank line; earlier ones end even closer to the start.
    for (qsizetype i = count - 2; i >= 0; --i) {
        if (at(i) == u"\n" && at(i + 1) == u"\n") {
            // In a window of 100 the middle is 50: a last blank line at offsets 70 and 71 cuts at
            // 72, while one at 20 and 21 is passed over for a line break or a sentence mark.
            if (i + 2 > mid)
                return i + 2;
            break;
        }
    }
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (at(i) == u"\n") {
            if (i + 1 > mid)
                return i + 1;
            break;
        }
    }
    for (qsizetype i = count - 1; i > mid; --i) {
        if (isSentenceMark(at(i)))
            return i + 1;
    }
    return std::nullopt;
}

QStringList chunkTranscript(const QString& text, qsizetype maxChars)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return {};
    // Counted once for the whole text; every window is a range of it.
    const GraphemeIndex index(trimmed);
    const qsizetype length = index.count();
    if (maxChars < kSmallestCuttingSize || maxChars >= length)
        return { trimmed };

    QStringList chunks;
    qsizetype rest = 0;
    while (rest < length) {
        const qsizetype remaining = length - rest;
        if (remaining <= maxChars) {
            chunks.append(TextTrimming::trimmedWhitespacesAndNewlines(index.view({ rest, remaining })));
            break;
        }
        // Text without a usable separator is cut hard: 250 letters at 100 give chunks of 100, 100
        // and 50.
        const qsizetype cut = preferredSplitIndex(index, rest, maxChars).value_or(maxChars);
        const QString piece = TextTrimming::trimmedWhitespacesAndNewlines(index.view({ rest, cut }));
        if (!piece.isEmpty()) {
            chunks.append(piece);
            rest += cut;
            // Skipped here so that the next window starts on text and does not spend its
            // characters on blanks.
            while (rest < length && isWhitespaceCluster(clusterAt(index, rest)))
                ++rest;
        } else {
            chunks.append(index.substring({ rest, maxChars }));
            // Moves on by a full window, so the loop advances even when trimming leaves nothing.
            rest += maxChars;
        }
    }
    chunks.removeIf([](const QString& chunk) { return chunk.isEmpty(); });
    return chunks;
}

} // namespace velmora::LongSessionStructureService
