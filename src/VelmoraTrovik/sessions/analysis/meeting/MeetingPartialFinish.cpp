/*
 * Closes a meeting run that ends as partial. It first tries to get a model title for the session,
 * then stores the run with its partial status and end time and returns the failed window ids. The
 * title step passes its result on in two places, an artifact of the run and the transcript store,
 * and hands back an error only for a cancellation. That error returns before the run is marked
 * partial, so the order of the two halves matters. The run is changed in place through the
 * caller's reference, which must stay valid until the coroutine ends.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipelineRun.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTitleAcceptance.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <map>

namespace velmora::PostMeetingAnalysis {

namespace {

using meeting_pipeline::Analysis;
using meeting_pipeline::Outcome;
using Validation = Analysis::GeneratedTitleValidation;

const QString kTitleArtifactName = QStringLiteral("title.json");
// Added to the transcript's length to form the mode's input limit: a transcript of 5000 characters
// gets a limit of 5128.
constexpr qint64 kTitleInputRoom = 128;
constexpr qint64 kTitleOutputTokens = 4096;
constexpr qint64 kTitleSummaryLimit = 1200;

// Whether the session may still take a model title: a cloud run over a
// transcript within the one-call limit, a manifest that loads, no title of
// the session's own and none its record protects.
bool titleWanted(const QString& rawText, bool cloudMeeting, const PostMeetingCapabilityProfile& profile,
    const LongSessionTranscriptStore& store)
{
    // Tested before the manifest is loaded, so a local run does no store work here. The count is
    // in graphemes, and a transcript exactly at the limit still qualifies.
    if (!cloudMeeting || Graphemes::count(rawText) > profile.wholeTranscriptCharacterLimit)
        return false;
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    // A manifest that fails to load means no title rather than an error, and testing it first
    // keeps the dereference valid.
    if (!manifest || !store.isPlaceholderTitleEligibleForAI(*manifest))
        return false;
    return !store.portableTitleProtection(*manifest).protectsRecordTitle;
}

Validation judgedTitle(const std::optional<QString>& title)
{
    // A missing title and a blank one both end as the empty string, so one test below covers them.
    const QString trimmed = title ? TextTrimming::trimmedWhitespacesAndNewlines(*title) : QString();
    if (trimmed.isEmpty())
        return Validation::invalid();
    if (titleFitsLanguageAwareLimit(trimmed))
        return Validation::accepted(trimmed);
    // The long text travels with the verdict because the shortening step needs it as its input and
    // as its fallback.
    return Validation::overLanguageLimit(trimmed);
}

// The title step; fails only with a cancellation, every other failure ends
// it where it happened.
QCoro::Task<Result<void>> titleAfterPartial(const QString& rawText, const QString& sourceSHA,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment, const LongSessionTranscriptStore& store)
{
    // One count serves both the input limit and the source range, which covers the whole
    // transcript from 0 to this length.
    const qint64 length = Graphemes::count(rawText);
    LongSessionPostMeetingAnalysisStages::CallRequest call;
    call.input = rawText;
    call.mode = makeSourceTitleMode(length + kTitleInputRoom, context.transcriptLanguageHint);
    call.stage = LongSessionAnalysisAttemptStage::summary;
    call.unitID = QStringLiteral("title-after-partial");
    call.sourceStartChar = 0;
    call.sourceEndChar = length;
    call.maxOutputTokens = kTitleOutputTokens;
    Result<Analysis::CallResult> answer = co_await performCall(std::move(call), run, context, environment);
    if (!answer) {
        if (Analysis::isCancellationError(answer.error()))
            co_return std::unexpected(answer.error());
        co_return Result<void> {};
    }
    // The closure owns a copy of the answer text, so it does not depend on this coroutine's
    // locals.
    auto read = [output = answer->output] { return parsePresentation(output, kTitleSummaryLimit); };
    const Analysis::ParsedPresentation parsed = co_await runBlocking(std::move(read));
    const Validation validation = judgedTitle(parsed.title);
    Result<std::optional<QString>> title
        = co_await acceptedTitleAfterOptionalShortening(validation, LongSessionPromptPurpose::meeting,
            QStringLiteral("title-after-partial-shortening"), run, context, environment);
    if (!title) {
        if (Analysis::isCancellationError(title.error()))
            co_return std::unexpected(title.error());
        co_return Result<void> {};
    }
    // The step succeeded but kept no title: nothing is written, and the run still finishes as
    // partial.
    if (!*title)
        co_return Result<void> {};
    // Last check before the two writes; a cancellation seen here leaves neither the artifact nor
    // the store changed by this step.
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const std::map<QString, QString> artifact { { QStringLiteral("title"), **title } };
    // The artifact goes first. If it cannot be saved, the store is not asked to take the title
    // either.
    if (auto saved = context.repository.saveArtifact(artifact, run.id, kTitleArtifactName); !saved)
        co_return Result<void> {};
    // The store keeps the title as plain text under its own rules, and only
    // for the transcript it was made from.
    (void)store.applyGeneratedAnalysisTitle(**title, sourceSHA);
    co_return Result<void> {};
}

} // namespace

QCoro::Task<Result<Outcome>> finalizePartialMeetingRun(QString rawText, QString sourceSHA, bool cloudMeeting,
    PostMeetingCapabilityProfile profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    // Held in this coroutine's frame, so the title step may keep a reference to it across its
    // suspensions.
    const LongSessionTranscriptStore store(context.sessionDirectory, environment);
    if (titleWanted(rawText, cloudMeeting, profile, store)) {
        // The title call receives the run by mutable reference, so both fields are copied
        // beforehand. Putting them back keeps whatever the run recorded before this step, whether
        // or not a title came out of it.
        const std::optional<QString> error = run.error;
        const std::optional<QString> providerErrorMessage = run.providerErrorMessage;
        const Result<void> titled
            = co_await titleAfterPartial(rawText, sourceSHA, run, context, environment, store);
        if (!titled)
            co_return std::unexpected(titled.error());
        // A failed title call leaves no trace on the run.
        run.error = error;
        run.providerErrorMessage = providerErrorMessage;
    }
    run.status = LongSessionAnalysisRunStatus::partial;
    run.updatedAt = meeting_pipeline::wholeSeconds(environment.clock.wallNow());
    run.endedAt = meeting_pipeline::wholeSeconds(environment.clock.wallNow());
    if (auto stored = context.repository.updateRun(run); !stored)
        co_return std::unexpected(Error(stored.error()));
    QStringList failed = run.failedWindowIDs;
    // Sorts a copy, so the run keeps its own order. The comparison is textual: "W10" would come
    // before "W2".
    std::sort(failed.begin(), failed.end());
    co_return Outcome::partial(run.id, std::move(failed));
}

} // namespace velmora::PostMeetingAnalysis
