// The identity every rolling, final and cloud insight result is checked
// against before it is shown or stored, and the transcript helpers the
// rolling windows are cut with. The transcript on screen is counted once
// per revision; a check compares the covered prefix in place, which is the
// same as comparing its digest.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingWindow.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>

namespace velmora {

namespace Service = LongSessionInsightService;

// Captures what an insight result was made from and tells later whether that still holds.
// makeInsightGenerationContext records the run, session generation, store directory, purpose and
// covered prefix; isCurrentInsightGenerationContext compares them with the present state.
// Positions count the characters of the GraphemeIndex, not UTF-16 units, so text is cut through
// the index.
const GraphemeIndex& LongSessionInsightsRoad::rawTextIndex() const
{
    return m_rawTextIndex.of(m_sessionModel.rawText());
}

std::optional<LongSessionInsightsRoad::InsightGenerationContext>
LongSessionInsightsRoad::makeInsightGenerationContext(QUuid runID, qint64 rawPrefixCharacterCount)
{
    // A context is made just for the current run, and needs a bound store whose load succeeds.
    if (runID != m_insightRunID || !m_session.transcriptStore())
        return std::nullopt;
    if (!m_session.transcriptStore()->load())
        return std::nullopt;
    const GraphemeIndex& raw = rawTextIndex();
    const std::optional<QString> digest = Service::rawPrefixDigest(raw, rawPrefixCharacterCount);
    if (!digest)
        return std::nullopt;
    // The snapshot carries the prefix length in UTF-16 units as well, so a check can cut it
    // without counting again. Three characters, one of them an emoji of two units, give a length
    // of 4.
    return InsightGenerationContext { runID, m_session.boundSessionGeneration(),
        QDir::cleanPath(m_session.transcriptStore()->directory()), effectiveInsightPromptPurpose(),
        rawPrefixCharacterCount, *digest, raw.text(), raw.utf16Offset(rawPrefixCharacterCount) };
}

bool LongSessionInsightsRoad::isCurrentInsightGenerationContext(const InsightGenerationContext& context) const
{
    if (context.runID != m_insightRunID || context.sessionGeneration != m_session.boundSessionGeneration())
        return false;
    if (!m_session.transcriptStore()
        || QDir::cleanPath(m_session.transcriptStore()->directory()) != context.storeDirectory)
        return false;
    if (context.purpose != effectiveInsightPromptPurpose())
        return false;
    // The comparison stops at the covered prefix: text appended during a model call leaves the
    // context current, an edit inside the prefix does not.
    return Service::rawPrefixEquals(rawTextIndex(), context.rawPrefixCharacterCount,
        QStringView(context.rawSnapshot).first(context.rawPrefixUtf16Length));
}

std::optional<QString> LongSessionInsightsRoad::sliceRawText(qint64 start, qint64 end) const
{
    return Service::rawTextSlice(rawTextIndex(), start, end);
}

std::optional<QString> LongSessionInsightsRoad::insightBackgroundText(qint64 before, qint64 windowChars) const
{
    const std::optional<GraphemeIndex::Range> range = Service::rollingBackgroundRange(before, windowChars);
    if (!range)
        return std::nullopt;
    return sliceRawText(range->start, range->end());
}

std::shared_ptr<StructurePipeline> LongSessionInsightsRoad::makeInsightPipeline() const
{
    // A missing factory ends the program through qFatal; there is no fallback pipeline.
    if (!m_makePipeline)
        qFatal("LongSessionCoordinator: an insight run lacks makeStructurePipeline");
    return m_makePipeline();
}

CancellationToken LongSessionInsightsRoad::currentInsightTaskToken() const
{
    // Without a running task the caller gets a default-constructed token, not one tied to a run.
    return m_insightTask ? m_insightTask->token() : CancellationToken();
}

} // namespace velmora
