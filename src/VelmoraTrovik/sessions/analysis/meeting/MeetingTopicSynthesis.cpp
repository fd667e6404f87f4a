/*
 * Writes up one planned topic from its source units, with a single call when they fit the topic's
 * budget and in stages when they do not. In the staged way synthesizeOneMeetingTopic() cuts the
 * units into parts, takes a note from each, has the notes reduced and sends them with key source
 * lines to a final call. TopicSynthesis holds what both ways share, above all how an answer or a
 * failed call is judged. A cloud run is stored as failed on a rejected answer or failed call,
 * while a local one falls back to the window spans. Cancellation is passed up without marking the
 * run as failed.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesis.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingSynthesisPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSalvage.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageReduction.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;
using Kind = StructureError::Kind;

// The least budget for one topic's input, counted in graphemes; a larger merge limit of the
// profile replaces it. At this floor a part may take 3200 - 400 = 2800.
constexpr qint64 kTopicBudgetFloor = 3200;
constexpr qint64 kPartBudgetMargin = 400;
constexpr qint64 kPartOpening = 160;
// The four characters around a unit in a source block: two brackets, a space and the line break.
constexpr qint64 kUnitFraming = 4;
constexpr qint64 kSynthesisModeFloor = 3500;
constexpr qint64 kSubstageModeFloor = 3200;
constexpr qint64 kModeInputRoom = 128;
constexpr qint64 kSubstageTextMargin = 360;
// The exact length of the key block's heading in topicFinalSynthesisInput(): 24 characters and
// three line breaks. The two must be changed together.
constexpr qint64 kKeyBlockOpening = 27;
constexpr qint64 kKeyRoomStop = 16;
constexpr qint64 kNoteBudgetLimit = 3400;
constexpr qint64 kNoteBudgetMargin = 1200;
constexpr qint64 kSmallNoteBudget = 2200;
constexpr qsizetype kFallbackUnits = 3;
const QString kFinalPromptVersion = QStringLiteral("post-meeting-topic-synthesis-json-v2");

// oneLine() is applied to the finished line, because sourceBlock() gives each unit one line.
QString sourceLine(const LongSessionSourceUnit& unit)
{
    return LineBreaks::oneLine(u'[' + unit.id + QStringLiteral("] ") + unit.text);
}

QString sourceBlock(const QList<LongSessionSourceUnit>& units)
{
    QStringList lines;
    for (const LongSessionSourceUnit& unit : units)
        lines.append(sourceLine(unit));
    return lines.join(u'\n');
}

QSet<QString> idsOf(const QList<LongSessionSourceUnit>& units)
{
    QSet<QString> ids;
    for (const LongSessionSourceUnit& unit : units)
        ids.insert(unit.id);
    return ids;
}

Error malformed()
{
    return Error(StructureError::of(Kind::malformedResponse));
}

bool isOutputTruncated(const Error& error)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == Kind::outputTruncated;
}

// One synthesis of one topic; the coroutine's arguments own what it reads.
class TopicSynthesis {
public:
    // Apart from cloud, allowed and topicBudget the members are references, so what is passed in
    // must outlive the object. Of these, unitsByID, run, context and environment belong to the
    // coroutine's caller, who must keep them alive until it has finished.
    TopicSynthesis(const AlignedMeetingTopicPlan& plan, const QList<LongSessionSourceUnit>& units,
        const QList<MeetingWindowTopicSpan>& spans, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
        const PostMeetingCapabilityProfile& profile, bool cloud, LongSessionAnalysisRun& run,
        const LongSessionAnalysisStageContext& context,
        const LongSessionTranscriptStore::Environment& environment)
        : plan(plan)
        , units(units)
        , spans(spans)
        , unitsByID(unitsByID)
        , profile(profile)
        , cloud(cloud)
        , run(run)
        , context(context)
        , environment(environment)
        , allowed(idsOf(units))
        , topicBudget(std::max(kTopicBudgetFloor, profile.mergeInputCharacterLimit))
    {
    }

    // The run failed with `reason` unless it already says why, and stored;
    // the error the caller then fails with (a failed store's own).
    Error failRun(const QString& reason, Error error) const
    {
        run.status = LongSessionAnalysisRunStatus::failed;
        // An error noted earlier in the run stays, so the stored text need not be the reason given
        // here.
        if (!run.error)
            run.error = reason;
        run.updatedAt = environment.clock.wallNow();
        run.endedAt = run.updatedAt;
        if (std::expected<void, Error> stored = context.repository.updateRun(run); !stored)
            return stored.error();
        return error;
    }

    // A rejected cloud answer: its own reason replaces any earlier one.
    Error rejectRun(const QString& rejection, const QString& callReason) const
    {
        // Must come before failRun(), which writes callReason only where no error is set.
        run.error = rejection;
        return failRun(callReason, malformed());
    }

    SynthesizedMeetingTopic fromSpans() const
    {
        return fallbackTopicFromSpans(plan, spans, units, unitsByID);
    }

    Stages::CallRequest topicCall(
        const QString& input, LongSessionAnalysisAttemptStage stage, QString unitID) const
    {
        Stages::CallRequest call;
        call.input = input;
        // The mode's limit stays above the length of the input: 4000 graphemes give 4128, while
        // 3300 give 3428 and so the floor of 3500.
        call.mode = makeMeetingTopicSynthesisMode(
            std::max<qint64>(kSynthesisModeFloor, Graphemes::count(input) + kModeInputRoom), cloud,
            context.transcriptLanguageHint);
        call.promptVersion = kFinalPromptVersion;
        call.stage = stage;
        call.unitID = std::move(unitID);
        // first() and last() need a list that is not empty; without units the character range
        // keeps its defaults.
        if (!units.isEmpty()) {
            call.sourceStartChar = units.first().startChar;
            call.sourceEndChar = units.last().endChar;
        }
        call.maxOutputTokens = profile.mergeOutputTokens;
        // Shared with the caller, who copies the pointer before the request is moved away and can
        // then read the cut text after a failed call.
        call.truncatedOutput = std::make_shared<Analysis::TruncatedOutputBox>();
        return call;
    }

    // The reading of a whole-topic or final answer, for a worker: the
    // answer can run to the reader's size limit.
    auto answerReader(QString output) const
    {
        // The answer is moved into the closure, but this is captured as a bare pointer. The object
        // must live until the worker is done, which holds because the coroutine awaits
        // runBlocking() while it owns the object. The worker does not touch run.
        return [output = std::move(output), this] {
            return parseMeetingTopicsResponse(
                output, allowed, unitsByID, plan.topicID, plan.topicTitle, plan.topicIndex, cloud);
        };
    }

    // The topic of a whole-topic or final answer, or the error to fail with.
    Result<SynthesizedMeetingTopic> judgeTopicAnswer(const TopicSynthesisParseResult& parsed,
        const QStringList& fallbackIDs, bool final, const QString& callReason) const
    {
        // An answer without topics is rejected at both stages, under a fixed reason for a final
        // one and under one naming the topic for a whole-topic one. The text of a parse error wins
        // over either. Dropped outcomes are recorded only for an accepted answer.
        std::optional<QString> rejection;
        if (final) {
            if (parsed.topics.isEmpty() || parsed.parseError)
                rejection = parsed.parseError.value_or(QStringLiteral("invalid-final-topic-synthesis"));
        } else if (parsed.parseError) {
            rejection = parsed.parseError;
        } else if (parsed.topics.isEmpty()) {
            rejection = QStringLiteral("cloud-meeting-topic-synthesis-empty:") + plan.topicID;
        }
        if (!rejection) {
            recordDroppedOutcomes(parsed.droppedCount, plan.topicID, run);
            return coalesceParsedTopicsIntoOne(parsed.topics, plan, fallbackIDs);
        }
        if (cloud)
            return std::unexpected(rejectRun(*rejection, callReason));
        return fromSpans();
    }

    // What a failed whole-topic or final call leaves.
    Result<SynthesizedMeetingTopic> afterFailedTopicCall(const Error& error,
        const std::shared_ptr<Analysis::TruncatedOutputBox>& box, const QStringList& fallbackIDs,
        const QString& callReason) const
    {
        // Checked before the cloud case, or a cancelled cloud run would be stored as failed.
        if (Analysis::isCancellationError(error))
            return std::unexpected(error);
        if (cloud)
            return std::unexpected(failRun(callReason, error));
        // A cut local answer may still hold a usable topic, so its text is taken from the box and
        // repaired; if that gives nothing, the spans take over as for any other local failure.
        if (isOutputTruncated(error)) {
            if (std::optional<SynthesizedMeetingTopic> salvaged
                = salvageTruncatedTopicSynthesis(box->text(), allowed, unitsByID, plan, fallbackIDs, run))
                return *salvaged;
        }
        return fromSpans();
    }

    QString header(const QString& suffix = {}) const
    {
        return QStringLiteral("[TOPIC_HEADER]\n") + plan.topicTitle + suffix + QStringLiteral("\n\n");
    }

    const AlignedMeetingTopicPlan& plan;
    const QList<LongSessionSourceUnit>& units;
    const QList<MeetingWindowTopicSpan>& spans;
    const LongSessionSourceSegmenter::UnitsByID& unitsByID;
    const PostMeetingCapabilityProfile& profile;
    const bool cloud;
    LongSessionAnalysisRun& run;
    const LongSessionAnalysisStageContext& context;
    const LongSessionTranscriptStore::Environment& environment;
    const QSet<QString> allowed;
    const qint64 topicBudget;
};

} // namespace

// From a limit of 3400 on, the budget is the limit less 1200; below that it is a fixed 2200. Both
// rules give 2200 at 3400, so there is no jump: 3000 gives 2200 and 5000 gives 3800.
qint64 substageNoteBudget(const PostMeetingCapabilityProfile& profile)
{
    return profile.mergeInputCharacterLimit >= kNoteBudgetLimit
        ? profile.mergeInputCharacterLimit - kNoteBudgetMargin
        : kSmallNoteBudget;
}

// The notes come first and are cut at the budget less 360. Source lines then fill what is left, in
// the order of keyIDs, and each goes in whole or not at all. Ids without a known unit are passed
// over.
QString topicFinalSynthesisInput(const QString& topicTitle, const QList<TopicSubstageNote>& notes,
    const QStringList& keyIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID, qint64 topicBudget)
{
    const QString substages
        = Graphemes::prefix(formatSubstageNotes(notes), topicBudget - kSubstageTextMargin);
    QString input = QStringLiteral("[TOPIC_HEADER]\n") + topicTitle
        + QStringLiteral("\n\n[TOPIC_CHRONOLOGICAL_SUBSTAGES]\n") + substages;
    // The title is not shortened, so a long one can use up the budget; the bound of 0 then means
    // that no key line is taken. With a budget of 3200 and 3000 used, the room is 3200 - 3000 - 27
    // = 173.
    qint64 room = std::max<qint64>(0, topicBudget - Graphemes::count(input) - kKeyBlockOpening);
    QStringList taken;
    for (const QString& id : keyIDs) {
        const auto unit = unitsByID.constFind(id);
        if (unit == unitsByID.constEnd())
            continue;
        const QString line = sourceLine(*unit);
        // The extra 1 is the line break before each line but the first. From a room of 173, a line
        // of 100 leaves 73, one of 80 would cost 81 and is passed over, and one of 50 costs 51 and
        // leaves 22.
        const qint64 cost = Graphemes::count(line) + (taken.isEmpty() ? 0 : 1);
        // A line that is too long does not end the loop, since a shorter one further on may still
        // fit.
        if (cost > room)
            continue;
        taken.append(line);
        room -= cost;
        if (room < kKeyRoomStop)
            break;
    }
    if (!taken.isEmpty())
        input += QStringLiteral("\n\n[TOPIC_KEY_SOURCE_UNITS]\n") + taken.join(u'\n');
    return input;
}

// The cloud and the local mode differ in id and answer shape; the prompt is the same text, joined
// once on first use. The language hint has no effect on the mode.
StructureMode makeMeetingTopicSynthesisMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    StructureMode mode
        = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_topic_synthesis_json_v1")
                                 : QStringLiteral("post_meeting_local_topic_synthesis_json_v1"),
            cloudMeeting, LocalMeetingResponseShape::topicSynthesis,
            { { QStringLiteral("zhCN"), QStringLiteral("会议议题原意合成") },
                { QStringLiteral("zhTW"), QStringLiteral("會議議題原意合成") },
                { QStringLiteral("en"), QStringLiteral("Meeting topic synthesis") } },
            maxInputCharacters);
    static const QString prompt
        = promptAroundFourKinds(prompt_lines::kTopicSynthesisLead, prompt_lines::kTopicSynthesisRules);
    mode.systemPrompt = prompt;
    mode.temperature = 0.15;
    mode.maxOutputTokens = 6144;
    mode.localMaxOutputTokens = 2560;
    return mode;
}

// Cuts in source order and never inside a unit; a unit larger than the budget gets a part to
// itself. With a budget of 2800 and units that cost 1000 each, two make 160 + 2000 = 2160 and a
// third would make 3160, so five units become parts of 2, 2 and 1. No part is ever empty, which
// the caller's first() and last() rely on.
QList<QList<LongSessionSourceUnit>> topicParts(const QList<LongSessionSourceUnit>& units, qint64 partBudget)
{
    QList<QList<LongSessionSourceUnit>> parts;
    QList<LongSessionSourceUnit> current;
    qint64 estimate = kPartOpening;
    for (const LongSessionSourceUnit& unit : units) {
        const qint64 cost = Graphemes::count(unit.id) + Graphemes::count(unit.text) + kUnitFraming;
        if (!current.isEmpty() && estimate + cost > partBudget) {
            parts.append(current);
            current.clear();
            estimate = kPartOpening;
        }
        current.append(unit);
        estimate += cost;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// The arguments taken by value live in the coroutine's frame, where topic refers to them across
// suspensions. Turning one into a reference would leave its lifetime to the caller.
QCoro::Task<Result<SynthesizedMeetingTopic>> synthesizeOneMeetingTopic(AlignedMeetingTopicPlan plan,
    QList<LongSessionSourceUnit> topicUnits, QList<MeetingWindowTopicSpan> relatedSpans,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, PostMeetingCapabilityProfile profile,
    bool cloudMeeting, LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    const TopicSynthesis topic(
        plan, topicUnits, relatedSpans, unitsByID, profile, cloudMeeting, run, context, environment);

    const QString wholeInput
        = topic.header() + QStringLiteral("[TOPIC_SOURCE_UNITS]\n") + sourceBlock(topicUnits);
    if (Graphemes::count(wholeInput) <= topic.topicBudget) {
        // All units were in the input, so all their ids serve as the fallback sources.
        QStringList fallbackIDs;
        for (const LongSessionSourceUnit& unit : topicUnits)
            fallbackIDs.append(unit.id);
        const QString reason = QStringLiteral("cloud-meeting-topic-synthesis-failed:") + plan.topicID;
        Stages::CallRequest call = topic.topicCall(
            wholeInput, LongSessionAnalysisAttemptStage::merge, QStringLiteral("synthesize-") + plan.topicID);
        // Taken before the request is moved into performCall(), after which call can no longer be
        // relied on to hold it.
        const std::shared_ptr<Analysis::TruncatedOutputBox> box = call.truncatedOutput;
        const Result<Analysis::CallResult> answer
            = co_await performCall(std::move(call), run, context, environment);
        if (!answer)
            co_return topic.afterFailedTopicCall(answer.error(), box, fallbackIDs, reason);
        auto read = topic.answerReader(answer->output);
        const TopicSynthesisParseResult parsed = co_await runBlocking(std::move(read));
        co_return topic.judgeTopicAnswer(parsed, fallbackIDs, false, reason);
    }

    const QList<QList<LongSessionSourceUnit>> parts
        = topicParts(topicUnits, topic.topicBudget - kPartBudgetMargin);
    const qsizetype partCount = parts.size();
    QList<TopicSubstageNote> notes;
    for (qsizetype n = 1; n <= partCount; ++n) {
        // Looked at before each part, so that a cancelled run does not start another model call.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QList<LongSessionSourceUnit>& part = parts.at(n - 1);
        const QString number = QString::number(n);
        const QString reason
            = QStringLiteral("cloud-meeting-substage-failed:") + plan.topicID + u'-' + number;
        Stages::CallRequest call;
        call.input
            = topic.header(QStringLiteral(" (Part ") + number + u'/' + QString::number(partCount) + u')')
            + QStringLiteral("[TOPIC_SOURCE_UNITS]\n") + sourceBlock(part);
        call.mode = makeMeetingTopicSubstageMode(
            std::max<qint64>(kSubstageModeFloor, Graphemes::count(call.input) + kModeInputRoom), cloudMeeting,
            context.transcriptLanguageHint);
        // Part calls use the id of their mode as prompt version, whereas the whole-topic and final
        // calls share kFinalPromptVersion.
        call.promptVersion = call.mode.id;
        call.stage = LongSessionAnalysisAttemptStage::merge;
        call.unitID = QStringLiteral("substage-") + plan.topicID + u'-' + number;
        call.sourceStartChar = part.first().startChar;
        call.sourceEndChar = part.last().endChar;
        call.maxOutputTokens = profile.mergeOutputTokens;
        const Result<Analysis::CallResult> answer
            = co_await performCall(std::move(call), run, context, environment);
        if (answer) {
            // The answer is read against the ids of this part, not of the whole topic. The number
            // n counts from 1 and is the one shown in the heading and in the unit id.
            if (std::optional<TopicSubstageNote> note
                = parseTopicSubstageNote(answer->output, n, idsOf(part), unitsByID, cloudMeeting)) {
                notes.append(std::move(*note));
                continue;
            }
            // The cloud ends the topic at the first invalid note; a local run goes on to the span
            // note below.
            if (cloudMeeting)
                co_return std::unexpected(topic.rejectRun(
                    QStringLiteral("cloud-meeting-substage-invalid:") + plan.topicID + u'-' + number,
                    reason));
        } else {
            if (Analysis::isCancellationError(answer.error()))
                co_return std::unexpected(answer.error());
            if (cloudMeeting)
                co_return std::unexpected(topic.failRun(reason, answer.error()));
        }
        // A part that the spans say nothing about either is left out, so the notes of three parts
        // may be numbered 1 and 3.
        if (std::optional<TopicSubstageNote> spanNote = spanNoteOfPart(n, part, relatedSpans))
            notes.append(std::move(*spanNote));
    }
    // Without a single note a final call would have nothing to read.
    if (notes.isEmpty())
        co_return topic.fromSpans();

    // Runs once all parts have been read, on the notes together; an error from it ends the topic,
    // for a local run as well.
    const Result<QList<TopicSubstageNote>> reduced
        = co_await reduceOversizedSubstageNotesIfNeeded(notes, plan, topic.allowed, unitsByID,
            substageNoteBudget(profile), profile, cloudMeeting, run, context, environment);
    if (!reduced)
        co_return std::unexpected(reduced.error());
    // Two passes put the ids of all notes ahead of those of their points. The order counts,
    // because topicFinalSynthesisInput() gives its limited room to the first key ids that fit.
    QStringList keyIDs;
    for (const TopicSubstageNote& note : *reduced)
        keyIDs.append(note.sourceIDs);
    for (const TopicSubstageNote& note : *reduced)
        keyIDs.append(outcomeSourceIDs(note.points));
    keyIDs = orderedUnique(keyIDs);
    QStringList fallbackIDs = keyIDs;
    // When no note cites a unit, the topic's first three units, or fewer if it has fewer, become
    // the fallback sources. keyIDs stays empty, so the final input then has no key block.
    if (fallbackIDs.isEmpty()) {
        for (qsizetype i = 0; i < std::min(topicUnits.size(), kFallbackUnits); ++i)
            fallbackIDs.append(topicUnits.at(i).id);
    }

    const QString reason = QStringLiteral("cloud-meeting-final-synthesis-failed:") + plan.topicID;
    // The final call runs under globalMerge, the part calls under merge, and its unit id has a
    // prefix of its own, which keeps the attempts of one topic apart.
    Stages::CallRequest call = topic.topicCall(
        topicFinalSynthesisInput(plan.topicTitle, *reduced, keyIDs, unitsByID, topic.topicBudget),
        LongSessionAnalysisAttemptStage::globalMerge, QStringLiteral("synthesize-final-") + plan.topicID);
    const std::shared_ptr<Analysis::TruncatedOutputBox> box = call.truncatedOutput;
    const Result<Analysis::CallResult> answer
        = co_await performCall(std::move(call), run, context, environment);
    // Judged as in the single-call way, but the fallback ids are those cited by the notes and not
    // all of the topic's units.
    if (!answer)
        co_return topic.afterFailedTopicCall(answer.error(), box, fallbackIDs, reason);
    auto read = topic.answerReader(answer->output);
    const TopicSynthesisParseResult parsed = co_await runBlocking(std::move(read));
    co_return topic.judgeTopicAnswer(parsed, fallbackIDs, true, reason);
}

} // namespace velmora::PostMeetingAnalysis
