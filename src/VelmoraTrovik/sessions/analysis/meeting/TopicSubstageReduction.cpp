/*
 * Shrinks a topic's stage notes level by level until their rendered text fits a character budget.
 * Each level groups neighbouring notes into batches, sends each batch of two or more to the model,
 * reads the answer with parseTopicSubstageNote, and feeds the merged notes to the next level.
 * Where no usable note comes back, a merge by plain joining and cutting takes its place. Batches
 * run one after another, so the notes keep the order of the topic.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageReduction.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingSynthesisPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"

#include "VelmoraBase/text/Graphemes.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;

constexpr int kMaxLevels = 3;
constexpr qint64 kModeInputFloor = 3200;
constexpr qint64 kModeInputRoom = 128;
// Keeps a fallback summary readable when many batches share a small budget; the level may then
// exceed that budget.
constexpr qint64 kFallbackSummaryFloor = 320;
constexpr qsizetype kFallbackPoints = 8;
constexpr qint64 kFallbackIDs = 6;

// Adjacent notes that fit the budget together; pairs when none do.
QList<QList<TopicSubstageNote>> levelBatches(const QList<TopicSubstageNote>& notes, qint64 budget)
{
    QList<QList<TopicSubstageNote>> batches;
    QList<TopicSubstageNote> current;
    qint64 running = 0;
    for (const TopicSubstageNote& note : notes) {
        // The extra 1 stands for the line feed that joins this note to the next in the rendering.
        const qint64 measure = Graphemes::count(formatSubstageNotes({ note })) + 1;
        // A note larger than the budget gets a batch of its own, and the check for an empty batch
        // avoids adding one without notes. With a budget of 1000 and measures of 400, 500 and 300,
        // the batches are the first two notes (900) and then the third.
        if (!current.isEmpty() && running + measure > budget) {
            batches.append(current);
            current.clear();
            running = 0;
        }
        current.append(note);
        running += measure;
    }
    if (!current.isEmpty())
        batches.append(current);
    // One batch per note would merge nothing and the level would change nothing. Pairing makes the
    // count fall: five notes become batches of 2, 2 and 1.
    if (batches.size() == notes.size()) {
        batches.clear();
        for (qsizetype i = 0; i < notes.size(); i += 2)
            batches.append(notes.mid(i, 2));
    }
    return batches;
}

// Points are included because they can cite ids that their note's own list leaves out, as after a
// fallback merge that shortened it.
QSet<QString> citedBy(const QList<TopicSubstageNote>& batch)
{
    QSet<QString> cited;
    for (const TopicSubstageNote& note : batch) {
        cited.unite(QSet<QString>(note.sourceIDs.cbegin(), note.sourceIDs.cend()));
        for (const SynthesizedMeetingOutcome& point : note.points)
            cited.unite(QSet<QString>(point.sourceIDs.cbegin(), point.sourceIDs.cend()));
    }
    return cited;
}

} // namespace

StructureMode makeMeetingTopicSubstageReduceMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    // The answer shape is that of a stage-note call, which lets one parser read both.
    StructureMode mode
        = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_topic_substage_reduce_json_v2")
                                 : QStringLiteral("post_meeting_local_topic_substage_reduce_json_v2"),
            cloudMeeting, LocalMeetingResponseShape::topicSubstageNotes,
            { { QStringLiteral("zhCN"), QStringLiteral("长议题阶段归并") },
                { QStringLiteral("zhTW"), QStringLiteral("長議題階段歸併") },
                { QStringLiteral("en"), QStringLiteral("Long topic stage merge") } },
            maxInputCharacters);
    static const QString prompt = promptAroundFourKinds(
        prompt_lines::kTopicSubstageReduceLead, prompt_lines::kTopicSubstageReduceRules);
    mode.systemPrompt = prompt;
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 2048;
    return mode;
}

TopicSubstageNote fallbackMergedSubstageNote(
    const QList<TopicSubstageNote>& batch, qint64 batchNumber, qint64 batchCount, qint64 subNoteBudget)
{
    // The summaries of a level aim at half the budget, leaving the rest for points and ids. A
    // budget of 8000 over 4 batches gives 8000 / 8 = 1000 each; over 20 batches it gives 200,
    // raised to 320. The inner maximum prevents a division by zero.
    const qint64 limit
        = std::max(subNoteBudget / (2 * std::max<qint64>(batchCount, 1)), kFallbackSummaryFloor);
    QStringList summaries;
    QList<SynthesizedMeetingOutcome> points;
    QStringList ids;
    for (const TopicSubstageNote& note : batch) {
        summaries.append(note.summary);
        points.append(note.points);
        ids.append(note.sourceIDs);
    }
    // Earlier notes win: with 6 and 5 points, all of the first note's and two of the second's
    // stay. Cutting before the ids are gathered keeps dropped points from adding theirs.
    points = points.mid(0, kFallbackPoints);
    ids.append(outcomeSourceIDs(points));
    return { batchNumber, Graphemes::prefix(summaries.join(u' '), limit), points,
        compactSourceIDPreview(ids, kFallbackIDs) };
}

// The notes, plan and allowed ids are taken by value so that they survive each suspension.
// `unitsByID` is a reference used after the awaited calls, so it too must outlive the task.
QCoro::Task<Result<QList<TopicSubstageNote>>> reduceOversizedSubstageNotesIfNeeded(
    QList<TopicSubstageNote> notes, AlignedMeetingTopicPlan plan, QSet<QString> allowedIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, qint64 subNoteBudget,
    PostMeetingCapabilityProfile profile, bool cloudMeeting, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    if (notes.size() < 2)
        co_return notes;
    for (int level = 1;; ++level) {
        // The level test comes before the work, so three levels run and the fourth pass only
        // returns. The result can therefore still be over budget.
        if (Graphemes::count(formatSubstageNotes(notes)) <= subNoteBudget || level > kMaxLevels)
            co_return notes;
        const QList<QList<TopicSubstageNote>> batches = levelBatches(notes, subNoteBudget);
        const qint64 count = batches.size();
        QList<TopicSubstageNote> merged;
        for (qint64 b = 1; b <= count; ++b) {
            if (context.cancel.isCancelled())
                co_return std::unexpected(Error::cancelled());
            const QList<TopicSubstageNote>& batch = batches.at(b - 1);
            if (batch.size() == 1) {
                TopicSubstageNote kept = batch.first();
                // A lone note needs no call but takes its batch number, so the part numbers of the
                // level run without gaps.
                kept.partIndex = b;
                merged.append(std::move(kept));
                continue;
            }
            // The answer may cite only what its own batch cites, which keeps units of other parts
            // out of the merged note. If nothing overlaps, the whole allowed set is used, since an
            // empty one would reject every point.
            QSet<QString> batchAllowed = allowedIDs;
            batchAllowed.intersect(citedBy(batch));
            if (batchAllowed.isEmpty())
                batchAllowed = allowedIDs;
            LongSessionPostMeetingAnalysisStages::CallRequest call;
            call.input = QStringLiteral("[TOPIC_HEADER]\n") + plan.topicTitle
                + QStringLiteral(" (Stage Merge ") + QString::number(b) + u'/' + QString::number(count)
                + QStringLiteral(")\n\n[TOPIC_SUBSTAGE_BATCH]\n") + formatSubstageNotes(batch);
            // The limit follows the finished input, so it has at least 128 characters to spare:
            // 5000 gives 5128, while 1000 gives the floor of 3200.
            call.mode = makeMeetingTopicSubstageReduceMode(
                std::max<qint64>(kModeInputFloor, Graphemes::count(call.input) + kModeInputRoom),
                cloudMeeting, context.transcriptLanguageHint);
            call.promptVersion = call.mode.id;
            call.stage = LongSessionAnalysisAttemptStage::merge;
            // Level and batch number keep the unit ids of one topic's merges distinct, as in
            // "-L2-1" for the first batch of the second level.
            call.unitID = QStringLiteral("substage-reduce-") + plan.topicID + QStringLiteral("-L")
                + QString::number(level) + u'-' + QString::number(b);
            call.maxOutputTokens = profile.mergeOutputTokens;
            const Result<Analysis::CallResult> answer
                = co_await performCall(std::move(call), run, context, environment);
            if (!answer) {
                // A cancellation must end the work on a local meeting too; otherwise it would pass
                // for a failed call and be covered by a fallback note.
                if (Analysis::isCancellationError(answer.error()) || cloudMeeting)
                    co_return std::unexpected(answer.error());
                merged.append(fallbackMergedSubstageNote(batch, b, count, subNoteBudget));
                continue;
            }
            std::optional<TopicSubstageNote> note
                = parseTopicSubstageNote(answer->output, b, batchAllowed, unitsByID, cloudMeeting);
            // An answer that arrives but cannot be read falls back on cloud meetings as well; only
            // a failed call ends those.
            merged.append(
                note ? std::move(*note) : fallbackMergedSubstageNote(batch, b, count, subNoteBudget));
        }
        // There are always fewer batches than notes, so each level leaves a shorter list.
        notes = merged;
        if (notes.size() <= 1)
            co_return notes;
    }
}

} // namespace velmora::PostMeetingAnalysis
