/*
 * Places the next window and its background by character offsets, and cuts or compares prefixes of
 * the transcript. The free functions return nothing, or false, for offsets outside the text, so
 * callers must test the result. The class at the end keeps one index between calls, which spares a
 * full recount when the transcript only grows.
 */
#include "VelmoraTrovik/sessions/insights/InsightRollingWindow.h"

#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <algorithm>

namespace velmora::LongSessionInsightService {

std::optional<RollingWindowBounds> rollingWindowFrom(const GraphemeIndex& raw, qsizetype start)
{
    const qsizetype count = raw.count();
    if (start < 0 || start >= count)
        return std::nullopt;
    const qsizetype target = std::min(start + kRollingWindowTargetChars, count);
    const qsizetype snapped = snappedCutIndex(raw, start, target);
    // Snapping can move the cut past the target, so the limits are applied after it.
    const qsizetype end = std::min({ snapped, start + kRollingWindowMaxChars, count });
    if (start >= end)
        return std::nullopt;
    return RollingWindowBounds { start, end };
}

std::optional<GraphemeIndex::Range> rollingBackgroundRange(qsizetype start, qsizetype windowChars)
{
    if (start <= 0)
        return std::nullopt;
    const qsizetype room = kRollingContextChars - windowChars - kRollingContextReserveChars;
    if (room <= 0)
        return std::nullopt;
    // A window of 2,200 leaves 3,000 − 2,200 − 260 = 540, capped at 500; with `start` at 300 the
    // range is 0 to 300.
    const qsizetype take = std::min(room, kRollingBackgroundMaxChars);
    const qsizetype from = std::max<qsizetype>(0, start - take);
    return GraphemeIndex::Range { from, start - from };
}

std::optional<QString> rawTextSlice(const GraphemeIndex& raw, qsizetype start, qsizetype end)
{
    if (start < 0 || start >= end || end > raw.count())
        return std::nullopt;
    return raw.substring({ start, end - start });
}

std::optional<QString> rawPrefixDigest(const GraphemeIndex& raw, qint64 count)
{
    if (count < 0 || count > raw.count())
        return std::nullopt;
    return LongSessionStableSHA256::hexDigest(QStringView(raw.text()).first(raw.utf16Offset(count)));
}

bool rawPrefixEquals(const GraphemeIndex& raw, qint64 count, QStringView prefix)
{
    if (count < 0 || count > raw.count())
        return false;
    // The size test comes first, so the prefix ends at a character boundary and `first` stays in
    // range.
    return raw.utf16Offset(count) == prefix.size() && QStringView(raw.text()).first(prefix.size()) == prefix;
}

const GraphemeIndex& RollingTranscriptIndex::of(const QString& text)
{
    // Sizes are compared first to avoid most full text comparisons while the text grows. The
    // returned reference is to the member, so a later call with other text changes what it shows.
    if (m_index.text().size() != text.size() || m_index.text() != text)
        m_index = GraphemeIndex::extending(std::move(m_index), text);
    return m_index;
}

} // namespace velmora::LongSessionInsightService
