/*
 * Takes a personal analysis run from its gathered window candidates to a stored ending.
 * finishingDecision either closes the run as partial or passes the candidates on: a cloud run goes
 * through organize first, a local run straight to summarize, then both go through title to finish.
 * When no candidates remain, the model steps left are skipped and finish is called with no title
 * or summary. The steps share m_working, the current candidates, and m_run, the record written
 * through m_repository. failRun and failWithReasonCode write a failed ending into that record and
 * hand back the error for the caller to return.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionPersonalAnalysisRun.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace velmora::personal_analysis_run {

// Decides from window coverage whether the run may go on. With windows w1, w2 and w3 planned, w1
// completed and m_failed holding w2 and w9, failed becomes {w2}, notCompleted {w2, w3} and
// uncovered {w2, w3}; w9 drops out because the run has no such window.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::finishingDecision()
{
    QSet<QString> planned;
    for (const Window& window : std::as_const(m_run.windows))
        planned.insert(window.id);
    const QSet<QString> failed = planned & m_failed;
    // A QSet has no stable order, so the ids are sorted before they go into the record and the
    // partial outcome.
    m_run.failedWindowIDs = sortedIDs(failed);
    m_failed = failed;
    const QSet<QString> completed(m_run.completedWindowIDs.begin(), m_run.completedWindowIDs.end());
    const QSet<QString> notCompleted = planned - completed;
    const QSet<QString> uncovered = failed | notCompleted;
    // Gaps are tolerated only in a local run that gathered at least one candidate, and only up to
    // and including a quarter of the characters: a fraction of 0.25 passes, 0.26 does not. For a
    // cloud run this is false, so one failed or unfinished window makes it partial.
    const bool acceptableGaps = !m_cloud && !uncovered.isEmpty() && !m_gathered.isEmpty()
        && m_run.uncoveredCharacterFraction(uncovered) <= 0.25;
    // Every window of the run must be completed; ids of windows the run
    // no longer has do not count against it.
    const bool proceed = failed.isEmpty() ? (notCompleted.isEmpty() || acceptableGaps) : acceptableGaps;
    // A window that was never completed but did not fail also leads here, so a partial outcome can
    // carry an empty list of failed windows.
    if (!proceed) {
        m_run.status = Status::partial;
        m_run.updatedAt = now();
        m_run.endedAt = m_run.updatedAt;
        if (auto stored = m_repository.updateRun(m_run); !stored)
            co_return std::unexpected(Error(stored.error()));
        co_return Analysis::Outcome::partial(m_run.id, m_run.failedWindowIDs);
    }

    m_gathered = m_stages.deduplicateExactCandidates(m_gathered);
    // Keeps the candidates as they were before organizing. organize replaces m_working, and finish
    // needs the ids from both lists to strip them from the title and summary.
    m_windowCandidates = m_gathered;
    m_working = m_gathered;
    if (m_working.isEmpty()) {
        Result<Analysis::Outcome> outcome = co_await finish(std::nullopt, std::nullopt, std::nullopt);
        co_return outcome;
    }
    if (m_cloud) {
        Result<Analysis::Outcome> outcome = co_await organize();
        co_return outcome;
    }
    Result<Analysis::Outcome> outcome = co_await summarize(m_working);
    co_return outcome;
}

// Runs the three cloud steps in a fixed order, each fed by the one before: consolidate, organize,
// review priorities. m_working changes only after the review succeeds, so until then it still
// holds the deduplicated window candidates. Any error ends the run through failRun.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::organize()
{
    QStringList parts;
    if (!m_recordContext.isEmpty())
        parts.append(m_recordContext);
    if (const QString frame = m_stages.personalSourceFrameContext(m_run); !frame.isEmpty())
        parts.append(frame);
    const QString context = parts.join(u'\n');

    const Result<Candidates> consolidated = co_await m_stages.consolidatePersonalCandidates(
        m_working, m_unitsByID, m_request.rawText, context, m_profile, m_run, m_context);
    if (!consolidated)
        co_return std::unexpected(failRun(consolidated.error()));
    // The consolidated list is saved before the next step starts, so it is already in the
    // repository if organizing or reviewing fails.
    if (Result<QString> saved = m_repository.saveArtifact(*consolidated, m_run.id, kConsolidatedArtifactName);
        !saved)
        co_return std::unexpected(failRun(saved.error()));
    const Result<Candidates> organized
        = co_await m_stages.organizePersonalCandidates(*consolidated, context, m_profile, m_run, m_context);
    if (!organized)
        co_return std::unexpected(failRun(organized.error()));
    const Result<Candidates> reviewed
        = co_await m_stages.reviewPersonalTopicPriorities(*organized, context, m_profile, m_run, m_context);
    if (!reviewed)
        co_return std::unexpected(failRun(reviewed.error()));
    m_working = *reviewed;
    if (Result<QString> saved = m_repository.saveArtifact(m_working, m_run.id, kOrganizedArtifactName);
        !saved)
        co_return std::unexpected(failRun(saved.error()));
    // Organizing and reviewing can leave nothing to summarize; the run then still completes, with
    // an empty item list.
    if (m_working.isEmpty()) {
        Result<Analysis::Outcome> outcome = co_await finish(std::nullopt, std::nullopt, std::nullopt);
        co_return outcome;
    }
    Result<Analysis::Outcome> outcome = co_await summarize(m_working);
    co_return outcome;
}

// Treats a failed summary differently by lane. A cloud run ends on any failure, while a local run
// ends only on cancellation and otherwise goes on to the title with no summary and an overview
// marked failed.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::summarize(Candidates candidates)
{
    const Result<std::optional<QString>> generated
        = co_await m_stages.generatePersonalSummary(candidates, m_profile, m_run, m_context);
    std::optional<QString> summary;
    std::optional<LongSessionOverviewState> overview;
    std::optional<Error> failure;
    if (generated) {
        // An answer that arrives but yields no usable text counts as a malformed response, so it
        // takes the same path as a failed call.
        summary = m_stages.safePresentationField(*generated, m_request.rawText);
        if (!summary)
            failure = structureError(StructureError::Kind::malformedResponse);
        else if (!m_cloud)
            overview = LongSessionOverviewState { OverviewStatus::completed, 0, 0, std::nullopt };
    } else {
        failure = generated.error();
    }
    if (failure) {
        const bool cancellation = Analysis::isCancellationError(*failure);
        if (cancellation || m_cloud)
            co_return std::unexpected(failRun(*failure, cancellation ? kSummaryCancelled : kSummaryFailed));
        summary.reset();
        // providerFailureMessage gives text only for a provider's own failures. After a malformed
        // response the overview is therefore failed without a message.
        overview = LongSessionOverviewState { OverviewStatus::failed, 0, 0,
            Analysis::providerFailureMessage(*failure, m_settings.appLanguage(), m_config.cloudAPIKey) };
    }
    Result<Analysis::Outcome> outcome = co_await title(std::move(candidates), summary, overview);
    co_return outcome;
}

// Asks for a title from the source frame and the candidates, then validates the answer and lets it
// be shortened. A title is optional: only a cancellation keeps this step from reaching finish.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::title(
    Candidates candidates, std::optional<QString> summary, std::optional<LongSessionOverviewState> overview)
{
    const QString frame = m_stages.personalSourceFrameContext(m_run);
    // The frame and the blank line after it count against the merge limit, so the body gets what
    // is left. With a limit of 12000 and a frame of 300 characters the body may take 12000 - 300 -
    // 2 = 11698; without a frame it gets all 12000.
    const qint64 limit
        = m_profile.mergeInputCharacterLimit - Graphemes::count(frame) - (frame.isEmpty() ? 0 : 2);
    const QString body
        = m_stages.finalTitleInput(candidates, summary, limit, LongSessionPromptPurpose::personal);
    QStringList parts;
    if (!frame.isEmpty())
        parts.append(frame);
    if (!body.isEmpty())
        parts.append(body);
    Stages::CallRequest call;
    call.input = parts.join(QStringLiteral("\n\n"));
    // The size passed on follows the real input with 128 to spare, but never drops below 3000: an
    // input of 5000 characters gives 5128, one of 1000 gives 3000.
    call.mode = m_stages.makePersonalTitleMode(std::max<qint64>(3000, Graphemes::count(call.input) + 128),
        m_request.transcriptLanguageHint, m_cloud);
    call.promptVersion = m_cloud ? kCloudTitlePromptVersion : kLocalTitlePromptVersion;
    call.stage = LongSessionAnalysisAttemptStage::summary;
    call.unitID = QStringLiteral("personal-title");
    call.maxOutputTokens = 256;

    std::optional<QString> accepted;
    const Result<Analysis::CallResult> answer
        = co_await m_stages.performCall(std::move(call), m_run, m_context);
    if (answer) {
        // Read on a worker: the answer can run to the reader's size limit.
        auto read
            = [parse = m_stages.parsePresentation, output = answer->output] { return parse(output, 1200); };
        // The closure holds its own copies of the parser and the output, so the worker reads
        // nothing from this run while the coroutine waits.
        const Stages::Presentation presentation = co_await runBlocking(std::move(read));
        Analysis::GeneratedTitleValidation validation
            = m_stages.validateGeneratedTitle(presentation.title, LongSessionPromptPurpose::personal);
        const Result<std::optional<QString>> shortened
            = co_await m_stages.acceptedTitleAfterOptionalShortening(std::move(validation),
                LongSessionPromptPurpose::personal, QStringLiteral("personal-title-shortening"), m_run,
                m_context);
        if (shortened)
            accepted = *shortened;
        else if (Analysis::isCancellationError(shortened.error()))
            co_return std::unexpected(shortened.error());
    } else if (Analysis::isCancellationError(answer.error())) {
        co_return std::unexpected(answer.error());
    }
    // Any other failure of the title leaves the run without one.
    Result<Analysis::Outcome> outcome = co_await finish(accepted, summary, overview);
    co_return outcome;
}

// Checks that the run still matches its surroundings before a cloud result is stored. Cancellation
// is tested first, so a cancelled run is recorded as cancelled even if its source has changed too;
// a superseded error is recorded as failed.
Result<void> PersonalRun::checkStillCurrent() const
{
    if (m_cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    if (Result<void> valid = m_stages.validatePersonalRecordContext(m_run, m_request.sessionDirectory);
        !valid)
        return valid;
    // The identity is computed again from the present settings, language hint and session
    // directory, then compared with the one in the record. A record without an identity does not
    // match.
    const QString identity = m_stages.personalRuntimeIdentity(
        m_settings, m_request.transcriptLanguageHint, m_request.sessionDirectory);
    if (m_run.personalRuntimeIdentity != std::optional<QString>(identity))
        return std::unexpected(structureError(StructureError::Kind::superseded));
    // The transcript is read again from the store and hashed, not taken from the request, so an
    // edit made during the run is noticed. A transcript that cannot be recovered counts as
    // changed.
    const std::optional<QString> presented = m_store.recoverPresentedRaw();
    if (!presented || LongSessionStableSHA256::hexDigest(*presented) != m_sourceRevision)
        return std::unexpected(structureError(StructureError::Kind::superseded));
    return {};
}

// Builds and saves the final artifact, checks the items and only then marks the run completed.
// Local candidates are put in source order first; cloud candidates keep the order the review gave
// them.
QCoro::Task<Result<Analysis::Outcome>> PersonalRun::finish(std::optional<QString> meetingTitle,
    std::optional<QString> summary, std::optional<LongSessionOverviewState> overview)
{
    if (!m_cloud)
        sortBySourcePosition(m_working);
    // Card ids a model copied into the title or the summary never reach the
    // user, on either lane.
    QStringList ids;
    for (const LongSessionMeetingCandidate& candidate : std::as_const(m_windowCandidates))
        ids.append(candidate.id);
    for (const LongSessionMeetingCandidate& candidate : std::as_const(m_working))
        ids.append(candidate.id);
    if (meetingTitle)
        meetingTitle = nonEmptyString(
            m_stages.removingInternalCandidateReferences(*meetingTitle, ids, m_request.rawText));
    // Remembered before the ids are stripped, so that a summary emptied by the stripping can be
    // told from one that was never there.
    const bool hadSummary = summary.has_value();
    if (summary)
        summary
            = nonEmptyString(m_stages.removingInternalCandidateReferences(*summary, ids, m_request.rawText));
    // A local run whose summary is emptied still completes, but its overview turns from completed
    // to failed. The checks in the other branches, including checkStillCurrent, apply to cloud
    // runs only.
    if (!m_cloud) {
        if (overview && overview->status == OverviewStatus::completed && !summary)
            overview->status = OverviewStatus::failed;
    } else if (hadSummary && !summary) {
        // A cloud summary that was nothing but card ids is an unusable one.
        co_return std::unexpected(
            failRun(structureError(StructureError::Kind::malformedResponse), kSummaryFailed));
    } else if (Result<void> current = checkStillCurrent(); !current) {
        co_return std::unexpected(failRun(current.error()));
    }

    LongSessionMeetingArtifact artifact;
    artifact.schemaVersion = 2;
    artifact.sourceRevisionSHA256 = m_sourceRevision;
    artifact.meetingTitle = meetingTitle;
    artifact.summary = summary;
    artifact.items = m_working;
    // Stored in whole seconds, so the artifact returned equals the one
    // read back.
    artifact.createdAt = wholeSeconds(now());
    if (!m_cloud) {
        if (overview) {
            overview->completedBatchCount = 0;
            overview->totalBatchCount = 0;
            artifact.overview = overview;
        } else {
            // Reached when finish is called without an overview, as happens for a local run with
            // no candidates; with no summary either, the state is notGenerated.
            artifact.overview = LongSessionOverviewState {
                summary ? OverviewStatus::completed : OverviewStatus::notGenerated, 0, 0, std::nullopt
            };
        }
    }
    // Saved before the record changes, so a record marked completed carries the path of an
    // artifact that was written.
    const Result<QString> path = m_repository.saveArtifact(artifact, m_run.id, kFinalArtifactName);
    if (!path)
        co_return std::unexpected(path.error());

    QList<LongSessionInsightItem> items = m_stages.materializeInsightItems(m_working, m_unitsByID);
    // Each candidate must yield one item. If 12 candidates give 11 items, the run fails rather
    // than dropping one silently.
    if (items.size() != m_working.size())
        co_return std::unexpected(failWithReasonCode(kMaterializationFailed));
    // A cloud run must also keep every item when the items are checked against the raw text;
    // losing even one fails the run.
    if (m_cloud && m_stages.evidenceBackedInsightGroup(items, m_request.rawText).size() != m_working.size())
        co_return std::unexpected(failWithReasonCode(kSourceValidationFailed));

    m_run.status = Status::completed;
    m_run.finalArtifactPath = *path;
    // A provider id recorded earlier in the run is kept; the kind of this run is only the
    // fallback.
    if (!m_run.actualProviderID)
        m_run.actualProviderID = toString(m_kind);
    m_run.error.reset();
    // Completing a run does not publish it. Activation is a separate step, so the record starts as
    // pending with the error and time of any earlier activation cleared.
    m_run.activationStatus = LongSessionAnalysisActivationStatus::pending;
    m_run.activationError.reset();
    m_run.activatedAt.reset();
    m_run.updatedAt = now();
    m_run.endedAt = m_run.updatedAt;
    if (auto stored = m_repository.updateRun(m_run); !stored)
        co_return std::unexpected(Error(stored.error()));
    co_return Analysis::Outcome::completed(m_run.id, std::move(artifact), std::move(items));
}

// Builds the whole report before hopping to the main thread, where the handler is called.
// Deduplication and sorting work on a copy, so m_gathered keeps its order and duplicates for
// finishingDecision.
QCoro::Task<> PersonalRun::emitProgress()
{
    if (!m_onProgress)
        co_return;
    Candidates candidates = m_stages.deduplicateExactCandidates(m_gathered);
    sortBySourcePosition(candidates);
    Analysis::ExtractionProgress progress;
    progress.runID = m_run.id;
    progress.completedWindowCount = m_run.completedWindowIDs.size();
    progress.totalWindowCount = m_run.windows.size();
    progress.items = m_stages.materializeInsightItems(candidates, m_unitsByID);
    progress.failedWindowCount = m_run.failedWindowIDs.size();
    progress.runStatus = m_run.status;
    progress.error = m_run.error;
    co_await hopTo(qApp);
    m_onProgress(progress);
}

// Records the ending and returns the error to pass on. A cancellation gives the status cancelled,
// anything else failed, and a reason code replaces the error's own text in the record. If the
// record cannot be stored, that storage error is returned instead.
Error PersonalRun::failRun(const Error& error, const std::optional<QString>& reasonCode)
{
    m_run.status = Analysis::isCancellationError(error) ? Status::cancelled : Status::failed;
    m_run.error = reasonCode ? *reasonCode : errorText(error);
    m_run.updatedAt = now();
    m_run.endedAt = m_run.updatedAt;
    TROVLOG_WARNING(Trovlog::session(), "LongSessionPostMeetingAnalysis: run %{public}@ ended %{public}@: %@",
        m_run.id.toString(QUuid::WithoutBraces), toString(m_run.status), *m_run.error);
    if (auto stored = m_repository.updateRun(m_run); !stored)
        return Error(stored.error());
    return error;
}

// For failures found by the run's own checks, where there is no underlying error. The reason code
// goes into the record and the log, while the caller gets a general invalidRun error.
Error PersonalRun::failWithReasonCode(const QString& reasonCode)
{
    m_run.status = Status::failed;
    m_run.error = reasonCode;
    m_run.updatedAt = now();
    m_run.endedAt = m_run.updatedAt;
    TROVLOG_WARNING(Trovlog::session(), "LongSessionPostMeetingAnalysis: run %{public}@ failed: %{public}@",
        m_run.id.toString(QUuid::WithoutBraces), reasonCode);
    if (auto stored = m_repository.updateRun(m_run); !stored)
        return Error(stored.error());
    return Error(LongSessionAnalysisRepositoryError::invalidRun());
}

// Only logs; the record and m_failed are left alone. The message is not marked public, unlike the
// window id.
void PersonalRun::logWindowFailure(const QString& windowID, const QString& message) const
{
    TROVLOG_WARNING(Trovlog::session(), "LongSessionPostMeetingAnalysis: window %{public}@ failed: %@",
        windowID, message);
}

// Masks the cloud key before the text reaches the record or the log.
QString PersonalRun::errorText(const Error& error) const
{
    return Analysis::safeAnalysisErrorMessage(error, m_settings.appLanguage(), m_config.cloudAPIKey);
}

// Writes the record as it stands; unlike failRun it leaves the status and updatedAt untouched.
Result<void> PersonalRun::save() const
{
    if (auto stored = m_repository.updateRun(m_run); !stored)
        return std::unexpected(Error(stored.error()));
    return {};
}

} // namespace velmora::personal_analysis_run
