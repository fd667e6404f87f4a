// What every rolling insight call is made with: the language hint, the
// session's raw snapshot and provenance recorder, and the text of a failed
// window; and the rolling round that picks the cloud or the local road.

#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"

#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"

namespace velmora {

namespace Service = LongSessionInsightService;

namespace {

// Prepares what a rolling insight call needs and runs one round on the cloud or the local road.
// Building the environment stops at the first step that fails and hands that error back to the
// caller. A round tells whether it moved forward by comparing the digested and scheduled positions
// from before and after the awaited work, not by asking the road for a result.
const QString kInsightOperation = QStringLiteral("观点");

} // namespace

// The language detected in the transcript wins over the chosen recognition language; "mixed" is
// the answer when neither gives one.
QString LongSessionInsightsRoad::insightLanguageHint() const
{
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(m_sessionModel.rawText()))
        return toString(*detected);
    if (const std::optional<LongSessionLanguage> chosen
        = longSessionLanguageFromString(m_sessionModel.recognitionLanguageRaw()))
        return toString(*chosen);
    return QStringLiteral("mixed");
}

LongSessionMessage LongSessionInsightsRoad::rollingFailureText(const Error& error) const
{
    // A generation that could not be recorded says so: its text outranks
    // every other reason.
    if (error.as<LongSessionGenerationProvenanceRecordingError>()
        || error.domain() == QLatin1String("Velmora.LongSession.GenerationProvenance"))
        return error.messages();
    // The pointer is null for any other kind of error, and the message is then built from nullopt
    // instead of a structure error.
    const StructureError* structure = error.as<StructureError>();
    return insightFailureMessage(structure ? std::optional<StructureError>(*structure) : std::nullopt,
        longSessionCloudAPIKeyToMask(m_settings));
}

Result<LongSessionInsightService::InsightCallEnvironment> LongSessionInsightsRoad::insightCallEnvironment(
    const InsightGenerationContext& context, StructurePipeline& pipeline, CancellationToken cancel) const
{
    const LongSessionTranscriptStore store(context.storeDirectory, m_storeEnvironment);
    // The raw snapshot comes before the recorder, and both must succeed: a caller that receives an
    // environment can rely on the transcript being stored and the recorder existing.
    if (const Result<void> snapshot = store.ensureNonemptyRawSnapshotForAnalysis(m_sessionModel.rawText());
        !snapshot)
        return std::unexpected(snapshot.error());
    Result<LongSessionGenerationProvenance::Recorder> recorder
        = requiredGenerationProvenanceRecorder(m_provenance, store, kInsightOperation);
    if (!recorder)
        return std::unexpected(recorder.error());
    return Service::InsightCallEnvironment { m_settings, pipeline, std::move(*recorder),
        m_provenance.analysisRuns(), &m_storeEnvironment, m_historyFolderName, {}, std::move(cancel) };
}

// Returns true when the round moved a position. The settings are taken by reference and used after
// the coroutine may have suspended, so the caller must keep them alive until the task finishes.
QCoro::Task<bool> LongSessionInsightsRoad::performRollingGeneration(
    const AppSettings& settings, QUuid runID, std::optional<LongSessionPromptPurpose> purpose)
{
    // A round whose run was replaced, for instance by cancelInsights() drawing a new id, ends here
    // without touching anything.
    if (runID != m_insightRunID || !purpose)
        co_return false;
    const int digestedBefore = m_insightDigestedCharCount;
    const qint64 scheduledBefore = m_cloudRollingProgress ? m_cloudRollingProgress->scheduledThroughChar : 0;
    // Created before the first co_await, because this object may be destroyed while the round is
    // suspended; no member may be read afterwards until the guard has been checked.
    const LifetimeGuard<LongSessionInsightsRoad> alive(this);
    if (usesCloudLiveRolling(settings))
        co_await performCloudLiveRollingGeneration(settings, runID, *purpose);
    else
        co_await performLocalRollingGeneration(settings, runID, *purpose);
    if (!alive)
        co_return false;
    const qint64 scheduledAfter = m_cloudRollingProgress ? m_cloudRollingProgress->scheduledThroughChar : 0;
    // Either position is enough: digested 1200 before and after, with scheduled going from 3000 to
    // 4500, gives true. The test is for inequality, so a schedule that was reset also counts as a
    // change.
    co_return m_insightDigestedCharCount != digestedBefore || scheduledAfter != scheduledBefore;
}

} // namespace velmora
