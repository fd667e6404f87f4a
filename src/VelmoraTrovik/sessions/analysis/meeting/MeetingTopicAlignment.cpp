/*
 * Groups the topic spans of a meeting into numbered topics in transcript order. A stored alignment
 * that still covers the spans is reused; otherwise span lines are packed into batches within the
 * input budget, a model call aligns each batch, and several batches may be aligned once more
 * through short digests. Spans an answer leaves out return as topics of their own. A failed batch
 * ends a cloud run, while a local one falls back to one topic per span; a failed global call
 * merely keeps the batch topics. Equal titles are joined last, just before numbering.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingAnswerKeys.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingSynthesisPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Stages = LongSessionPostMeetingAnalysisStages;

const QString kSpansMarker = QStringLiteral("[MEETING_TOPIC_SPANS]");
constexpr qint64 kBudgetFloor = 2800;
constexpr qint64 kModeInputFloor = 3000;
constexpr qint64 kModeInputRoom = 128;
constexpr qint64 kTitleLimit = 500;
constexpr qint64 kDigestSummaryLimit = 260;
constexpr qsizetype kDigestSummarySpans = 3;

Error malformed()
{
    return Error(StructureError::of(StructureError::Kind::malformedResponse));
}

// Used both to measure a span for batching and to write it into the prompt, so the counted and the
// sent text agree.
QString spanLine(const MeetingWindowTopicSpan& span)
{
    return LineBreaks::oneLine(u'[' + span.id + QStringLiteral("] topic=") + span.topic
        + QStringLiteral(" | summary=") + span.summary);
}

QString blockOf(const QStringList& lines)
{
    return kSpansMarker + u'\n' + lines.join(u'\n');
}

// A topic with its spans resolved and sorted but no number yet, since numbers can be given only
// once all outlines are in order.
struct Outline {
    QString title;
    QStringList spanIDs;
    QStringList sourceIDs;
    qint64 firstSourceStartChar = 0;
};

// The spans of a batch as topics of their own.
QList<AlignmentAnswerTopic> singleSpanTopics(
    const QList<MeetingWindowTopicSpan>& batch, const QSet<QString>& placed = {})
{
    // Serves as fallback for a whole failed batch, with nothing placed, and as filler for the
    // spans a good answer did not mention.
    QList<AlignmentAnswerTopic> topics;
    for (const MeetingWindowTopicSpan& span : batch) {
        if (!placed.contains(span.id))
            topics.append({ span.topic, { span.id } });
    }
    return topics;
}

// Topics whose titles match without regard to case and outer blanks become
// the first of them, its span ids followed by the others'.
QList<AlignmentAnswerTopic> joinedEqualTitles(const QList<AlignmentAnswerTopic>& topics)
{
    QList<AlignmentAnswerTopic> joined;
    // Holds positions, not references, because appending to the joined list may move its elements.
    QHash<QString, qsizetype> byKey;
    for (const AlignmentAnswerTopic& topic : topics) {
        // The key is for comparison only, so the topic keeps the first title as it was written:
        // "Budget " and "budget" join as "Budget ". A blank key is not recorded, which leaves
        // blank-titled topics separate.
        const QString key = TextTrimming::trimmedWhitespacesAndNewlines(topic.title).toLower();
        if (!key.isEmpty()) {
            if (const auto earlier = byKey.constFind(key); earlier != byKey.constEnd()) {
                AlignmentAnswerTopic& into = joined[*earlier];
                into.ids = orderedUnique(into.ids + topic.ids);
                continue;
            }
            byKey.insert(key, joined.size());
        }
        joined.append(topic);
    }
    return joined;
}

// Resolves each topic's ids to spans, orders spans and then topics by where they start in the
// transcript, and numbers the result. Ids missing from the map are passed over.
QList<AlignedMeetingTopicPlan> numberedPlans(
    const QList<AlignmentAnswerTopic>& topics, const QHash<QString, MeetingWindowTopicSpan>& spansByID)
{
    QList<Outline> outlines;
    for (const AlignmentAnswerTopic& topic : topics) {
        QList<MeetingWindowTopicSpan> found;
        for (const QString& id : topic.ids) {
            if (const auto span = spansByID.constFind(id); span != spansByID.constEnd())
                found.append(*span);
        }
        // Sorting before the ids are collected puts span and source ids in transcript order,
        // whatever order the model listed them in; equal starts keep the model's order.
        std::stable_sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.firstSourceStartChar < b.firstSourceStartChar; });
        Outline outline { topic.title, {}, {}, 0 };
        for (const MeetingWindowTopicSpan& span : found) {
            outline.spanIDs.append(span.id);
            outline.sourceIDs.append(span.sourceIDs);
        }
        outline.sourceIDs = orderedUnique(outline.sourceIDs);
        // A topic without known spans or without source ids gets no plan. It is dropped before
        // numbering, so the T numbers have no gap.
        if (found.isEmpty() || outline.sourceIDs.isEmpty())
            continue;
        // The spans are sorted and not empty here, so the first one holds the topic's earliest
        // start.
        outline.firstSourceStartChar = found.first().firstSourceStartChar;
        outlines.append(std::move(outline));
    }
    std::stable_sort(outlines.begin(), outlines.end(),
        [](const Outline& a, const Outline& b) { return a.firstSourceStartChar < b.firstSourceStartChar; });
    QList<AlignedMeetingTopicPlan> plans;
    for (qsizetype i = 0; i < outlines.size(); ++i) {
        const Outline& outline = outlines.at(i);
        // Topics starting at 900 and 100 become T02 and T01. The width of two is a minimum, so the
        // hundredth topic is T100.
        plans.append({ cformat("T%02lld", static_cast<long long>(i + 1)), i + 1, outline.title,
            outline.spanIDs, outline.sourceIDs, outline.firstSourceStartChar });
    }
    return plans;
}

// Whether a stored alignment still covers the spans: a span it does not
// place (a window scanned again after it had failed) means it was made
// without that content.
bool placesEverySpan(const QList<AlignedMeetingTopicPlan>& plans, const QList<MeetingWindowTopicSpan>& spans)
{
    QSet<QString> placed;
    for (const AlignedMeetingTopicPlan& plan : plans)
        placed.unite(QSet<QString>(plan.spanIDs.cbegin(), plan.spanIDs.cend()));
    // Checks one direction only: ids in the plans that match no span do not count against them. An
    // empty span list is covered by any alignment.
    return std::all_of(spans.cbegin(), spans.cend(),
        [&](const MeetingWindowTopicSpan& span) { return placed.contains(span.id); });
}

Stages::CallRequest alignmentCall(const QString& input, bool cloudMeeting,
    LongSessionAnalysisAttemptStage stage, QString unitID, const PostMeetingCapabilityProfile& profile,
    const std::optional<QString>& hint)
{
    Stages::CallRequest call;
    call.input = input;
    // The limit follows the finished input, so a lone span longer than the batch budget still has
    // room: 2000 characters give 3000, and 2900 give 3028.
    call.mode = makeMeetingTopicAlignmentMode(
        std::max<qint64>(kModeInputFloor, Graphemes::count(input) + kModeInputRoom), cloudMeeting, hint);
    call.promptVersion = call.mode.id;
    call.stage = stage;
    call.unitID = std::move(unitID);
    call.maxOutputTokens = profile.mergeOutputTokens;
    return call;
}

} // namespace

// The language hint is accepted but not used: the prompt is the same for each transcript language.
StructureMode makeMeetingTopicAlignmentMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    StructureMode mode = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_topic_align_json_v1")
                                                : QStringLiteral("post_meeting_local_topic_align_json_v1"),
        cloudMeeting, LocalMeetingResponseShape::topicAlignment,
        { { QStringLiteral("zhCN"), QStringLiteral("全局议题归拢") },
            { QStringLiteral("zhTW"), QStringLiteral("全局議題歸攏") },
            { QStringLiteral("en"), QStringLiteral("Global meeting topic alignment") } },
        maxInputCharacters);
    // Joined on the first call and then shared; the language makes this initialization happen once
    // even with several threads.
    static const QString prompt = joinedPromptLines(prompt_lines::kTopicAlignment);
    mode.systemPrompt = prompt;
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 2048;
    return mode;
}

// Strict reading refuses the whole answer at the first flaw, while lenient reading drops the
// flawed topic and goes on. Neither reports spans the answer left out; the caller has to add
// those.
Result<QList<AlignmentAnswerTopic>> parseTopicAlignmentStrictIfNeeded(
    const QString& answer, const QSet<QString>& allowedSpanIDs, bool strictCloudCheck)
{
    const std::optional<QJsonObject> object = decodeOuterJSONObject(answer);
    // An answer with no JSON object ends as an undefined value, so it takes the same path as one
    // whose "topics" is not an array.
    const QJsonValue topics = object ? object->value(QStringLiteral("topics")) : QJsonValue();
    if (!topics.isArray()) {
        if (strictCloudCheck)
            return std::unexpected(malformed());
        return QList<AlignmentAnswerTopic> {};
    }
    if (strictCloudCheck) {
        // Reaching this point proves that the object exists, since "topics" was an array. In
        // strict mode one of these keys beside it is enough to refuse the answer.
        for (const char16_t* key : { u"items", u"candidates", u"operations", u"notes" }) {
            if (object->contains(QString::fromUtf16(key)))
                return std::unexpected(malformed());
        }
    }
    QList<AlignmentAnswerTopic> read;
    QSet<QString> used;
    for (const QJsonValue& element : topics.toArray()) {
        if (!element.isObject()) {
            if (strictCloudCheck)
                return std::unexpected(malformed());
            continue;
        }
        const QJsonObject topic = element.toObject();
        const std::optional<QString> title
            = nonEmptyString(firstPresentValue(topic, { u"topicTitle", u"topic", u"title" }), kTitleLimit);
        if (!title) {
            if (strictCloudCheck)
                return std::unexpected(malformed());
            continue;
        }
        const QStringList ids = stringArray(firstPresentValue(topic, { u"spanIDs", u"span_ids" }));
        const bool foreign = std::any_of(
            ids.cbegin(), ids.cend(), [&](const QString& id) { return !allowedSpanIDs.contains(id); });
        // Strict mode wants each topic to name known spans, none twice and none already used by an
        // earlier topic. Topics [A, B] and [B, C] are refused here; lenient mode returns both, and
        // the caller must resolve the overlap.
        if (strictCloudCheck) {
            const QSet<QString> distinct(ids.cbegin(), ids.cend());
            if (ids.isEmpty() || distinct.size() != ids.size() || foreign || distinct.intersects(used))
                return std::unexpected(malformed());
            used.unite(distinct);
        }
        // One unknown id discards the whole topic, not just that id. Its known spans are then
        // unplaced, and the caller adds them back.
        if (ids.isEmpty() || foreign)
            continue;
        read.append({ *title, orderedUnique(ids) });
    }
    return read;
}

QCoro::Task<Result<QList<AlignedMeetingTopicPlan>>> alignMeetingTopicSpans(
    QList<MeetingWindowTopicSpan> spans, PostMeetingCapabilityProfile profile, bool cloudMeeting,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    // An empty stored alignment is not reused, so the work is done again instead of returning no
    // topics.
    if (std::optional<QList<AlignedMeetingTopicPlan>> stored
        = context.repository.loadArtifact<QList<AlignedMeetingTopicPlan>>(run.id, kAlignedTopicsArtifactName);
        stored && !stored->isEmpty() && placesEverySpan(*stored, spans))
        co_return *stored;

    // Equal starts are ordered by id, so spans with distinct ids fall into the same batches
    // whatever order they arrive in.
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        return a.firstSourceStartChar != b.firstSourceStartChar
            ? a.firstSourceStartChar < b.firstSourceStartChar
            : a.id < b.id;
    });
    if (spans.isEmpty())
        co_return QList<AlignedMeetingTopicPlan> {};
    // A single span has nothing to be merged with, so its plan is built without a model call, in
    // the same form as numberedPlans gives.
    if (spans.size() == 1) {
        const MeetingWindowTopicSpan& span = spans.first();
        co_return QList<AlignedMeetingTopicPlan> { { QStringLiteral("T01"), 1, span.topic, { span.id },
            span.sourceIDs, span.firstSourceStartChar } };
    }
    QHash<QString, MeetingWindowTopicSpan> spansByID;
    for (const MeetingWindowTopicSpan& span : spans)
        spansByID.insert(span.id, span);

    // A profile limit below the floor is raised to it: 2000 becomes 2800.
    const qint64 budget = std::max(profile.mergeInputCharacterLimit, kBudgetFloor);
    const qint64 opening = Graphemes::count(kSpansMarker);
    QList<QList<MeetingWindowTopicSpan>> batches;
    QList<MeetingWindowTopicSpan> current;
    qint64 running = opening;
    for (const MeetingWindowTopicSpan& span : spans) {
        // The extra 1 is the feed before the line, and the opening counts only the marker, so the
        // running sum equals the length of the final input. With a budget of 2800, lines of 1000,
        // 1000 and 776 fit exactly: 21 + 1001 + 1001 + 777.
        const qint64 cost = Graphemes::count(spanLine(span)) + 1;
        // The emptiness test gives a span longer than the budget a batch of its own instead of
        // closing an empty one.
        if (!current.isEmpty() && running + cost > budget) {
            batches.append(current);
            current.clear();
            running = opening;
        }
        current.append(span);
        running += cost;
    }
    // Needs no emptiness test: at least two spans remain after the early returns, and the loop
    // appends each to the open batch.
    batches.append(current);

    QList<AlignmentAnswerTopic> batchTopics;
    for (qsizetype b = 0; b < batches.size(); ++b) {
        // Checked before each batch, so a cancelled run starts no further call.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QList<MeetingWindowTopicSpan>& batch = batches.at(b);
        QStringList lines;
        // Holds this batch's ids only; an id from another batch counts as unknown when the answer
        // is read.
        QSet<QString> allowed;
        for (const MeetingWindowTopicSpan& span : batch) {
            lines.append(spanLine(span));
            allowed.insert(span.id);
        }
        const QString batchNumber = QString::number(b + 1);
        Stages::CallRequest call
            = alignmentCall(blockOf(lines), cloudMeeting, LongSessionAnalysisAttemptStage::merge,
                QStringLiteral("topic-align-") + batchNumber, profile, context.transcriptLanguageHint);
        const Result<Analysis::CallResult> answer
            = co_await performCall(std::move(call), run, context, environment);
        // A failed call and an unreadable answer end in the same result, so the handling below
        // covers both. Only cloud answers are read strictly.
        Result<QList<AlignmentAnswerTopic>> read = answer
            ? parseTopicAlignmentStrictIfNeeded(answer->output, allowed, cloudMeeting)
            : Result<QList<AlignmentAnswerTopic>>(std::unexpected(answer.error()));
        if (!read) {
            if (Analysis::isCancellationError(read.error()))
                co_return std::unexpected(read.error());
            if (cloudMeeting) {
                // The run is stored as failed before the error goes back, with the batch number
                // counted from 1 in its text. If storing fails, that error is returned in place of
                // the original.
                run.status = LongSessionAnalysisRunStatus::failed;
                run.error = QStringLiteral("cloud-meeting-topic-align-failed:") + batchNumber;
                run.updatedAt = environment.clock.wallNow();
                run.endedAt = run.updatedAt;
                if (std::expected<void, Error> stored = context.repository.updateRun(run); !stored)
                    co_return std::unexpected(stored.error());
                co_return std::unexpected(read.error());
            }
            // A local batch that failed is kept span by span, and the remaining batches are still
            // tried.
            batchTopics.append(singleSpanTopics(batch));
            continue;
        }
        QSet<QString> placed;
        // The first topic to name a span keeps it, and a later overlapping topic is dropped whole.
        // For spans A to D, the answer [A, B], [B, C] keeps the first topic, and C and D come back
        // on their own.
        for (const AlignmentAnswerTopic& topic : *read) {
            const QSet<QString> ids(topic.ids.cbegin(), topic.ids.cend());
            if (topic.ids.isEmpty() || ids.intersects(placed))
                continue;
            placed.unite(ids);
            batchTopics.append(topic);
        }
        batchTopics.append(singleSpanTopics(batch, placed));
    }

    // With one batch, the model has already seen all spans together, so a second pass is needed
    // only to join topics across batches.
    if (batches.size() >= 2 && batchTopics.size() >= 2) {
        QStringList digestLines;
        QHash<QString, qsizetype> topicOfDigest;
        QSet<QString> digestIDs;
        for (qsizetype i = 0; i < batchTopics.size(); ++i) {
            // The digest id takes the place of a span id, which lets the same prompt and reader
            // work on batch topics. It counts from 1, so G003 stands for index 2.
            const QString digestID = cformat("G%03lld", static_cast<long long>(i + 1));
            QStringList summaries;
            for (const QString& id : batchTopics.at(i).ids) {
                // At most three summaries go into a digest and their joined text is cut as well,
                // so a topic with many spans cannot fill the budget.
                if (summaries.size() == kDigestSummarySpans)
                    break;
                if (const auto span = spansByID.constFind(id); span != spansByID.constEnd())
                    summaries.append(span->summary);
            }
            const QString summary
                = Graphemes::prefix(summaries.join(QStringLiteral("；")), kDigestSummaryLimit);
            digestLines.append(LineBreaks::oneLine(u'[' + digestID + QStringLiteral("] topic=")
                + batchTopics.at(i).title + QStringLiteral(" | summary=") + summary));
            topicOfDigest.insert(digestID, i);
            digestIDs.insert(digestID);
        }
        const QString digestInput = blockOf(digestLines);
        // Digests are not split into batches. When they exceed the budget, the global step is
        // skipped and only equal titles are joined later.
        if (Graphemes::count(digestInput) <= budget) {
            Stages::CallRequest call
                = alignmentCall(digestInput, cloudMeeting, LongSessionAnalysisAttemptStage::globalMerge,
                    QStringLiteral("topic-align-global"), profile, context.transcriptLanguageHint);
            const Result<Analysis::CallResult> answer
                = co_await performCall(std::move(call), run, context, environment);
            if (!answer && Analysis::isCancellationError(answer.error()))
                co_return std::unexpected(answer.error());
            // Read leniently even for a cloud run: the batch results are already usable, so a bad
            // answer costs only the extra merging. A failed call and an unreadable answer both
            // give an empty list, which leaves the batch topics as they are.
            const QList<AlignmentAnswerTopic> global = answer
                ? parseTopicAlignmentStrictIfNeeded(answer->output, digestIDs, false)
                      .value_or(QList<AlignmentAnswerTopic> {})
                : QList<AlignmentAnswerTopic> {};
            if (!global.isEmpty()) {
                QList<AlignmentAnswerTopic> rebuilt;
                QSet<QString> claimed;
                for (const AlignmentAnswerTopic& topic : global) {
                    const QSet<QString> ids(topic.ids.cbegin(), topic.ids.cend());
                    // As with batches, the first topic to claim a digest wins; other digests of a
                    // dropped topic return through the loop below.
                    if (ids.intersects(claimed))
                        continue;
                    QStringList expanded;
                    // The reader let through only topics whose ids are all known digests, so this
                    // lookup cannot fall back to its default of 0. A topic naming G001 and G004
                    // takes the span ids of batch topics 0 and 3.
                    for (const QString& digestID : topic.ids)
                        expanded.append(batchTopics.at(topicOfDigest.value(digestID)).ids);
                    expanded = orderedUnique(expanded);
                    if (expanded.isEmpty())
                        continue;
                    claimed.unite(ids);
                    rebuilt.append({ topic.title, expanded });
                }
                // Batch topics that no global topic claimed are carried over unchanged. Being
                // appended last does not decide their number, since numberedPlans sorts by
                // transcript position.
                for (qsizetype i = 0; i < batchTopics.size(); ++i) {
                    if (!claimed.contains(cformat("G%03lld", static_cast<long long>(i + 1))))
                        rebuilt.append(batchTopics.at(i));
                }
                batchTopics = rebuilt;
            }
        }
    }
    // Joining comes before numbering, so topics with equal titles share one number and take the
    // earliest start among their spans.
    co_return numberedPlans(joinedEqualTitles(batchTopics), spansByID);
}

} // namespace velmora::PostMeetingAnalysis
