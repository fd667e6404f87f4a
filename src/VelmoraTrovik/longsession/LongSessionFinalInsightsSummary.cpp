// The final insights of a session: the post-meeting analysis run for the
// session's purpose, and its progress landed, while the run may still change
// the screen, on the insight panel.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QDir>
#include <QPointer>

namespace velmora {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// The manifest and the transcript as the session presents it, read together.
struct StoredSource {
    // An error here ends the run through applyFinalInsightFailure before presented is looked at.
    Result<LongSessionTranscriptStore::Manifest> manifest;
    // Filled only when the manifest loaded; without it the run keeps the text it started with.
    std::optional<QString> presented;
};

} // namespace

// Walks both texts in step and compares only the characters that are not whitespace. "a b" and
// "ab" count as the same, and so do an empty text and one of blanks.
bool LongSessionFinalInsights::sameTextButLayout(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.size() && a[i].isSpace())
            ++i;
        while (j < b.size() && b[j].isSpace())
            ++j;
        // Whitespace is skipped on both sides first, so trailing blanks do not matter: "ab "
        // against "ab" reaches both ends and is true. "ab" against "abc" ends on one side only and
        // is false.
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
}

LongSessionFinalInsights::LongSessionFinalInsights(LongSessionSessionModel& sessionModel,
    LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript,
    LongSessionInsights& insightsState, AppSettings& settings,
    const LongSessionTranscriptStore::Environment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    LongSessionPostMeetingAnalysis* postMeetingAnalysis, LongSessionAnalysisRunTable* analysisRuns,
    LongSessionInsightsHost& host, LongSessionInsightRun& run)
    : m_sessionModel(sessionModel)
    , m_historyPaging(historyPaging)
    , m_transcript(transcript)
    , m_insightsState(insightsState)
    , m_settings(settings)
    , m_storeEnvironment(storeEnvironment)
    , m_storeWriter(storeWriter)
    , m_postMeetingAnalysis(postMeetingAnalysis)
    , m_analysisRuns(analysisRuns)
    , m_host(host)
    , m_run(run)
{
}

LongSessionFinalInsights::~LongSessionFinalInsights() = default;

// Decides whether a run may change the panel, which is stricter than still being held: a cloud job
// can go on for a session that is no longer on screen.
bool LongSessionFinalInsights::isVisibleFinalInsightContext(const InsightGenerationContext& context) const
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(context.storeDirectory));
    // The map is keyed by the cleaned path. Once a job with this run ID is found it decides alone,
    // and the insight run of the screen is not asked.
    if (job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID) {
        if (job->second.task && job->second.task->isCancelled())
            return false;
        if (!m_sessionModel.isActiveSessionDirectory(context.storeDirectory))
            return false;
        if (m_sessionModel.insightPromptPurpose() != context.purpose)
            return false;
        // This comparison is exact, whitespace included, unlike sameTextButLayout. Any edit of the
        // text on screen hides the job's results from the panel.
        return m_sessionModel.rawText() == job->second.rawText;
    }
    return m_run.isCurrentInsightGenerationContext(context);
}

// Runs in a fixed order: check the hold, settle the preview, read the store, build the request,
// run the analysis, apply the outcome. The settings come by reference and are used after
// suspensions, so the caller must keep them alive until the task ends; the context is a copy.
QCoro::Task<> LongSessionFinalInsights::runInsightSummaryMerge(const AppSettings& settings,
    InsightGenerationContext context, LongSessionPromptPurpose purpose, bool userInitiated,
    bool userInitiatedContinuation, std::optional<QString> frozenRawText, CancellationToken cancel)
{
    const QString directory = QDir::cleanPath(context.storeDirectory);
    // The cloud job of the session that is still registered for this run, or
    // the insight run of the session on screen.
    const auto holds = [this, &directory, &context] {
        // The job is looked up anew on each call, because the map may change while the coroutine
        // is suspended and a kept iterator could dangle.
        const auto job = m_cloudFinalInsightJobs.find(directory);
        const bool ownJob
            = job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID;
        return ownJob || m_run.isCurrentInsightGenerationContext(context);
    };
    if (!holds())
        co_return;
    // After every suspension self is tested before holds(), since holds() reaches through this and
    // would touch a destroyed object.
    QPointer<LongSessionFinalInsights> self(this);
    QString text = frozenRawText ? *frozenRawText : m_sessionModel.rawText();

    bool keepRollingPreview = false;
    // Only automatic runs are held back by an incomplete transcript; a run the user asked for goes
    // ahead with the text there is.
    if (!userInitiated) {
        const bool incomplete = co_await m_run.insightTranscriptIsIncomplete();
        if (!self || !holds())
            co_return;
        if (incomplete) {
            m_run.finishInsightsForIncompleteTranscription();
            co_return;
        }
        // The rolling items stay visible only in an automatic meeting run, when no final notes
        // exist yet and there are items to show. With final notes present, or an empty list, the
        // flag stays false.
        if (purpose == LongSessionPromptPurpose::meeting)
            keepRollingPreview = !m_sessionModel.insights().insightFinalNotesGenerated()
                && !m_sessionModel.insightItems().isEmpty();
    }
    if (isVisibleFinalInsightContext(context))
        m_insightsState.finalRunPresentationBegan(keepRollingPreview);

    // The manifest and the presented transcript are read on the store's
    // writer, after the writes asked of it before; nothing of them is used
    // once the run no longer holds.
    auto read = [store = LongSessionTranscriptStore(context.storeDirectory, m_storeEnvironment)] {
        StoredSource source { store.load(), std::nullopt };
        // The transcript is recovered only after the manifest loaded, in the same job on the
        // writer, so no other write queued there comes between the two reads.
        if (source.manifest)
            source.presented = store.recoverPresentedRaw();
        return source;
    };
    StoredSource stored = co_await m_storeWriter.run(std::move(read));
    const Result<LongSessionTranscriptStore::Manifest>& manifest = stored.manifest;
    // A run that has lost its hold ends silently, even if it was also cancelled; cancellation is
    // reported only for a run that still holds.
    if (!self || !holds())
        co_return;
    if (cancel.isCancelled()) {
        applyFinalInsightFailure(context, Error::cancelled());
        co_return;
    }
    if (!manifest) {
        applyFinalInsightFailure(context, manifest.error());
        co_return;
    }

    // The run reads the transcript its result is checked against when it is
    // taken up: the stored one, paragraphs and all, as long as it is the
    // text on screen. Another text is a changed transcript, and the result
    // of the text on screen is then refused as one.
    if (stored.presented && *stored.presented != text && sameTextButLayout(*stored.presented, text))
        text = std::move(*stored.presented);

    Analysis::RunRequest request;
    request.sessionDirectory = context.storeDirectory;
    request.rawText = text;
    // An automatic run, or a continuation the user asked for, offers the pending run for resuming.
    // A new run the user asked for leaves the ID unset.
    if (!userInitiated || userInitiatedContinuation)
        request.preferredResumeRunID = manifest->pendingAnalysisRunID;
    // A language detected in the text wins over the chosen one. When nothing is detected, a frozen
    // text gets no hint, because the recognition language belongs to the session model and need
    // not fit that text.
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(text)) {
        request.transcriptLanguageHint = toString(*detected);
    } else if (!frozenRawText) {
        const QString& chosen = m_sessionModel.recognitionLanguageRaw();
        // Only "zh" and "en" pass as they are; "ja", for example, becomes "mixed".
        request.transcriptLanguageHint = chosen == QLatin1String("zh") || chosen == QLatin1String("en")
            ? chosen
            : QStringLiteral("mixed");
    }
    request.purpose = purpose;
    request.userInitiatedContinuation = userInitiatedContinuation;
    request.pipeline = m_run.makeInsightPipeline();

    // The callback holds its own copies and a guarded pointer, so a report that comes after this
    // object is gone does nothing.
    auto onProgress = [self, context, purpose](const Analysis::ExtractionProgress& progress) {
        if (self)
            self->applyFinalInsightProgress(context, purpose, progress);
    };
    // Starting from the unavailable error lets a missing analysis take the same failure path as a
    // failed run.
    Result<Analysis::Outcome> outcome = std::unexpected(Analysis::unavailableError());
    if (m_postMeetingAnalysis)
        outcome = co_await m_postMeetingAnalysis->run(
            std::move(request), settings, std::move(onProgress), cancel);
    if (!self)
        co_return;
    if (!outcome) {
        applyFinalInsightFailure(context, outcome.error());
        co_return;
    }
    // A result that arrives after cancellation is dropped and reported as cancelled. A run that
    // failed was already handled above with its own error.
    if (cancel.isCancelled()) {
        applyFinalInsightFailure(context, Error::cancelled());
        co_return;
    }
    if (outcome->kind == Analysis::Outcome::Kind::completed)
        applyCompletedFinalInsightOutcome(context, *outcome);
    else
        co_await applyPartialFinalInsightOutcome(context, *outcome);
}

void LongSessionFinalInsights::applyFinalInsightProgress(const InsightGenerationContext& context,
    LongSessionPromptPurpose purpose, const Analysis::ExtractionProgress& progress)
{
    const auto job = m_cloudFinalInsightJobs.find(QDir::cleanPath(context.storeDirectory));
    // Progress is stored on the job even when the session is off screen; the visibility check
    // below guards only the panel.
    if (job != m_cloudFinalInsightJobs.end() && job->second.context.runID == context.runID)
        job->second.progress = progress;
    if (!isVisibleFinalInsightContext(context))
        return;
    // Meeting runs stream their items; personal runs stream nothing.
    const bool streamsItems = purpose == LongSessionPromptPurpose::meeting;
    std::optional<QString> stage;
    // The stage stays empty for personal runs and for meeting reports that carry no stage.
    if (streamsItems && progress.meetingStage)
        stage = LongSessionL10n::meetingStageProgressLabel(appLanguage(), *progress.meetingStage);
    m_insightsState.finalRunProgressed(progress, streamsItems, stage);
}

} // namespace velmora
