/*
 * Turns a meeting's notes or written topics into a title and an overview by asking the model. A
 * topic list that fits goes out in one call; a local list over its budget falls back to the note
 * candidates, which are summarised batch by batch, each level's overviews feeding the next until
 * one batch is left. Both paths clean leaked ids out of the overview, pass the title through the
 * shortening step and report the outcome as a state. Only a cancellation leaves either path as an
 * error; other failures become a failed state.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"

#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTitleAcceptance.h"
#include "VelmoraTrovik/sessions/insights/LocalMeetingInsightPrompts.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QCoreApplication>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Status = LongSessionOverviewState::Status;
using Validation = Analysis::GeneratedTitleValidation;

// The constants down to the level limit serve the batch path, the later ones the topic path, and
// the input room both. Floors raise a value that is too small, while token limits used with
// std::min cap what the profile allows.
constexpr qint64 kBatchLimitFloor = 800;
constexpr qint64 kBatchModeFloor = 3000;
constexpr qint64 kModeInputRoom = 128;
constexpr qint64 kBatchOutputTokens = 1024;
constexpr qint64 kBatchSummaryLimit = 1200;
constexpr int kLevelLimit = 8;
constexpr qint64 kTopicListFloor = 2800;
constexpr qint64 kTopicModeFloor = 3500;
constexpr qint64 kCloudOverviewTokens = 4096;
constexpr qint64 kLocalOverviewTokens = 1536;
constexpr qint64 kCloudSummaryLimit = 8000;
constexpr qint64 kLocalSummaryLimit = 2400;

// Mixed text and text without a recognisable lead both give none, so the prompt mode gets a
// language only when one clearly leads.
std::optional<QString> proseLead(const QString& source)
{
    switch (LocalMeetingInsightPrompts::leadingProse(source).value_or(LongSessionLanguage::mixed)) {
    case LongSessionLanguage::zh:
        return QStringLiteral("zh");
    case LongSessionLanguage::en:
        return QStringLiteral("en");
    case LongSessionLanguage::mixed:
        break;
    }
    return std::nullopt;
}

// A missing title and one of whitespace only are both invalid. A title that is too long is not
// rejected: its trimmed text travels in the verdict, so the shortening step has something to work
// on.
Validation titleVerdict(const std::optional<QString>& title)
{
    const QString trimmed = title ? TextTrimming::trimmedWhitespacesAndNewlines(*title) : QString();
    if (trimmed.isEmpty())
        return Validation::invalid();
    return titleFitsLanguageAwareLimit(trimmed) ? Validation::accepted(trimmed)
                                                : Validation::overLanguageLimit(trimmed);
}

QStringList idsOf(const QList<LongSessionMeetingCandidate>& candidates)
{
    QStringList ids;
    for (const LongSessionMeetingCandidate& candidate : candidates)
        ids.append(candidate.id);
    return ids;
}

// A generated text without leaked card ids, in the transcript's language;
// none when nothing is left.
std::optional<QString> cleanedOverview(
    const std::optional<QString>& summary, const QStringList& candidateIDs, const QString& source)
{
    const std::optional<QString> kept = safePresentationField(summary, source);
    if (!kept)
        return std::nullopt;
    // Emptiness is tested after the ids are taken out, because a text made of nothing but ids
    // passes as text before the removal and is blank after it.
    return nonEmptyString(QJsonValue(removingInternalCandidateReferences(*kept, candidateIDs, source)));
}

LongSessionOverviewState state(
    Status status, qint64 done, qint64 total, std::optional<QString> error = std::nullopt)
{
    return { status, done, total, std::move(error) };
}

// The provider's words for a failure, with the configured cloud key masked
// too: the text reaches the screen and the session's manifest.
std::optional<QString> failureText(const Error& error, const LongSessionAnalysisStageContext& context)
{
    return Analysis::providerFailureMessage(
        error, context.settings.appLanguage(), longSessionCloudAPIKeyToMask(context.settings));
}

// Without a handler there is no thread hop at all. Callers await this, so one update has been
// delivered before the next step starts and the counts arrive in order.
QCoro::Task<void> reportOverview(
    const Analysis::OverviewProgressHandler& handler, LongSessionOverviewState progress)
{
    if (!handler)
        co_return;
    co_await hopTo(qApp);
    handler(progress);
}

} // namespace

// The notes, source and profile are taken by value so they stay alive across every suspension; the
// reference parameters have no such protection.
QCoro::Task<Result<MeetingOverviewResult>> generateMeetingOverview(
    QList<LongSessionMeetingCandidate> candidates, QString source, PostMeetingCapabilityProfile profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment, Analysis::OverviewProgressHandler onProgress)
{
    // No notes means nothing to summarise, which is reported as not generated rather than failed,
    // without a call or a progress update.
    if (candidates.isEmpty())
        co_return MeetingOverviewResult { std::nullopt, std::nullopt, state(Status::notGenerated, 0, 0) };
    // A profile limit of 500 becomes 800 here, while one of 6000 stays. The same limit governs the
    // batches of every level.
    const qint64 limit = std::max(profile.mergeInputCharacterLimit, kBatchLimitFloor);
    const std::optional<QString> lead = proseLead(source);
    const QStringList candidateIDs = idsOf(candidates);
    QList<OverviewBatch> batches = meetingOverviewBatches(candidates, limit, false);
    qint64 total = batches.size();
    qint64 done = 0;
    std::optional<QString> title;
    QList<LongSessionMeetingCandidate> partials;
    co_await reportOverview(onProgress, state(Status::generating, 0, total));

    // The counters are captured by reference, so a failed state shows how far the work had come at
    // the moment of failure, not at the start.
    const auto failed = [&](std::optional<QString> error = std::nullopt) {
        return MeetingOverviewResult { std::nullopt, std::nullopt,
            state(Status::failed, done, total, std::move(error)) };
    };
    // The loop has no condition of its own and ends only by returning: on a single finished batch,
    // on a failure, when batching stops shrinking or at the level limit.
    for (int level = 0;;) {
        const bool single = batches.size() == 1;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            const OverviewBatch& batch = batches.at(i);
            // Levels count from 0 and batches from 1, so the third batch of the second level is
            // "meeting-overview-L1-B3". The name is unique within the run and ties together the
            // saved input, the call, its title shortening and the partial overview.
            const QString unitID = QStringLiteral("meeting-overview-L") + QString::number(level)
                + QStringLiteral("-B") + QString::number(i + 1);
            const qint64 length = Graphemes::count(batch.input);
            // Checked in graphemes before anything is saved or sent. One oversized batch fails the
            // whole overview, since leaving it out would silently lose its notes.
            if (length > limit)
                co_return failed();
            if (Result<QString> saved
                = context.repository.saveArtifact(batch, run.id, unitID + QStringLiteral("-input.json"));
                !saved) {
                if (Analysis::isCancellationError(saved.error()))
                    co_return std::unexpected(saved.error());
                co_return failed(failureText(saved.error(), context));
            }
            Stages::CallRequest call;
            call.input = batch.input;
            // The mode's input size leaves 128 above the real length but is at least 3000: a batch
            // of 1000 gives 3000, one of 2950 gives 3078.
            call.mode = makeSummaryMode(std::max(length + kModeInputRoom, kBatchModeFloor), false,
                context.transcriptLanguageHint, lead);
            call.promptVersion = call.mode.id;
            call.stage = LongSessionAnalysisAttemptStage::summary;
            call.unitID = unitID;
            call.maxOutputTokens = std::min(profile.mergeOutputTokens, kBatchOutputTokens);
            const Result<Analysis::CallResult> answer
                = co_await performCall(std::move(call), run, context, environment);
            if (!answer) {
                if (Analysis::isCancellationError(answer.error()))
                    co_return std::unexpected(answer.error());
                co_return failed(failureText(answer.error(), context));
            }
            // The lambda holds its own copy of the output, so the worker does not depend on this
            // coroutine's locals.
            auto read = [output = answer->output] { return parsePresentation(output, kBatchSummaryLimit); };
            const Analysis::ParsedPresentation parsed = co_await runBlocking(std::move(read));
            const std::optional<QString> overview = cleanedOverview(parsed.summary, candidateIDs, source);
            const Result<std::optional<QString>> accepted = co_await acceptedTitleAfterOptionalShortening(
                titleVerdict(parsed.title), LongSessionPromptPurpose::meeting,
                unitID + QStringLiteral("-title-shortening"), run, context, environment);
            if (!accepted) {
                if (Analysis::isCancellationError(accepted.error()))
                    co_return std::unexpected(accepted.error());
                co_return failed(failureText(accepted.error(), context));
            }
            // With several batches a title describes only its own part of the meeting, so just the
            // title of a sole batch is kept.
            if (single)
                title = *accepted;
            // One batch without a usable overview ends everything, because the next level would
            // otherwise miss its notes. A sole batch still hands back its title with the failed
            // state.
            if (!overview)
                co_return MeetingOverviewResult { title, std::nullopt, state(Status::failed, done, total) };
            ++done;
            co_await reportOverview(onProgress, state(Status::generating, done, total));
            if (single)
                co_return MeetingOverviewResult { title, overview, state(Status::completed, done, total) };
            // The batch's overview becomes a note for the next level, named after its unit. Its
            // source ids are those of the notes it covers, and its batch index stands in for a
            // start position, increasing in batch order.
            LongSessionMeetingCandidate partial;
            partial.id = unitID;
            partial.type = LongSessionInsightKind::discussion;
            partial.details = { { *overview, batch.candidateIDs } };
            partial.sourceIDs = batch.candidateIDs;
            partial.firstSourceStartChar = i;
            partials.append(std::move(partial));
        }
        QList<OverviewBatch> next = meetingOverviewBatches(partials, limit, true);
        // The new batches list partials by unit name. Each name is replaced by that partial's
        // source ids, so at every level a batch refers to the original notes, without duplicates.
        // Ids that match no partial are skipped.
        for (OverviewBatch& batch : next) {
            QStringList covered;
            for (const QString& id : batch.candidateIDs) {
                const auto partial = std::find_if(partials.cbegin(), partials.cend(),
                    [&](const LongSessionMeetingCandidate& p) { return p.id == id; });
                if (partial != partials.cend())
                    covered.append(partial->sourceIDs);
            }
            batch.candidateIDs = orderedUnique(covered);
        }
        // The batch count must fall at every level, or the loop would make no progress. Having no
        // batches at all also ends here, as 0 is not less than 0.
        if (next.size() >= batches.size())
            co_return failed();
        // The total grows as levels are found: 5 batches, then 2, then 1 make it 5, 7 and 8, so
        // the done share can drop when a level begins.
        total += next.size();
        co_await reportOverview(onProgress, state(Status::generating, done, total));
        // Levels 0 to 7 may run; needing a ninth fails. The total already includes that level's
        // batches by then.
        if (++level == kLevelLimit)
            co_return failed();
        batches = std::move(next);
        partials.clear();
    }
}

// The number printed is the topic's own index, not its place in the list. Line breaks inside
// titles, narratives and outcomes are flattened, so text from a topic cannot start a line that
// looks like another record. An empty list gives the heading alone.
QString formatTopicsForOverview(const QList<SynthesizedMeetingTopic>& topics)
{
    QStringList lines { QStringLiteral("[FINAL_MEETING_TOPICS]") };
    for (const SynthesizedMeetingTopic& topic : topics) {
        lines.append(QStringLiteral("[TOPIC ") + QString::number(topic.topicIndex) + QStringLiteral("] ")
            + LineBreaks::oneLine(topic.topicTitle));
        lines.append(QStringLiteral("脉络: ") + LineBreaks::oneLine(topic.narrative));
        for (const SynthesizedMeetingOutcome& outcome : topic.outcomes)
            lines.append(LineBreaks::oneLine(QStringLiteral("- ") + toString(outcome.type)
                + QStringLiteral(": ") + outcome.title + QStringLiteral(" \u2014 ") + outcome.detail));
    }
    return lines.join(u'\n');
}

QCoro::Task<Result<MeetingOverviewResult>> generateTopicMeetingOverviewAndTitle(
    QList<SynthesizedMeetingTopic> topics, QList<LongSessionMeetingCandidate> candidates, QString rawText,
    PostMeetingCapabilityProfile profile, bool cloudMeeting, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    const std::optional<QString> lead = proseLead(rawText);
    const QString input = formatTopicsForOverview(topics);
    const qint64 length = Graphemes::count(input);
    // With a profile limit of 2000 the budget is 2800: a list of 2800 still goes out in one call,
    // one of 2801 goes to the batch path. Cloud meetings skip this test whatever the length.
    if (!cloudMeeting && length > std::max(profile.mergeInputCharacterLimit, kTopicListFloor)) {
        // The batch path works from the candidates, not the topics, and gets an empty handler, so
        // it reports no progress.
        auto overviewing
            = generateMeetingOverview(candidates, rawText, profile, run, context, environment, {});
        Result<MeetingOverviewResult> levels = co_await std::move(overviewing);
        co_return levels;
    }
    const auto failed = [&](const Error& error) {
        return MeetingOverviewResult { std::nullopt, std::nullopt,
            state(Status::failed, 0, 0, failureText(error, context)) };
    };
    Stages::CallRequest call;
    call.input = input;
    call.mode = makeSummaryMode(std::max(length + kModeInputRoom, kTopicModeFloor), cloudMeeting,
        context.transcriptLanguageHint, lead);
    call.promptVersion = cloudMeeting ? QStringLiteral("post-meeting-cloud-overview-json-v6-structured-prose")
                                      : QStringLiteral("post-meeting-topic-overview-json-v1");
    call.stage = LongSessionAnalysisAttemptStage::summary;
    call.unitID = QStringLiteral("summary");
    // The cloud limit is fixed and ignores the profile, whereas a local call takes the smaller of
    // the profile's value and 1536.
    call.maxOutputTokens
        = cloudMeeting ? kCloudOverviewTokens : std::min(profile.mergeOutputTokens, kLocalOverviewTokens);
    const Result<Analysis::CallResult> answer
        = co_await performCall(std::move(call), run, context, environment);
    if (!answer) {
        if (Analysis::isCancellationError(answer.error()))
            co_return std::unexpected(answer.error());
        co_return failed(answer.error());
    }
    // Read on a worker: the answer can run to the reader's size limit.
    auto read = [output = answer->output, limit = cloudMeeting ? kCloudSummaryLimit : kLocalSummaryLimit] {
        return parsePresentation(output, limit);
    };
    const Analysis::ParsedPresentation parsed = co_await runBlocking(std::move(read));
    const QStringList candidateIDs = idsOf(candidates);
    const std::optional<QString> summary = cleanedOverview(parsed.summary, candidateIDs, rawText);
    const Result<std::optional<QString>> accepted = co_await acceptedTitleAfterOptionalShortening(
        titleVerdict(parsed.title), LongSessionPromptPurpose::meeting,
        QStringLiteral("meeting-title-shortening"), run, context, environment);
    if (!accepted) {
        if (Analysis::isCancellationError(accepted.error()))
            co_return std::unexpected(accepted.error());
        co_return failed(accepted.error());
    }
    // Ids are removed after shortening, so any that the shortened title contains go as well. A
    // title left blank by this becomes none.
    const std::optional<QString> title = *accepted
        ? nonEmptyString(QJsonValue(removingInternalCandidateReferences(**accepted, candidateIDs, rawText)))
        : std::nullopt;
    // A missing summary fails the state as 0 of 1 but keeps the title, unlike the error returns
    // above, which give neither and count 0 of 0.
    co_return MeetingOverviewResult { title, summary,
        summary ? state(Status::completed, 1, 1) : state(Status::failed, 0, 1) };
}

} // namespace velmora::PostMeetingAnalysis
