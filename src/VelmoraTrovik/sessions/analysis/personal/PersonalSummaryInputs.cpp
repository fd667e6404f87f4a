/*
 * Turns cards and partial summaries into the text input of one summary call, picks the mode and
 * system prompt for it, and reads the answer back strictly. Card inputs share one block order:
 * frame, task line, topic directory, cards and, for a leaf, the related cards. Batching measures
 * its trial inputs through the same builder that writes the leaf input sent later, so the two have
 * to stay in step. Reduction inputs look up the cards of each part again to list their topics. No
 * state is kept between calls.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryPromptLines.h"

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;

// Three characters; together with the line feed before a closing fence that makes the 4 that
// parseCompletePersonalSummary takes off the end.
const QString kFence = QStringLiteral("```");

// Drops empty blocks so that an empty frame, for example, leaves no blank line at the top of an
// input.
QString joinedNonEmpty(const QStringList& blocks)
{
    QStringList kept;
    for (const QString& block : blocks) {
        if (!block.isEmpty())
            kept.append(block);
    }
    return kept.join(u'\n');
}

// The prompt is the task text, then the shared line built around a field name, then the remaining
// shared lines.
QString cloudSystemPrompt(PersonalSummaryTask task)
{
    namespace lines = summary_prompt_lines;
    QString taskText;
    switch (task) {
    case PersonalSummaryTask::leaf:
        taskText = structure_mode_prompts::joinedLines(lines::kCloudLeafTask);
        break;
    case PersonalSummaryTask::reduction:
        taskText = structure_mode_prompts::joinedLines(lines::kCloudReductionTask);
        break;
    case PersonalSummaryTask::final:
        taskText = structure_mode_prompts::joinedLines(lines::kCloudFinalTask);
        break;
    }
    // The shared line forbids the model to show this name. The second name is the very key
    // personalSummaryReductionInput writes, so renaming the key there means changing it here too.
    const QString fieldName = task == PersonalSummaryTask::leaf ? QStringLiteral("sourceCardsByTopic")
                                                                : QStringLiteral("sourceTopicIDs");
    const QString sharedOne = QString::fromUtf16(lines::kCloudSharedOneHead) + fieldName
        + QString::fromUtf16(lines::kCloudSharedOneTail);
    return taskText + u'\n' + sharedOne + u'\n'
        + structure_mode_prompts::joinedLines(lines::kCloudSharedRest);
}

// Leaf is the starting value and the two other tasks replace it. Unlike the cloud prompt, the
// shared lines hold no field name to fill in.
QString localSystemPrompt(PersonalSummaryTask task)
{
    namespace lines = summary_prompt_lines;
    const char16_t* taskLine = lines::kLocalLeafTask;
    if (task == PersonalSummaryTask::reduction)
        taskLine = lines::kLocalReductionTask;
    else if (task == PersonalSummaryTask::final)
        taskLine = lines::kLocalFinalTask;
    return QString::fromUtf16(taskLine) + u'\n' + structure_mode_prompts::joinedLines(lines::kLocalShared);
}

} // namespace

QString toString(PersonalSummaryTask task)
{
    switch (task) {
    case PersonalSummaryTask::leaf:
        return QStringLiteral("leaf");
    case PersonalSummaryTask::reduction:
        return QStringLiteral("reduction");
    case PersonalSummaryTask::final:
        return QStringLiteral("final");
    }
    // Reached only by a value outside the three enumerators; it gives the function a result on
    // that path too.
    return QStringLiteral("leaf");
}

QString finalPresentationInput(
    const QList<LongSessionMeetingCandidate>& candidates, LongSessionPromptPurpose purpose)
{
    // Any purpose other than personal gets the meeting header. With no cards the result is the
    // header alone, which the local batching in generatePersonalSummary uses as the fixed cost of
    // a batch.
    QStringList lines { purpose == LongSessionPromptPurpose::personal
            ? QStringLiteral("[FINAL_PERSONAL_INSIGHTS]")
            : QStringLiteral("[FINAL_MEETING_NOTES]") };
    for (const Candidate& card : candidates)
        lines.append(finalPresentationLine(card));
    return lines.join(u'\n');
}

QString personalSummaryTopicDirectory(const QList<LongSessionMeetingCandidate>& candidates, bool compact)
{
    JsonArray topics;
    QSet<QString> seen;
    for (const Candidate& card : candidates) {
        // A card without a placement adds no topic. For a topic seen before, the first card has
        // already settled the title as well as the priority, so later differences are ignored.
        if (!card.personalPlacement || seen.contains(card.personalPlacement->topicID))
            continue;
        const Placement& placement = *card.personalPlacement;
        seen.insert(placement.topicID);
        // The compact form names the fields once in the header instead of in every row, so the
        // order of the three values here must match the schema text below.
        if (compact)
            topics.emplace_back(JsonArray { JsonValue(placement.topicID), JsonValue(placement.topicTitle),
                JsonValue(placement.isPrimary) });
        else
            topics.emplace_back(JsonObject { { QStringLiteral("id"), placement.topicID },
                { QStringLiteral("isPrimary"), placement.isPrimary },
                { QStringLiteral("title"), placement.topicTitle } });
    }
    const QString header = compact ? QStringLiteral("[GLOBAL_PERSONAL_TOPICS] schema=[id,title,isPrimary]")
                                   : QStringLiteral("[GLOBAL_PERSONAL_TOPICS]");
    return header + u'\n' + organizationJson(JsonValue(std::move(topics)));
}

QList<LongSessionMeetingCandidate> personalSummaryRelatedCards(
    const QList<LongSessionMeetingCandidate>& batch, const QList<LongSessionMeetingCandidate>& all)
{
    // Links are followed in both directions but one step only. With A in the batch, A pointing at
    // B, C pointing at A and D pointing at C, the result holds B and C but not D.
    QSet<QString> inBatch;
    QSet<QString> targets;
    for (const Candidate& card : batch) {
        inBatch.insert(card.id);
        if (card.personalPlacement && card.personalPlacement->relatedPointID)
            targets.insert(*card.personalPlacement->relatedPointID);
    }
    Cards related;
    for (const Candidate& card : all) {
        // Cards of the batch are already written in full, so a link between two of them adds
        // nothing to the read-only section.
        if (inBatch.contains(card.id))
            continue;
        const bool pointsIn = card.personalPlacement && card.personalPlacement->relatedPointID
            && inBatch.contains(*card.personalPlacement->relatedPointID);
        if (targets.contains(card.id) || pointsIn)
            related.append(card);
    }
    return related;
}

namespace {

using CardText = std::function<QString(const Cards&)>;

// The leaf or final input with the topic directory of `all` already made
// and the card lines from `cardText`.
QString summaryCardsInput(const Cards& batch, const Cards& all, const QString& frame,
    PersonalSummaryTask task, const QString& topicDirectory, const CardText& cardText)
{
    QStringList blocks { frame, QStringLiteral("[PERSONAL_SUMMARY_TASK] ") + toString(task), topicDirectory,
        QStringLiteral("[FINAL_PERSONAL_INSIGHTS]"), cardText(batch) };
    // Only a leaf sees part of the recording and may need linked cards from outside. They go under
    // their own header, which the cloud leaf prompt names, and the header is left out when there
    // are none.
    if (task == PersonalSummaryTask::leaf) {
        const Cards related = personalSummaryRelatedCards(batch, all);
        if (!related.isEmpty()) {
            blocks.append(QStringLiteral("[RELATED_PERSONAL_INSIGHTS_READ_ONLY]"));
            blocks.append(cardText(related));
        }
    }
    return joinedNonEmpty(blocks);
}

} // namespace

QString personalSummaryLeafInput(const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& all, const QString& frame, PersonalSummaryTask task)
{
    // The compact directory goes with the non-leaf tasks, whose cloud prompts describe its tuple
    // schema. The batching below passes the full form for leaves, as this call does.
    return summaryCardsInput(batch, all, frame, task,
        personalSummaryTopicDirectory(all, task != PersonalSummaryTask::leaf), &personalSummaryCardText);
}

// Packs greedily in three steps: add the whole topic run to the open batch, else start a new batch
// with it, else split the run card by card. If A1 A2 fit and B1 B2 B3 fit neither beside them nor
// alone, A1 A2 is closed and the B cards are filled in one at a time; the last open B batch can
// still take the next run.
Result<QList<QList<LongSessionMeetingCandidate>>> personalSummaryLeafBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& frame, qint64 characterLimit)
{
    // The directory and each card's line are the same in every trial
    // batch: made once (card ids are unique within a run).
    const QString directory = personalSummaryTopicDirectory(candidates, false);
    QHash<QString, QString> lines;
    for (const Candidate& card : candidates)
        lines.insert(card.id, personalSummaryCardLine(card));
    // Has to give the same text as personalSummaryCardText for the same cards. The leaf call
    // measures its real input again and refuses one over the limit, so a longer real text would
    // fail there after passing here.
    const CardText cardText = [&lines](const Cards& cards) {
        QStringList text;
        text.reserve(cards.size());
        for (const Candidate& card : cards)
            text.append(lines.value(card.id));
        return text.join(u'\n');
    };
    // Measures the complete input, not a sum of line lengths, because a new card can bring related
    // cards into the read-only section or move one out of it.
    const auto fits = [&](const Cards& list) {
        return withinCharacterLimit(
            summaryCardsInput(list, candidates, frame, PersonalSummaryTask::leaf, directory, cardText),
            characterLimit);
    };
    QList<Cards> runs;
    for (const Candidate& card : candidates) {
        // Only neighbours form a run: topics A A B A give three runs, not two. A card without a
        // placement stands as a run of its own.
        const bool joins = card.personalPlacement && !runs.isEmpty() && runs.last().first().personalPlacement
            && runs.last().first().personalPlacement->topicID == card.personalPlacement->topicID;
        if (joins)
            runs.last().append(card);
        else
            runs.append(Cards { card });
    }
    QList<Cards> batches;
    Cards current;
    for (const Cards& run : runs) {
        if (fits(current + run)) {
            current += run;
            continue;
        }
        if (!current.isEmpty()) {
            batches.append(current);
            current.clear();
        }
        if (fits(run)) {
            current = run;
            continue;
        }
        // The open batch is empty when this loop starts, since it was closed above. A topic is
        // therefore split over batches only when its run is too long for one.
        for (const Candidate& card : run) {
            if (!current.isEmpty() && !fits(current + Cards { card })) {
                batches.append(current);
                current.clear();
            }
            // If the batch was just closed, this tests the card alone; otherwise it repeats a test
            // that passed. It can fail only for a card that is too long by itself, and then the
            // batches made so far are dropped as well.
            if (!fits(current + Cards { card }))
                return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));
            current.append(card);
        }
    }
    if (!current.isEmpty())
        batches.append(current);
    return batches;
}

QString personalSummaryReductionInput(const QList<PersonalSummaryPart>& parts,
    const QList<LongSessionMeetingCandidate>& candidates, const QString& frame, PersonalSummaryTask task)
{
    // Points into the caller's list, so it is good for this call only. An id that is not in the
    // list yields null and counts as "unassigned", as does a card without a placement.
    QHash<QString, const Candidate*> byID;
    for (const Candidate& card : candidates)
        byID.insert(card.id, &card);
    QStringList lines;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const PersonalSummaryPart& part = parts.at(i);
        QStringList topicIDs;
        for (const QString& id : part.candidateIDs) {
            const Candidate* card = byID.value(id);
            const QString topic = card && card->personalPlacement ? card->personalPlacement->topicID
                                                                  : QStringLiteral("unassigned");
            // A list instead of a set keeps the topics in the order in which the part's cards name
            // them. Cards of topics T2, T1, T2 give T2, T1.
            if (!topicIDs.contains(topic))
                topicIDs.append(topic);
        }
        JsonArray topics;
        for (const QString& topic : topicIDs)
            topics.emplace_back(topic);
        // The number is filled in before the summary is appended, so a "%1" inside the model's
        // text stays untouched. Numbers start at 1, and each part has to stay on one line to keep
        // its tag.
        lines.append(LineBreaks::oneLine(QStringLiteral("[P%1] ").arg(i + 1)
            + organizationJson(
                JsonObject { { QStringLiteral("sourceTopicIDs"), JsonValue(std::move(topics)) },
                    { QStringLiteral("summary"), part.text } })));
    }
    // The directory covers all cards of the recording even if these parts cover only some, so that
    // the model can weigh a part against the global priorities.
    return joinedNonEmpty({ frame, QStringLiteral("[PERSONAL_SUMMARY_TASK] ") + toString(task),
        personalSummaryTopicDirectory(candidates, true), QStringLiteral("[PARTIAL_PERSONAL_SUMMARIES]"),
        lines.join(u'\n') });
}

QList<QList<LongSessionMeetingCandidate>> personalSummaryChildren(
    const QList<LongSessionMeetingCandidate>& candidates)
{
    // Five cards give 2 and 3. A single card gives an empty first half, so the caller has to stop
    // dividing below two cards.
    const qsizetype half = candidates.size() / 2;
    return { candidates.first(half), candidates.sliced(half) };
}

StructureMode makePersonalSummaryMode(qint64 maxInputCharacters, bool cloud, PersonalSummaryTask task)
{
    StructureMode mode;
    // All local tasks share one id, and so do cloud reduction and final, although their task texts
    // differ. The id alone does not tell which task ran.
    if (!cloud)
        mode.id = QStringLiteral("post_personal_summary_json_v4_hierarchical");
    else if (task == PersonalSummaryTask::leaf)
        mode.id = QStringLiteral("post_personal_summary_json_v9_structured_prose");
    else
        mode.id = QStringLiteral("post_personal_summary_json_v9_structured_prose_topic_tuples");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("个人录音整体总结") },
        { QStringLiteral("zhTW"), QStringLiteral("個人錄音整體總結") },
        { QStringLiteral("en"), QStringLiteral("Personal recording summary") } };
    mode.systemPrompt = cloud ? cloudSystemPrompt(task) : localSystemPrompt(task);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.15;
    mode.maxOutputTokens = 768;
    mode.localMaxOutputTokens = 2560;
    mode.allowsFoundationModels = true;
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

// Reads fresh and cached answers alike, so a change in strictness also decides which cached
// answers are still taken.
std::optional<QString> parseCompletePersonalSummary(const QString& answer)
{
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(answer);
    if (body.startsWith(kFence)) {
        const qsizetype lineEnd = body.indexOf(u'\n');
        // The closing fence must stand at the start of the last line; text after it, or a fence
        // with no line feed at all, rejects the answer.
        if (lineEnd < 0 || !body.endsWith(u'\n' + kFence))
            return std::nullopt;
        const QString opening = TextTrimming::trimmedWhitespacesAndNewlines(body.left(lineEnd)).toLower();
        if (opening != kFence + QStringLiteral("json") && opening != kFence)
            return std::nullopt;
        // The closing line feed may be the opening one: "```\n```" holds nothing.
        const qsizetype innerEnd = body.size() - 4;
        // For "```json\n{}\n```", 14 characters long, the first line feed is at 7 and the inner
        // end at 10, so two characters from position 8 are taken: "{}".
        body = innerEnd > lineEnd ? TextTrimming::trimmedWhitespacesAndNewlines(
                   QStringView(body).sliced(lineEnd + 1, innerEnd - lineEnd - 1))
                                  : QString();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    // Prose before or after the object is a parse error, and an empty body is one too. Other keys
    // beside "summary" are tolerated.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue summary = document.object().value(QStringLiteral("summary"));
    if (!summary.isString())
        return std::nullopt;
    QString text = TextTrimming::trimmedWhitespacesAndNewlines(summary.toString());
    // A blank summary counts as no answer, so callers never have to handle an empty text as a
    // success.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace velmora::PostMeetingAnalysis
