// The insight steps both transcription roads take at fixed moments: after
// each accepted segment (is a rolling window due?), when a transcription
// ends (the final insights, once per run) or ends incomplete (the insights
// fail with the reason), and the prefix digest every insight generation is
// checked against.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnded.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QPointer>

namespace velmora {

namespace {

// New characters after which a rolling window is due.
constexpr qint64 kRollingWindowCharacters = 1500;

// Decides when new transcript text makes a rolling window due, finalises a run's insights, and
// ends them as failed when the transcription is incomplete. New text reaches
// noteTranscriptAdvanced, which measures it from the point already digested, scheduled or rejected
// and starts a generation. Rolling rounds and the finalisation share m_insightTask, so
// finalizeRollingInsights waits for the task there before putting its own in. Run, session or
// object may change during a wait, so they are compared again afterwards, directories by cleaned
// path so that two spellings of one path match.
std::optional<QString> cleanDirectory(const std::optional<LongSessionTranscriptStore>& store)
{
    if (!store)
        return std::nullopt;
    return QDir::cleanPath(store->directory());
}

QString incompleteTranscriptionText(AppLanguage lang)
{
    return localizedLiteral(lang, "转写尚未完整结束，未自动生成总结。你仍可手动提炼当前已保存的原文。",
        "轉寫尚未完整結束，未自動產生總結。你仍可手動擷取目前已儲存的原文。",
        "Transcription has not fully finished, so automatic notes were not generated. You can still extract "
        "insights from the currently saved transcript.");
}

// Used when there is no error, when its kind is not one shown to the user, or when sanitising
// leaves no message.
QString genericInsightFailure(AppLanguage lang)
{
    return localizedLiteral(lang, "观点整理未完成，原文和已有内容已保留。可稍后重新整理。",
        "觀點整理未完成，原文和已有內容已保留。可稍後重新整理。",
        "Insights are incomplete. The transcript and existing content are preserved. You can try organizing "
        "them again later.");
}

} // namespace

void LongSessionInsightsRoad::takeTranscriptAdvanced()
{
    noteTranscriptAdvanced(m_settings);
}

void LongSessionInsightsRoad::noteTranscriptAdvanced(const AppSettings& settings)
{
    // The text appended to an earlier session is not digested while recording.
    if (m_session.isContinuationRecording())
        return;
    const LongSessionPhase phase = m_sessionModel.phase();
    // A draining file run still starts windows; a draining live session does not.
    const bool eligible = phase == LongSessionPhase::recording
        || (m_sessionModel.mode() == LongSessionMode::file && phase == LongSessionPhase::draining);
    if (!m_sessionModel.liveInsightsEnabled() || !eligible || !effectiveInsightPromptPurpose())
        return;
    const bool cloud = usesCloudLiveRolling(settings);

    if (m_sessionModel.insightPhase() == LongSessionInsightPhase::paused) {
        // Any pressure below critical lifts the pause. The test is made as text arrives, so a
        // paused run waits here for the next advance.
        if (m_memoryGuard.currentPressure() == SystemMemoryPressureGuard::Level::critical)
            return;
        m_insightsState.roundsResumed();
    }
    const qint64 rawCharacters = rawTextIndex().count();
    // A rejected local window is tried again once enough new text follows it.
    if (!cloud && m_sessionModel.insightPhase() == LongSessionInsightPhase::failed && m_insightRejectedWindowEnd
        && rawCharacters - *m_insightRejectedWindowEnd >= kRollingWindowCharacters)
        m_insightsState.roundsResumed();
    // Has to follow the two resumes above, which can turn a paused or failed phase into running.
    if (m_sessionModel.insightPhase() != LongSessionInsightPhase::running)
        return;

    // With 3000 characters digested and a local window rejected at 4500, counting starts at 4500:
    // a text of 5200 is not due, one of 6000 is. Counted from 3000, the rejected window would be
    // due again at once.
    qint64 base = m_insightDigestedCharCount;
    if (cloud && m_cloudRollingProgress)
        base = m_cloudRollingProgress->scheduledThroughChar;
    else if (!cloud && m_insightRejectedWindowEnd)
        base = *m_insightRejectedWindowEnd;
    const qint64 fresh = rawCharacters - base;
    bool due = fresh >= kRollingWindowCharacters;
    if (cloud) {
        const qint64 pending = m_cloudRollingProgress ? m_cloudRollingProgress->pendingThroughChar : base;
        // Text scheduled to 3000 with 4500 pending is due at 3001, since a window is still owed.
        // With nothing pending it waits for 4500. No text past the base means not due, even with a
        // window pending.
        due = fresh >= 1 && (base < pending || fresh >= kRollingWindowCharacters);
    }
    if (due)
        startRollingInsightGeneration(settings);
}

// Returns once the finalisation has ended, or early if there is nothing to finalise. The settings
// are held by reference across the waits, so the caller must keep them alive until this task ends.
QCoro::Task<> LongSessionInsightsRoad::finalizeRollingInsights(const AppSettings& settings)
{
    const std::optional<LongSessionPromptPurpose> purpose = effectiveInsightPromptPurpose();
    if (!m_sessionModel.liveInsightsEnabled() || !purpose)
        co_return;
    QPointer<LongSessionInsightsRoad> self(this);
    // The session bound when the manifest was read is still the one bound.
    const auto stillBound = [this, asked = m_session.boundSessionGeneration(),
                                askedDirectory = cleanDirectory(m_session.transcriptStore())] {
        return m_session.boundSessionGeneration() == asked
            && cleanDirectory(m_session.transcriptStore()) == askedDirectory;
    };
    const bool incompleteAtFirst = co_await insightTranscriptIsIncomplete();
    // The pointer is tested first because stillBound reads members of this object.
    if (!self || !stillBound())
        co_return;
    if (incompleteAtFirst) {
        co_await failInsightsOfIncompleteTranscription();
        co_return;
    }
    // Taken after the first read; the checks after the next waits compare against these values.
    const QUuid runID = m_insightRunID;
    const QUuid generation = m_session.boundSessionGeneration();
    const std::optional<QString> directory = cleanDirectory(m_session.transcriptStore());

    // A finalisation of this run is under way: its end is awaited.
    if (m_insightFinalizationRunID == runID) {
        // The handle is copied out, as the member may be reset or replaced during the wait.
        if (const std::optional<TaskHandle> task = m_insightTask)
            co_await task->finished();
        co_return;
    }
    // A rolling round still running finishes first.
    if (const std::optional<TaskHandle> task = m_insightTask) {
        co_await task->finished();
        if (!self)
            co_return;
    }
    // A new run, another session or a changed purpose ends this call. The purpose is compared with
    // the model's own, so one that came from effectiveInsightPromptPurpose while the model holds
    // none also stops here.
    if (m_insightRunID != runID || m_session.boundSessionGeneration() != generation
        || cleanDirectory(m_session.transcriptStore()) != directory || !m_sessionModel.insightPromptPurpose()
        || m_sessionModel.insightPromptPurpose() != purpose)
        co_return;
    // Read again because the status may have changed while the round was finishing.
    const bool incomplete = co_await insightTranscriptIsIncomplete();
    if (!self || m_session.boundSessionGeneration() != generation
        || cleanDirectory(m_session.transcriptStore()) != directory)
        co_return;
    if (incomplete) {
        co_await failInsightsOfIncompleteTranscription();
        co_return;
    }
    // Another caller may have begun the finalisation during the waits above; its task is then
    // awaited instead of starting a second.
    if (m_insightFinalizationRunID == runID) {
        if (const std::optional<TaskHandle> task = m_insightTask)
            co_await task->finished();
        co_return;
    }
    // Each run is finalised at most once.
    if (m_insightFinalizationAttemptedRunID == runID)
        co_return;
    m_insightTask.reset();
    // Leaves before the attempt is marked, so the run does not count as attempted.
    if (m_sessionModel.insights().insightFinalNotesGenerated())
        co_return;

    // Read before finalizationStarted sets the phase to running.
    const bool wasFailed = m_sessionModel.insightPhase() == LongSessionInsightPhase::failed;
    const bool cloud = usesCloudLiveRolling(settings);
    // No co_await lies between the tests above and these marks, so another caller on this thread
    // cannot get in between.
    m_insightFinalizationRunID = runID;
    m_insightFinalizationAttemptedRunID = runID;
    m_insightsState.finalizationStarted();

    const InsightFinalization capture { runID, generation, directory, *purpose, wasFailed, cloud };
    auto body = [self, &settings, capture](CancellationToken cancel) {
        return runInsightFinalization(self, settings, capture, cancel);
    };
    const TaskHandle task = spawnTask(std::move(body));
    // Stored before the wait, so that callers finding the run's ID set have a task to await.
    m_insightTask = task;
    // The settings stay alive: this frame waits for the task.
    co_await task.finished();
}

void LongSessionInsightsRoad::finishInsightsForIncompleteTranscription()
{
    // Not waited for: the writer keeps the order of the writes asked of it.
    (void)failInsightsOfIncompleteTranscription();
}

QCoro::Task<> LongSessionInsightsRoad::failInsightsOfIncompleteTranscription()
{
    // While a live session is active the phase step is not even asked for, and its screen keeps
    // its phase.
    if (!m_sessionModel.isLiveActive()
        && !m_sessionModel.advancePhase(LongSessionPhaseEvent::insightsFoundTranscriptIncomplete)) {
        // Were the step refused, the insights of the incomplete transcript
        // still end as failed and are stored.
    }
    if (!m_sessionModel.liveInsightsEnabled() || !m_sessionModel.insightPromptPurpose())
        co_return;
    // Cancelling comes first, so the failed phase and its reason are what remain afterwards.
    cancelInsights();
    m_insightsState.transcriptionFoundIncomplete(LongSessionMessage::of<&incompleteTranscriptionText>());
    co_await persistInsights();
}

void LongSessionInsightsRoad::takeEndedLiveSession(const LongSessionLiveSessionEnded& ended)
{
    // An incomplete continuation leaves the insights of the earlier text alone, as its text was
    // not digested while recording.
    if (!ended.continuation && ended.outcome == LongSessionLiveSessionEnded::Outcome::incomplete)
        finishInsightsForIncompleteTranscription();
}

std::optional<QString> LongSessionInsightsRoad::rawPrefixSHA256(const QString& text, qint64 characterCount)
{
    // Lengths are in graphemes, so a letter with a combining accent counts as one. Asking for 4 of
    // "abc" gives no digest instead of the digest of a shorter text; 0 gives that of the empty
    // prefix.
    if (characterCount < 0 || Graphemes::count(text) < characterCount)
        return std::nullopt;
    return LongSessionStableSHA256::hexDigest(Graphemes::prefix(text, characterCount));
}

QString LongSessionInsightRun::insightFailureMessage(
    const std::optional<StructureError>& error, AppLanguage lang, const std::optional<QString>& apiKey)
{
    using Kind = StructureError::Kind;
    if (error
        && (error->kind == Kind::modelMissing || error->kind == Kind::http
            || error->kind == Kind::providerUnavailable || error->kind == Kind::underlying
            || error->kind == Kind::endpointNotFound || error->kind == Kind::unauthorized)) {
        // The key goes to the sanitiser with the provider's text; an empty result falls through to
        // the generic message.
        if (auto sanitized
            = OpenAICompatibleClient::sanitizedProviderErrorMessage(errorMessage(*error, lang), apiKey))
            return *sanitized;
    }
    return genericInsightFailure(lang);
}

LongSessionMessage LongSessionInsightRun::insightFailureMessage(
    const std::optional<StructureError>& error, const std::optional<QString>& apiKey)
{
    // All three languages are built now, so neither the error nor the key has to be kept for a
    // later language change.
    return LocalizedText { insightFailureMessage(error, AppLanguage::zhCN, apiKey),
        insightFailureMessage(error, AppLanguage::zhTW, apiKey),
        insightFailureMessage(error, AppLanguage::en, apiKey) };
}

void LongSessionInsightsRoad::pauseInsightsForMemoryPressure()
{
    // A failed, completed or idle phase must not become paused, since noteTranscriptAdvanced would
    // later resume it as running.
    if (m_sessionModel.insightPhase() != LongSessionInsightPhase::running)
        return;
    m_insightsState.roundsPausedForMemory();
    // Not waited for: the writer keeps the order of the writes asked of it.
    (void)persistInsights();
}

} // namespace velmora
