/*
 * Generates only the overview of an analysed session again, from its stored final notes, when the
 * provider is not the cloud one. Both retries take the same path: check the session, create a run,
 * turn the final items into candidates, ask the model, save the overview state as an artifact,
 * close the run and write the manifest last. The run is a local value, so a change to it counts
 * only once updateRun() has stored it. The two differ when generation returns an error: the
 * personal retry records a failed overview in the manifest, while the meeting retry returns the
 * error and leaves the manifest alone.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionOverviewRetry.h"

#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Store = LongSessionTranscriptStore;
using RepositoryError = LongSessionAnalysisRepositoryError;
using Status = LongSessionOverviewState::Status;

Error repositoryError(RepositoryError::Kind kind)
{
    RepositoryError error;
    error.kind = kind;
    return Error(error);
}

// What a retry started from.
struct RetryStart {
    Store::Manifest manifest;
    // Must stay as it was loaded: writeWhenCurrent() compares it with the manifest's insights to
    // notice a change made meanwhile.
    LongSessionInsightState insights;
    QString sourceSHA256;
};

// Decides whether a retry may start and takes the snapshot it works from. A session that does not
// qualify gives invalidRun; a transcript other than the caller's gives sourceRevisionMismatch.
// Nothing has been written at this point.
Result<RetryStart> checkedStart(
    const Store& store, const QString& rawText, LongSessionPromptPurpose purpose, const AppSettings& settings)
{
    Result<Store::Manifest> manifest = store.load();
    if (!manifest)
        return std::unexpected(manifest.error());
    const bool manualNote = manifest->isManualNote.value_or(false);
    const std::optional<LongSessionInsightState>& insights = manifest->insights;
    // The has_value() test has to come first, because the terms after it look into the insights.
    // The callers rely on this check too when they dereference `finalItems`.
    bool allowed = insights.has_value() && !manifest->insightsSourceStale.value_or(false)
        && insights->finalItems && !insights->finalItems->isEmpty()
        && settings.effectiveLongSessionStructureProvider() != StructureProviderKind::cloud;
    // A manual note counts as personal whatever its stored purpose: with `isManualNote` true and a
    // purpose of meeting, the personal retry is allowed and the meeting retry refused. Testing
    // `allowed` first also keeps absent insights from being read.
    if (purpose == LongSessionPromptPurpose::personal)
        allowed = allowed && (manualNote || insights->promptPurpose == LongSessionPromptPurpose::personal);
    else
        allowed = allowed && !manualNote && insights->promptPurpose == LongSessionPromptPurpose::meeting;
    if (!allowed)
        return std::unexpected(repositoryError(RepositoryError::Kind::invalidRun));
    const std::optional<QString> presented = store.recoverPresentedRaw();
    if (!presented || *presented != rawText)
        return std::unexpected(repositoryError(RepositoryError::Kind::sourceRevisionMismatch));
    return RetryStart { *manifest, *insights, LongSessionStableSHA256::hexDigest(rawText) };
}

// Describes the retry as a run of its own with a fresh id, already marked running, so it can be
// stored before the model is called.
LongSessionAnalysisRun retryRun(
    const RetryStart& start, LongSessionPromptPurpose purpose, AppSettings& settings, const QDateTime& now)
{
    const StructurePipeline::StructureRuntimeConfig config
        = longSessionStructureRuntimeConfigWithoutKey(settings);
    LongSessionAnalysisRun run;
    run.schemaVersion = 2;
    run.id = QUuid::createUuid();
    run.sessionID = start.manifest.sessionID;
    run.kind = purpose == LongSessionPromptPurpose::personal ? LongSessionAnalysisRunKind::postPersonal
                                                             : LongSessionAnalysisRunKind::postMeeting;
    run.modelID = LongSessionGenerationProvenance::safeRuntimeIdentifier(
        config.localHTTPModel, QStringLiteral("unknown-model"));
    // Needs `modelID` to be set already. The storage summary cuts this prefix off again to count
    // runs by model: "local:m1" counts under "m1".
    run.providerGroup = QStringLiteral("local:") + run.modelID;
    run.endpointSHA256 = LongSessionAnalysisRun::endpointSHA256For(config.localHTTPBaseURL);
    run.sourceRevisionSHA256 = start.sourceSHA256;
    run.promptVersion = purpose == LongSessionPromptPurpose::personal
        ? QStringLiteral("personal-overview-only-v1")
        : QStringLiteral("meeting-overview-only-v3-model-authored");
    run.capabilityProfile = PostMeetingCapabilityProfile::resolved(
        settings.effectiveLongSessionStructureProvider(), purpose, std::nullopt, std::nullopt);
    run.startedAt = now;
    run.updatedAt = now;
    run.status = LongSessionAnalysisRunStatus::running;
    return run;
}

// Changes only the caller's copy; updateRun() has to follow. It may be called again on a run that
// has ended, and the later status and times then win.
void endRun(LongSessionAnalysisRun& run, LongSessionAnalysisRunStatus status, const QDateTime& now)
{
    run.status = status;
    run.updatedAt = now;
    run.endedAt = now;
}

// Writes the new overview (and, with a completed one, the summary) while
// the insights and the presented transcript are those the retry started
// from; sourceRevisionMismatch otherwise.
Result<LongSessionInsightState> writeWhenCurrent(const Store& store, const RetryStart& start,
    const LongSessionOverviewState& overview, const std::optional<QString>& summary, const QDateTime& now)
{
    // The transcript is compared by digest before the manifest update begins; the insights are
    // compared inside it, against the manifest being updated.
    const std::optional<QString> presented = store.recoverPresentedRaw();
    const bool sameSource = presented && LongSessionStableSHA256::hexDigest(*presented) == start.sourceSHA256;
    LongSessionInsightState written = start.insights;
    // A failed overview leaves the earlier summary in place. A completed one replaces it, even
    // with none.
    if (overview.status == Status::completed)
        written.summary = summary;
    written.overview = overview;
    written.updatedAt = now;
    // Keeping the manifest is no error to updateManifest(), so this flag carries the refusal out
    // of the callback.
    bool current = false;
    Result<Store::Manifest> stored
        = store.updateManifest([&](Store::Manifest& manifest) -> Result<Store::ManifestChange> {
              current = sameSource && manifest.insights == start.insights
                  && !manifest.insightsSourceStale.value_or(false);
              if (!current)
                  return Store::ManifestChange::keep;
              manifest.insights = written;
              manifest.updatedAt = now;
              return Store::ManifestChange::write;
          });
    if (!stored)
        return std::unexpected(stored.error());
    if (!current)
        return std::unexpected(repositoryError(RepositoryError::Kind::sourceRevisionMismatch));
    return written;
}

} // namespace

// Turns published notes back into candidates for the overview prompt. Each card cites itself as
// its source instead of transcript units, so references in the model's answer point at notes.
QList<LongSessionMeetingCandidate> overviewRetryCandidates(
    const QList<LongSessionInsightItem>& finalItems, LongSessionPromptPurpose purpose)
{
    QList<LongSessionMeetingCandidate> candidates;
    for (qsizetype i = 0; i < finalItems.size(); ++i) {
        const LongSessionInsightItem& item = finalItems.at(i);
        LongSessionMeetingCandidate card;
        // Ids follow list position: three items give "OV-0", "OV-1" and "OV-2". They are unique
        // within this list only, and the retries later strip them from the summary.
        card.id = QStringLiteral("OV-%1").arg(i);
        card.type
            = purpose == LongSessionPromptPurpose::personal ? LongSessionInsightKind::discussion : item.kind;
        card.title = item.point;
        QStringList texts;
        // The plain detail is used only when `finalDetails` is absent. A list that is present but
        // empty gives a card without details.
        if (item.finalDetails) {
            for (const LongSessionFinalNoteDetail& detail : *item.finalDetails)
                texts.append(detail.text);
        } else {
            texts.append(item.detail);
        }
        for (const QString& text : texts)
            card.details.append({ text, { card.id } });
        card.sourceIDs = { card.id };
        card.firstSourceStartChar = item.startChar;
        candidates.append(card);
    }
    return candidates;
}

// A failure to generate is a regular outcome here: it is stored as a failed overview and the
// updated insights are returned, so callers must look at the overview's status as well. Errors
// come back for a refused start, a cancellation or a failed store step. `settings` is held by
// reference across the wait and must outlive the task.
QCoro::Task<Result<LongSessionInsightState>> retryPersonalOverview(OverviewRetryDependencies dependencies,
    LongSessionPostMeetingAnalysis::OverviewRetryRequest request, const AppSettings& settings,
    CancellationToken cancel)
{
    // Reading the long-session configuration may seed its cloud connection.
    AppSettings& mutableSettings = const_cast<AppSettings&>(settings);
    const Clock& clock = dependencies.environment.clock;
    const Store store(request.sessionDirectory, dependencies.environment);
    Result<RetryStart> start
        = checkedStart(store, request.rawText, LongSessionPromptPurpose::personal, settings);
    if (!start)
        co_return std::unexpected(start.error());
    const LongSessionAnalysisRepository repository(dependencies.runs, request.sessionDirectory);
    LongSessionAnalysisRun run
        = retryRun(*start, LongSessionPromptPurpose::personal, mutableSettings, clock.wallNow());
    // The run is stored before the model is called; if that fails, the retry ends with no call
    // made.
    if (auto created = repository.createRun(run); !created)
        co_return std::unexpected(Error(created.error()));
    const QList<LongSessionMeetingCandidate> candidates
        = overviewRetryCandidates(*start->insights.finalItems, LongSessionPromptPurpose::personal);
    const LongSessionAnalysisStageContext context { repository, settings, request.transcriptLanguageHint,
        request.pipeline, request.sessionDirectory, cancel };
    const PostMeetingCapabilityProfile profile = run.capabilityProfile;

    Result<std::optional<QString>> generated
        = co_await dependencies.stages.generatePersonalSummary(candidates, profile, run, context);
    // Starts as a cancellation so that an answer arriving after the cancel is treated as one,
    // although the call itself succeeded. An error from the call replaces it.
    Error failure = Error::cancelled();
    bool failed = !generated;
    if (generated && cancel.isCancelled())
        failed = true;
    else if (!generated)
        failure = generated.error();
    if (!failed) {
        QStringList ids;
        for (const LongSessionMeetingCandidate& card : candidates)
            ids.append(card.id);
        std::optional<QString> summary
            = dependencies.stages.safePresentationField(*generated, request.rawText);
        // Removing the ids can leave nothing but blanks, so trimming and the test for emptiness
        // come after it. An emptied summary makes the overview failed, yet still takes the normal
        // write path below.
        if (summary)
            summary = TextTrimming::trimmedWhitespacesAndNewlines(
                dependencies.stages.removingInternalCandidateReferences(*summary, ids, request.rawText));
        if (summary && summary->isEmpty())
            summary.reset();
        const LongSessionOverviewState state { summary ? Status::completed : Status::failed, 0, 0,
            std::nullopt };
        // Groups the two store steps so that either failure reaches one place. The artifact is
        // saved before the run is closed, so a run is not marked completed while its state is
        // unsaved.
        Result<void> done = [&]() -> Result<void> {
            if (Result<QString> saved = repository.saveArtifact(state, run.id, kOverviewStateArtifactName);
                !saved)
                return std::unexpected(saved.error());
            endRun(run,
                summary ? LongSessionAnalysisRunStatus::completed : LongSessionAnalysisRunStatus::failed,
                clock.wallNow());
            if (auto updated = repository.updateRun(run); !updated)
                return std::unexpected(Error(updated.error()));
            return {};
        }();
        if (done) {
            Result<LongSessionInsightState> written
                = writeWhenCurrent(store, *start, state, summary, clock.wallNow());
            if (written)
                co_return written;
            // By now the run may already be stored as completed. The code below then closes it
            // again as failed and saves a failed state under the same artifact name.
            failure = written.error();
        } else {
            failure = done.error();
        }
    }

    // A cancelled retry leaves the manifest untouched, so the earlier overview stays. The outcome
    // of the run update does not replace the cancellation error.
    if (Analysis::isCancellationError(failure)) {
        endRun(run, LongSessionAnalysisRunStatus::cancelled, clock.wallNow());
        (void)repository.updateRun(run);
        co_return std::unexpected(failure);
    }
    // The provider's text goes into the manifest: the cloud key masked too.
    const std::optional<QString> message
        = Analysis::providerFailureMessage(
            failure, settings.appLanguage(), longSessionCloudAPIKeyToMask(settings));
    const LongSessionOverviewState state { Status::failed, 0, 0, message };
    (void)repository.saveArtifact(state, run.id, kOverviewStateArtifactName);
    endRun(run, LongSessionAnalysisRunStatus::failed, clock.wallNow());
    if (auto updated = repository.updateRun(run); !updated)
        co_return std::unexpected(Error(updated.error()));
    // The absent summary erases nothing, because the failed status keeps the old one. If the
    // session has changed meanwhile, this gives sourceRevisionMismatch instead of the insights.
    co_return writeWhenCurrent(store, *start, state, std::nullopt, clock.wallNow());
}

// Returns a value whenever generation delivers a state and it can be stored, even a failed state;
// an error of the generation call itself goes back to the caller. As in the personal retry,
// `settings` must outlive the task.
QCoro::Task<Result<LongSessionInsightState>> retryMeetingOverview(OverviewRetryDependencies dependencies,
    LongSessionPostMeetingAnalysis::OverviewRetryRequest request, const AppSettings& settings,
    LongSessionPostMeetingAnalysis::OverviewProgressHandler onProgress, CancellationToken cancel)
{
    // retryRun() takes settings it may change. The cast is valid only while the caller's object is
    // not itself declared const, since changing such an object is undefined behaviour.
    AppSettings& mutableSettings = const_cast<AppSettings&>(settings);
    const Clock& clock = dependencies.environment.clock;
    const Store store(request.sessionDirectory, dependencies.environment);
    Result<RetryStart> start
        = checkedStart(store, request.rawText, LongSessionPromptPurpose::meeting, settings);
    if (!start)
        co_return std::unexpected(start.error());
    const LongSessionAnalysisRepository repository(dependencies.runs, request.sessionDirectory);
    LongSessionAnalysisRun run
        = retryRun(*start, LongSessionPromptPurpose::meeting, mutableSettings, clock.wallNow());
    if (auto created = repository.createRun(run); !created)
        co_return std::unexpected(Error(created.error()));
    const QList<LongSessionMeetingCandidate> candidates
        = overviewRetryCandidates(*start->insights.finalItems, LongSessionPromptPurpose::meeting);
    const LongSessionAnalysisStageContext context { repository, settings, request.transcriptLanguageHint,
        request.pipeline, request.sessionDirectory, cancel };

    Result<MeetingOverviewResult> result = co_await generateMeetingOverview(candidates, request.rawText,
        run.capabilityProfile, run, context, dependencies.environment, std::move(onProgress));
    Error failure = Error::cancelled();
    // A result that arrives after the cancel is dropped here, and `failure` keeps its initial
    // cancellation.
    if (result && !cancel.isCancelled()) {
        std::optional<QString> summary = result->summary;
        if (summary) {
            QStringList ids;
            for (const LongSessionMeetingCandidate& card : candidates)
                ids.append(card.id);
            summary = dependencies.stages.removingInternalCandidateReferences(*summary, ids, request.rawText);
        }
        // The steps run in a fixed order, artifact, run, manifest, and the first failure skips the
        // rest. A state that is not completed closes the run as failed but is still written to the
        // manifest.
        Result<LongSessionInsightState> written = [&]() -> Result<LongSessionInsightState> {
            if (Result<QString> saved
                = repository.saveArtifact(result->state, run.id, kOverviewStateArtifactName);
                !saved)
                return std::unexpected(saved.error());
            endRun(run,
                result->state.status == Status::completed ? LongSessionAnalysisRunStatus::completed
                                                          : LongSessionAnalysisRunStatus::failed,
                clock.wallNow());
            if (auto updated = repository.updateRun(run); !updated)
                return std::unexpected(Error(updated.error()));
            return writeWhenCurrent(store, *start, result->state, summary, clock.wallNow());
        }();
        if (written)
            co_return written;
        failure = written.error();
    } else if (!result) {
        failure = result.error();
    }
    // Also reached when the run was already closed above: if the manifest write finds a changed
    // session, a run stored as completed becomes failed, while its saved artifact stays as it is.
    endRun(run,
        Analysis::isCancellationError(failure) ? LongSessionAnalysisRunStatus::cancelled
                                               : LongSessionAnalysisRunStatus::failed,
        clock.wallNow());
    (void)repository.updateRun(run);
    co_return std::unexpected(failure);
}

} // namespace velmora::PostMeetingAnalysis
