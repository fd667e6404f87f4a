// The preview line under the transcript: what of the recognizer's partial
// text the transcript does not already end with, compared on letters,
// marks, numbers and CJK ideographs alone, and the shown line kept until
// what it was worked out from changes.

#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"

#include <algorithm>

namespace velmora {

namespace {

// The containment test looks at this many normalized characters of the
// transcript's end at least, and at the partial's length plus the margin.
constexpr qsizetype kContainmentWindow = 160;
constexpr qsizetype kContainmentMargin = 32;
// A shorter overlap between the transcript's end and the partial's start
// is taken for chance.
constexpr qsizetype kChanceOverlap = 3;

// The comparable core of one character: lower-cased when it is a letter,
// mark, number or CJK unified ideograph, else nothing.
QString normalizedCharacter(QStringView cluster)
{
    if (cluster.isEmpty())
        return {};
    const char32_t first = UnicodeProperties::firstScalar(cluster);
    const bool kept = UnicodeProperties::isLetter(first) || UnicodeProperties::isMark(first)
        || UnicodeProperties::isNumber(first) || (first >= 0x4E00 && first <= 0x9FFF);
    if (!kept)
        return {};
    return TextFolding::folded(cluster, FoldOption::lowercase);
}

// The normalized characters of `text`, one entry per kept character.
QStringList normalizeForPartialOverlap(QStringView text)
{
    QStringList normalized;
    for (const TextRange& cluster : Graphemes::clusters(text)) {
        QString core = normalizedCharacter(text.mid(cluster.location, cluster.length));
        if (!core.isEmpty())
            normalized.append(std::move(core));
    }
    return normalized;
}

// The last `count` normalized characters of `text` (fewer when it has no
// more), read from a tail of the text that is doubled until it holds them,
// so a long transcript is not walked whole.
QStringList normalizedTail(QStringView text, qsizetype count)
{
    qsizetype span = count * 4 + 64;
    while (true) {
        const bool whole = span >= text.size();
        QStringView tail = whole ? text : text.last(span);
        // The cut may fall inside a character: its first cluster is left out.
        if (!whole) {
            const QList<TextRange> clusters
                = Graphemes::clusters(tail.first(std::min<qsizetype>(tail.size(), 64)));
            if (!clusters.isEmpty())
                tail = tail.mid(clusters.first().length);
        }
        QStringList normalized = normalizeForPartialOverlap(tail);
        if (whole || normalized.size() >= count) {
            if (normalized.size() > count)
                normalized.remove(0, normalized.size() - count);
            return normalized;
        }
        span *= 2;
    }
}

bool containsRun(const QStringList& haystack, const QStringList& needle)
{
    if (needle.size() > haystack.size())
        return false;
    return std::search(haystack.cbegin(), haystack.cend(), needle.cbegin(), needle.cend()) != haystack.cend();
}

} // namespace

LongSessionPreviewLine::LongSessionPreviewLine()
    : m_partialDisplayCacheOrigin(LongSessionSessionOrigin::unknown)
{
}

QString LongSessionPreviewLine::shown(quint64 rawRevision, const QString& rawText, const QString& partialText,
    LongSessionSessionOrigin origin) const
{
    // The origin is part of the key too: the same preview shows otherwise
    // for a live and for a file session.
    if (m_partialDisplayCacheRaw == rawRevision && m_partialDisplayCachePartial == partialText
        && m_partialDisplayCacheOrigin == origin)
        return m_partialDisplayCacheValue;
    const QString candidate = origin == LongSessionSessionOrigin::live
        ? partialText
        : novelPartialForDisplay(rawText, partialText);
    m_partialDisplayCacheValue
        = candidate.isEmpty() ? QString() : LongSessionRawFormatter::formatParagraphs(candidate);
    m_partialDisplayCacheRaw = rawRevision;
    m_partialDisplayCachePartial = partialText;
    m_partialDisplayCacheOrigin = origin;
    return m_partialDisplayCacheValue;
}

QString LongSessionPreviewLine::novelPartialForDisplay(const QString& rawText, const QString& partialText)
{
    const QString partial = TextTrimming::trimmedWhitespacesAndNewlines(partialText);
    if (partial.isEmpty())
        return {};
    const QString raw = TextTrimming::trimmedWhitespacesAndNewlines(rawText);
    if (raw.isEmpty())
        return partial;
    const QStringList normalizedPartial = normalizeForPartialOverlap(partial);
    if (normalizedPartial.isEmpty())
        return {};
    const qsizetype window = std::max(normalizedPartial.size() + kContainmentMargin, kContainmentWindow);
    // Only the transcript's end matters: the window is at least as long as
    // any overlap the search below can find.
    const QStringList tail = normalizedTail(raw, window);
    if (containsRun(tail, normalizedPartial))
        return {};
    qsizetype overlap = 0;
    for (qsizetype k = std::min(tail.size(), normalizedPartial.size()); k > 0; --k) {
        if (std::equal(tail.cend() - k, tail.cend(), normalizedPartial.cbegin())) {
            overlap = k;
            break;
        }
    }
    if (overlap <= kChanceOverlap)
        return partial;
    if (overlap >= normalizedPartial.size())
        return {};
    qsizetype cut = partial.size();
    qsizetype reached = 0;
    for (const TextRange& cluster : Graphemes::clusters(partial)) {
        if (!normalizedCharacter(QStringView(partial).mid(cluster.location, cluster.length)).isEmpty())
            ++reached;
        if (reached >= overlap) {
            cut = cluster.location + cluster.length;
            break;
        }
    }
    QString rest = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(partial).mid(cut));
    while (!rest.isEmpty() && UnicodeProperties::isPunctuation(UnicodeProperties::firstScalar(rest))) {
        const QList<TextRange> clusters = Graphemes::clusters(rest);
        rest = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(rest).mid(clusters.first().length));
    }
    return rest;
}

} // namespace velmora
