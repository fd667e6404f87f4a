/*
 * Carries one post-meeting analysis from the raw transcript to a stored final artifact. After the
 * configuration is read, prepare() hashes and cuts the text and either resumes a stored run or
 * creates one; the number of windows in that run then picks a single topics call or scan().
 * alignAndSynthesize() turns the collected spans into topics, and both it and the single-window
 * pass hand their topics to complete(), which writes the artifact before marking the run
 * completed. Where a window cannot be used, finishPartial() ends the run instead. The steps share
 * m_run, which is changed in memory and written back by save(), so a later start can pick up the
 * stored state.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipelineRun.h"

#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QCoreApplication>

namespace velmora::PostMeetingAnalysis {

namespace meeting_pipeline {

namespace {

const QString kFinalArtifactName = QStringLiteral("final.json");
constexpr qint64 kModeInputRoom = 128;
constexpr qint64 kModeInputFloor = 3000;

} // namespace

// The limit follows the input that is about to be sent and so lies at least 128 graphemes above
// its length. An input of 5000 graphemes gives 5128; one of 1000 gives max(1128, 3000) = 3000. The
// floor decides for inputs of up to 2872 graphemes.
qint64 modeInputLimit(const QString& input)
{
    return std::max<qint64>(Graphemes::count(input) + kModeInputRoom, kModeInputFloor);
}

// The later initialisers read m_request, not the parameter, whose content has been moved out by
// then. Members are initialised in the order the class declares them, whatever the order here, so
// m_request has to stay declared ahead of m_store, m_repository and m_context.
MeetingPipeline::MeetingPipeline(Analysis::RunRequest request, const AppSettings& settings,
    Analysis::ProgressHandler onProgress, CancellationToken cancel, LongSessionAnalysisRunTable& runs,
    const LongSessionTranscriptStore::Environment& environment)
    : m_request(std::move(request))
    , m_settings(settings)
    , m_onProgress(std::move(onProgress))
    , m_cancel(std::move(cancel))
    , m_environment(environment)
    , m_store(m_request.sessionDirectory, environment)
    , m_repository(runs, m_request.sessionDirectory)
    , m_context { m_repository, m_settings, m_request.transcriptLanguageHint, m_request.pipeline,
        m_request.sessionDirectory, m_cancel }
{
}

QCoro::Task<Result<Outcome>> MeetingPipeline::execute()
{
    // Reading the long-session configuration may seed its cloud connection
    // once (the settings object itself is never read-only); both it and the
    // key are done aside, so a keyring that does not answer holds the run,
    // never the window.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(
        const_cast<AppSettings&>(m_settings), m_context.cancel);
    // prepare() derives the profile, the model ID and the endpoint hash from m_config, so the
    // configuration must be in place before it runs.
    m_config = co_await std::move(configuring);
    if (const Result<void> prepared = prepare(); !prepared)
        co_return std::unexpected(prepared.error());
    // The count comes from the run, not from m_plannedWindows: a resumed run keeps its own
    // windows. A run whose one window was cut in two by singleWindowFailed() therefore goes on
    // with scan(), even if today's plan has a single window.
    if (m_run.windows.size() == 1) {
        Result<Outcome> outcome = co_await singleWindowPass();
        co_return outcome;
    }
    Result<Outcome> outcome = co_await scan();
    co_return outcome;
}

// The steps build on one another: the text hash goes into the source units, the provider decides
// the profile, the profile sizes the windows, and the run identity needs the hash, the model and
// the prompt version. A manifest that does not load or a run that cannot be stored ends the
// preparation, while a failed save of the source revision does not.
Result<void> MeetingPipeline::prepare()
{
    Result<LongSessionTranscriptStore::Manifest> manifest = m_store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    m_manifest = std::move(*manifest);
    m_context.recordFolderName = m_manifest.recordFolderName.value_or(QString());
    m_sourceSHA = LongSessionStableSHA256::hexDigest(m_request.rawText);
    (void)m_repository.saveSourceRevision(m_request.rawText, m_sourceSHA);

    m_cloud = m_settings.effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;
    const StructureProviderKind kind
        = m_cloud ? StructureProviderKind::cloud : StructureProviderKind::localHTTP;
    m_promptVersion = m_cloud ? kMeetingCloudPromptVersion : kMeetingLocalPromptVersion;
    const QStringList largeHosts = LongSessionSettings(m_settings.defaults()).largeContextHosts();
    m_profile = m_cloud ? PostMeetingCapabilityProfile::resolved(kind, LongSessionPromptPurpose::meeting,
                    m_config.cloudModel, m_config.cloudBaseURL.host(), largeHosts)
                        : PostMeetingCapabilityProfile::resolved(
                            kind, LongSessionPromptPurpose::meeting, std::nullopt, std::nullopt, largeHosts);
    m_modelID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
        m_cloud ? std::optional<QString>(m_config.cloudModel) : m_config.localHTTPModel,
        QStringLiteral("unknown-model"));
    m_endpointSHA = LongSessionAnalysisRun::endpointSHA256For(
        m_cloud ? m_config.cloudBaseURL : m_config.localHTTPBaseURL);
    // For a local run the group repeats the model ID, so a model "m1" gives "local:m1". Cloud runs
    // share one group and are told apart by the model ID, which is a field of its own in the
    // identity.
    m_providerGroup = m_cloud ? QStringLiteral("cloud") : QStringLiteral("local:") + m_modelID;
    m_units = LongSessionSourceSegmenter::sourceUnits(m_request.rawText, m_sourceSHA);
    m_unitsByID = LongSessionSourceSegmenter::unitsByID(m_units);
    m_plannedWindows = LongSessionSourceSegmenter::windows(m_units, m_request.rawText, m_profile);

    // A resumed run already has its record and is updated through save(); a new one has to be
    // created first, or there would be nothing for later updates to change.
    if (std::optional<LongSessionAnalysisRun> resumed = resumableRun()) {
        m_run = std::move(*resumed);
        m_run.resume(m_plannedWindows, now());
        if (const Result<void> stored = save(); !stored)
            return stored;
    } else {
        m_run = newRun();
        if (auto created = m_repository.createRun(m_run); !created)
            return std::unexpected(Error(created.error()));
    }
    // Set last, so the session does not point to a run that could not be stored.
    return m_store.setPendingAnalysisRunID(m_run.id);
}

// Valid once prepare() has filled these fields. Edited text, another model or another prompt
// version gives a different identity, and with it no match with the earlier run.
LongSessionAnalysisRunIdentity MeetingPipeline::runIdentity() const
{
    return { m_manifest.sessionID, LongSessionAnalysisRunKind::postMeeting, m_providerGroup, m_modelID,
        m_sourceSHA, m_promptVersion };
}

std::optional<LongSessionAnalysisRun> MeetingPipeline::resumableRun() const
{
    // The endpoint, the stored budget and the stored windows may differ: the
    // run goes on with today's budget over its own windows.
    std::optional<LongSessionAnalysisRun> loaded
        = m_repository.runToResume(m_request.preferredResumeRunID, runIdentity());
    // Completed and failed runs are not continued; the empty result makes prepare() start a new
    // one. A cancellation in the single-window pass stores no new status, so such a run can still
    // be picked up here.
    if (!loaded || (loaded->status != Status::running && loaded->status != Status::partial))
        return std::nullopt;
    return loaded;
}

LongSessionAnalysisRun MeetingPipeline::newRun() const
{
    return LongSessionAnalysisRun::started(runIdentity(), m_endpointSHA, m_profile, m_plannedWindows, now());
}

// ---- The single-window pass ----

QCoro::Task<Result<Outcome>> MeetingPipeline::singleWindowPass()
{
    if (m_cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // A copy on purpose: singleWindowFailed() takes the window by reference and may replace
    // m_run.windows while it still needs the ID. A reference into that list would dangle there.
    const Window window = m_run.windows.front();
    const QString name = artifactName(QStringLiteral("single-window-topics-"), window.id);
    // Topics kept by an earlier start are reused without a model call, and only the overview
    // remains. If the artifact cannot be loaded, the code falls through and asks the model again,
    // although the window is listed as completed.
    if (m_run.completedWindowIDs.contains(window.id) && !m_run.failedWindowIDs.contains(window.id)) {
        if (auto saved = m_repository.loadArtifact<QList<SynthesizedMeetingTopic>>(m_run.id, name)) {
            co_await emitMeetingStageProgress(
                m_run, 1, 2, itemsOf(*saved), MeetingProgressStage::generatingOverview(), m_onProgress);
            Result<Outcome> outcome = co_await complete(std::move(*saved), 2);
            co_return outcome;
        }
    }
    if (m_onProgress) {
        Analysis::ExtractionProgress progress;
        progress.runID = m_run.id;
        progress.completedWindowCount = 0;
        // This pass counts two steps, the topics and the overview. It reports 0 of 2 here, 1 of 2
        // once the topics are stored, and complete() is given 2 as the total.
        progress.totalWindowCount = 2;
        progress.failedWindowCount = m_run.failedWindowIDs.size();
        progress.runStatus = m_run.status;
        progress.error = m_run.error;
        progress.meetingStage = MeetingProgressStage::synthesizingTopics(0, 1);
        // The handler is called on the thread of the application object, so the hop must come
        // directly before the call, with no other await between them.
        co_await hopTo(qApp);
        m_onProgress(progress);
    }

    LongSessionPostMeetingAnalysisStages::CallRequest call;
    call.input = extractionInput(window, m_unitsByID, !m_cloud);
    // modeInputLimit() measures call.input, so the input has to be built before the mode.
    call.mode = makeSingleWindowMeetingTopicsMode(
        modeInputLimit(call.input), m_cloud, m_request.transcriptLanguageHint);
    call.promptVersion = m_promptVersion;
    call.stage = LongSessionAnalysisAttemptStage::extract;
    call.unitID = window.id;
    call.sourceStartChar = window.coreStartChar;
    call.sourceEndChar = window.coreEndChar;
    call.maxOutputTokens = m_profile.extractionOutputTokens;
    call.truncatedOutput = std::make_shared<Analysis::TruncatedOutputBox>();
    Result<Analysis::CallResult> answer
        = co_await performCall(std::move(call), m_run, m_context, m_environment);
    if (!answer) {
        Result<Outcome> outcome = co_await singleWindowFailed(window, answer.error());
        co_return outcome;
    }

    // The reading lambda takes this set by reference. It lives in the coroutine's frame, which
    // stays alive until the awaited read has finished.
    const QSet<QString> allowed(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
    // Read on a worker: the answer can run to the reader's size limit. The
    // units stay untouched while this coroutine waits.
    auto read = [output = answer->output, &allowed, &units = m_unitsByID, cloud = m_cloud] {
        return parseMeetingTopicsResponse(
            output, allowed, units, QStringLiteral("T"), std::nullopt, 1, cloud);
    };
    const TopicSynthesisParseResult parsed = co_await runBlocking(std::move(read));
    if (parsed.parseError) {
        // A malformed cloud answer ends the run: the failed status is stored here, and
        // singleWindowFailed() sees it and passes the error on. A local run keeps its status, so
        // the same call ends it as partial.
        if (m_cloud) {
            m_run.status = Status::failed;
            m_run.error = *parsed.parseError;
            m_run.updatedAt = now();
            m_run.endedAt = m_run.updatedAt;
            if (const Result<void> stored = save(); !stored) {
                Result<Outcome> outcome = co_await singleWindowFailed(window, stored.error());
                co_return outcome;
            }
        }
        Result<Outcome> outcome
            = co_await singleWindowFailed(window, structureError(StructureError::Kind::malformedResponse));
        co_return outcome;
    }
    // Here the answer could be read, but the source check left none of its topics. The window is
    // marked failed with an error of its own, and the run ends as partial without going through
    // complete().
    if (parsed.allDropped) {
        m_run.failedWindowIDs = { window.id };
        m_run.error = kSourceCheckDroppedError;
        m_run.updatedAt = now();
        if (const Result<void> stored = save(); !stored) {
            Result<Outcome> outcome = co_await singleWindowFailed(window, stored.error());
            co_return outcome;
        }
        Result<Outcome> outcome = co_await finishPartial();
        if (!outcome) {
            Result<Outcome> handled = co_await singleWindowFailed(window, outcome.error());
            co_return handled;
        }
        co_return outcome;
    }
    // An empty topic list is accepted only together with noValidContent. It then goes on to
    // complete(), which skips the overview call; without that flag it counts as a malformed
    // answer.
    if (parsed.topics.isEmpty() && !parsed.noValidContent) {
        Result<Outcome> outcome
            = co_await singleWindowFailed(window, structureError(StructureError::Kind::malformedResponse));
        co_return outcome;
    }

    m_run.setDroppedCandidateCount(window.id, parsed.droppedCount);
    // An empty map becomes no value again, so a run without dropped candidates is not stored in
    // two different forms.
    if (m_run.droppedCandidateCounts && m_run.droppedCandidateCounts->empty())
        m_run.droppedCandidateCounts.reset();
    // The ID can already be listed when an earlier start completed the window but its topics could
    // not be loaded above; the check keeps it from being added twice.
    if (!m_run.completedWindowIDs.contains(window.id))
        m_run.completedWindowIDs.append(window.id);
    m_run.failedWindowIDs.removeAll(window.id);
    m_run.mergeRoundsCompleted = 1;
    m_run.updatedAt = now();
    Result<void> kept;
    // The topics are stored before the run that lists the window as completed. A stop between the
    // two writes costs a repeated call, whereas the other order could leave a completed window
    // without its topics.
    if (auto saved = m_repository.saveArtifact(parsed.topics, m_run.id, name); !saved)
        kept = std::unexpected(saved.error());
    else
        kept = save();
    if (!kept) {
        Result<Outcome> outcome = co_await singleWindowFailed(window, kept.error());
        co_return outcome;
    }
    co_await emitMeetingStageProgress(
        m_run, 1, 2, itemsOf(parsed.topics), MeetingProgressStage::generatingOverview(), m_onProgress);
    Result<Outcome> outcome = co_await complete(parsed.topics, 2);
    co_return outcome;
}

// The order of the checks decides the result. A truncated answer is tried again in halves or ends
// as partial, a cancellation is returned with nothing recorded, and a cloud run already marked
// failed returns its error. Any other error marks the window failed and ends the run as partial.
QCoro::Task<Result<Outcome>> MeetingPipeline::singleWindowFailed(const Window& window, const Error& error)
{
    if (isStructureError(error, StructureError::Kind::outputTruncated)) {
        // Halves carry "-" in their ids and are not cut again.
        if (!window.id.contains(u'-')) {
            const QList<Window> halves = LongSessionSourceSegmenter::splitWindow(
                window, m_unitsByID, m_request.rawText, m_profile.contextCharactersPerSide);
            if (halves.size() >= 2) {
                // The halves are saved before scan() starts, so a run interrupted from here on
                // resumes with them and does not send the whole window again.
                m_run.windows = halves;
                m_run.failedWindowIDs.removeAll(window.id);
                // The whole window was never read: only its halves count.
                m_run.completedWindowIDs.removeAll(window.id);
                m_run.updatedAt = now();
                if (const Result<void> stored = save(); !stored)
                    co_return std::unexpected(stored.error());
                Result<Outcome> outcome = co_await scan();
                co_return outcome;
            }
        }
        // Reached when the window is itself a half or could not be cut into at least two.
        m_run.failedWindowIDs = { window.id };
        m_run.error = kTruncatedWindowError;
        Result<Outcome> outcome = co_await finishPartial();
        co_return outcome;
    }
    // Returned before the window is marked failed, so a cancelled run does not carry an error for
    // a window that was merely not finished.
    if (Analysis::isCancellationError(error))
        co_return std::unexpected(error);
    if (m_cloud && m_run.status == Status::failed)
        co_return std::unexpected(error);
    m_run.failedWindowIDs = { window.id };
    m_run.error = errorText(error);
    Result<Outcome> outcome = co_await finishPartial();
    co_return outcome;
}

// ---- After the topics ----

QCoro::Task<Result<Outcome>> MeetingPipeline::alignAndSynthesize()
{
    if (m_cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const qint64 scanSteps = m_run.windows.size();
    auto reportingAlignment = emitMeetingStageProgress(m_run, scanSteps, scanTotalSteps(scanSteps), {},
        MeetingProgressStage::aligningTopics(), m_onProgress);
    co_await std::move(reportingAlignment);
    Result<QList<AlignedMeetingTopicPlan>> plans
        = co_await alignMeetingTopicSpans(m_spans, m_profile, m_cloud, m_run, m_context, m_environment);
    if (!plans)
        co_return std::unexpected(plans.error());
    // Stored before the topics are written, so a resumed run can take the plans from here instead
    // of asking the model for the alignment again.
    if (auto saved = m_repository.saveArtifact(*plans, m_run.id, kAlignedTopicsArtifactName); !saved)
        co_return std::unexpected(saved.error());
    // One step per window, one for the alignment, one per topic and one for the overview. With 4
    // windows and 3 topics that is 4 + 3 + 2 = 9, and the report below stands at step 5 of 9. The
    // number of topics is unknown before the alignment, which is why the earlier report takes its
    // total from scanTotalSteps().
    const qint64 totalSteps = std::max<qint64>(scanSteps + plans->size() + 2, 3);
    // No topic has been synthesized yet, so the items shown at this point come from the plans and
    // an empty topic list. Without any plans the stage moves straight on to the overview.
    auto reportingPlans = emitMeetingStageProgress(m_run, scanSteps + 1, totalSteps,
        buildProgressiveMeetingItems(*plans, {}, m_unitsByID, m_environment.clock.wallNow()),
        plans->isEmpty() ? MeetingProgressStage::generatingOverview()
                         : MeetingProgressStage::synthesizingTopics(0, plans->size()),
        m_onProgress);
    co_await std::move(reportingPlans);
    Result<QList<SynthesizedMeetingTopic>> topics
        = co_await synthesizeAlignedMeetingTopics(*plans, m_spans, m_unitsByID, m_profile, m_cloud,
            scanSteps + 1, totalSteps, m_run, m_context, m_environment, m_onProgress);
    if (!topics)
        co_return std::unexpected(topics.error());
    m_run.mergeRoundsCompleted = 1;
    m_run.updatedAt = now();
    if (const Result<void> stored = save(); !stored)
        co_return std::unexpected(stored.error());
    Result<Outcome> outcome = co_await complete(std::move(*topics), totalSteps);
    co_return outcome;
}

QCoro::Task<Result<Outcome>> MeetingPipeline::complete(
    QList<SynthesizedMeetingTopic> topics, qint64 totalSteps)
{
    const QList<LongSessionMeetingCandidate> candidates
        = materializeTopicsIntoCandidates(topics, m_unitsByID);
    std::optional<MeetingOverviewResult> overview;
    // Without candidates there is nothing to summarise, so no overview call is made and the
    // artifact is stored without title and summary.
    if (!candidates.isEmpty()) {
        Result<MeetingOverviewResult> generated = co_await generateTopicMeetingOverviewAndTitle(
            topics, candidates, m_request.rawText, m_profile, m_cloud, m_run, m_context, m_environment);
        if (!generated)
            co_return std::unexpected(generated.error());
        overview = std::move(*generated);
    }
    const QList<LongSessionInsightItem> items
        = materializeInsightItems(candidates, m_unitsByID, m_environment.clock.wallNow());
    // This report goes out before the artifact is stored, so runStatus still shows the state
    // before completion. Completion itself is told by the returned Outcome.
    if (m_onProgress) {
        Analysis::ExtractionProgress progress;
        progress.runID = m_run.id;
        // The last report is not clamped and carries no stage.
        progress.completedWindowCount = totalSteps;
        progress.totalWindowCount = totalSteps;
        progress.items = items;
        progress.failedWindowCount = m_run.failedWindowIDs.size();
        progress.runStatus = m_run.status;
        progress.error = m_run.error;
        co_await hopTo(qApp);
        m_onProgress(progress);
    }

    LongSessionMeetingArtifact artifact;
    artifact.schemaVersion = 2;
    artifact.sourceRevisionSHA256 = m_sourceSHA;
    if (overview) {
        artifact.meetingTitle = overview->title;
        artifact.summary = overview->summary;
        if (!m_cloud)
            artifact.overview = overview->state;
    }
    artifact.items = candidates;
    // Whole seconds, as the stored artifact keeps it, so the artifact handed
    // back equals the one activation reads.
    artifact.createdAt = now();
    // Saved ahead of the run, because the completed run has to name the path of an existing
    // artifact.
    Result<QString> path = m_repository.saveArtifact(artifact, m_run.id, kFinalArtifactName);
    if (!path)
        co_return std::unexpected(path.error());

    m_run.updatedAt = now();
    m_run.endedAt = m_run.updatedAt;
    // Each candidate should yield one item, so a lower count means that some candidate could not
    // be turned into one. With 5 candidates and 4 items the run is stored as failed and
    // finalArtifactPath is not set, although the artifact file has been written.
    if (items.size() != candidates.size()) {
        m_run.status = Status::failed;
        m_run.error = QStringLiteral("final-artifact-source-materialization-failed");
        if (const Result<void> stored = save(); !stored)
            co_return std::unexpected(stored.error());
        co_return std::unexpected(Error(LongSessionAnalysisRepositoryError::invalidRun()));
    }
    m_run.status = Status::completed;
    m_run.finalArtifactPath = *path;
    // A provider recorded earlier in the run is kept; the configured kind only fills the gap, as
    // when the topics were reused and no candidates called for an overview.
    if (!m_run.actualProviderID)
        m_run.actualProviderID = m_cloud ? QStringLiteral("cloud") : QStringLiteral("localHTTP");
    // A resumed run can still carry the error of an earlier partial end and the results of an
    // earlier activation. They are cleared so that the completed run starts activation as pending.
    m_run.error.reset();
    m_run.activationStatus = LongSessionAnalysisActivationStatus::pending;
    m_run.activationError.reset();
    m_run.activatedAt.reset();
    if (const Result<void> stored = save(); !stored)
        co_return std::unexpected(stored.error());
    co_return Outcome::completed(m_run.id, std::move(artifact), items);
}

// The callers in the single-window pass put the failed window and the error text into m_run first,
// since the run is what carries them into the partial result.
QCoro::Task<Result<Outcome>> MeetingPipeline::finishPartial()
{
    Result<Outcome> outcome = co_await finalizePartialMeetingRun(
        m_request.rawText, m_sourceSHA, m_cloud, m_profile, m_run, m_context, m_environment);
    co_return outcome;
}

// ---- Shared ----

QList<LongSessionInsightItem> MeetingPipeline::itemsOf(const QList<SynthesizedMeetingTopic>& topics) const
{
    return materializeInsightItems(
        materializeTopicsIntoCandidates(topics, m_unitsByID), m_unitsByID, m_environment.clock.wallNow());
}

// Writes the whole run as it stands and leaves updatedAt alone, so callers set the time before
// calling it.
Result<void> MeetingPipeline::save() const
{
    if (auto stored = m_repository.updateRun(m_run); !stored)
        return std::unexpected(Error(stored.error()));
    return {};
}

QString MeetingPipeline::errorText(const Error& error) const
{
    return Analysis::safeAnalysisErrorMessage(error, m_settings.appLanguage(), m_config.cloudAPIKey);
}

// The name must come out the same for the same window ID on every start, because
// singleWindowPass() uses it both to store the topics and to find them again.
QString MeetingPipeline::artifactName(const QString& prefix, const QString& windowID)
{
    return prefix + Analysis::safeFileComponent(windowID) + QStringLiteral(".json");
}

} // namespace meeting_pipeline

// The pipeline object lives in this coroutine's frame, so execute() has to be awaited here;
// handing its task straight back would destroy the object while the task still uses it. The
// settings, the run table and the environment are taken by reference and must outlive the returned
// task.
QCoro::Task<Result<LongSessionPostMeetingAnalysis::Outcome>> runMeetingTopicPipeline(
    LongSessionPostMeetingAnalysis::RunRequest request, const AppSettings& settings,
    LongSessionPostMeetingAnalysis::ProgressHandler onProgress, CancellationToken cancel,
    LongSessionAnalysisRunTable& runs, const LongSessionTranscriptStore::Environment& environment)
{
    meeting_pipeline::MeetingPipeline pipeline(
        std::move(request), settings, std::move(onProgress), std::move(cancel), runs, environment);
    Result<LongSessionPostMeetingAnalysis::Outcome> outcome = co_await pipeline.execute();
    co_return outcome;
}

} // namespace velmora::PostMeetingAnalysis
