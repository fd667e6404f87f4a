/*
 * Has a model decide which topics of a personal recording are primary and marks the cards to
 * match. The cards are split into batches that fit the input limit, and each batch repeats the
 * directory of all topics, so that a topic is judged against the whole recording. Batches run one
 * after another; an answer is checked against the topics its batch carried before it is stored or
 * merged. The merged flags build up in one working copy of the cards, which is put in order after
 * the last batch.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTopicPriorities.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/PersonalTopicPriorityResponse.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"

#include <QJsonObject>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Stages = LongSessionPostMeetingAnalysisStages;

// The reason is a short fixed code, followed by the card id where a single card is to blame.
Error organizationError(const QString& reason)
{
    return Error(PersonalOrganizationValidationError { reason });
}

// Needs a card with a placement, which is read here without a check; the batching tests each card
// for one before it builds any line. Topic id and title go in as a JSON array, which keeps them
// apart whatever characters the title holds.
QString priorityLine(const Candidate& card)
{
    return LineBreaks::oneLine(u'[' + card.id + QStringLiteral("] ")
        + organizationJson(JsonArray { JsonValue(card.personalPlacement->topicID), JsonValue(card.title) }));
}

QString priorityInput(const QString& header, const Cards& cards, qsizetype first, qsizetype count)
{
    QStringList lines { header };
    for (qsizetype i = first; i < first + count; ++i)
        lines.append(priorityLine(cards.at(i)));
    return lines.join(u'\n');
}

} // namespace

// Fills batches greedily in card order, so the cards of one topic can land in two batches and that
// topic is then judged twice. The first card without a placement fails the whole split, and an
// empty card list gives no batches.
Result<QList<PersonalTopicPriorityBatch>> personalTopicPriorityBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& recordContext, qint64 characterLimit)
{
    JsonArray directory;
    QSet<QString> topics;
    for (const Candidate& card : candidates) {
        if (!card.personalPlacement)
            return std::unexpected(
                organizationError(QStringLiteral("priority-missing-placement:") + card.id));
        // The first card of a topic supplies the title shown in the directory.
        if (topics.contains(card.personalPlacement->topicID))
            continue;
        topics.insert(card.personalPlacement->topicID);
        directory.emplace_back(JsonObject { { QStringLiteral("id"), card.personalPlacement->topicID },
            { QStringLiteral("title"), card.personalPlacement->topicTitle } });
    }
    QStringList header { recordContext, QStringLiteral("[GLOBAL_PERSONAL_TOPIC_DIRECTORY]"),
        organizationJson(JsonValue(std::move(directory))),
        QStringLiteral("[PERSONAL_TOPIC_PRIORITY_CARDS]") };
    // Drops an empty record context, which would otherwise leave a blank first line.
    header.removeAll(QString());
    const QString head = header.join(u'\n');

    QList<PersonalTopicPriorityBatch> batches;
    qsizetype first = 0;
    qsizetype count = 0;
    // Reads the open range from `first` and `count` but does not reset them; the loop does that
    // after each call.
    const auto close = [&] {
        PersonalTopicPriorityBatch batch;
        batch.input = priorityInput(head, candidates, first, count);
        for (qsizetype i = first; i < first + count; ++i) {
            const Candidate& card = candidates.at(i);
            batch.candidateIDs.append(card.id);
            // Each topic is listed once. These ids become the exact set the answer to this batch
            // must cover.
            if (!batch.topicIDs.contains(card.personalPlacement->topicID))
                batch.topicIDs.append(card.personalPlacement->topicID);
        }
        batches.append(std::move(batch));
    };
    // Counted line by line: the head ends in "]", every line starts with "["
    // and ends in "]", so no cluster spans the line feeds between them.
    const qint64 headCharacters = Graphemes::count(head);
    qint64 characters = headCharacters;
    // With a head of 100, a limit of 200 and lines costing 40 each, two cards reach 180; the third
    // would make 220, so the batch closes and the third starts a new one at 140. Reaching the
    // limit exactly is still allowed.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const qint64 line = Graphemes::count(priorityLine(candidates.at(i))) + 1;
        if (count > 0 && characters + line > characterLimit) {
            close();
            first = i;
            count = 0;
            characters = headCharacters;
        }
        // Tested again after a possible reset: a card that does not fit even alone under the head
        // fails the split, because cards are neither shortened nor skipped.
        if (characters + line > characterLimit)
            return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));
        characters += line;
        ++count;
        // Debug builds recount the joined text here to confirm the running sum.
        Q_ASSERT(characters == Graphemes::count(priorityInput(head, candidates, first, count)));
    }
    if (count > 0)
        close();
    return batches;
}

StructureMode makePersonalTopicPriorityMode(qint64 maxInputCharacters)
{
    StructureMode mode;
    mode.id = QStringLiteral("post_personal_topic_priority_json_v2");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("个人录音主题主次") },
        { QStringLiteral("zhTW"), QStringLiteral("個人錄音主題主次") },
        { QStringLiteral("en"), QStringLiteral("Personal topic priority") } };
    mode.systemPrompt = structure_mode_prompts::joinedLines(prompt_lines::kTopicPriorityLines);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 4096;
    mode.allowsFoundationModels = false;
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

// Returns a changed copy and leaves the given cards as they were. Cards without a placement, or
// whose topic the answer does not name, keep the flag they had.
Result<QList<LongSessionMeetingCandidate>> applyPersonalTopicPriorities(const QString& answer,
    const QList<LongSessionMeetingCandidate>& candidates, const QSet<QString>& reviewedTopicIDs)
{
    std::expected<QJsonObject, PersonalFidelityValidationError> object = personalJSONObject(answer);
    if (!object)
        return std::unexpected(Error(object.error()));
    JsonReadResult<PersonalTopicPriorityResponse> response
        = PersonalTopicPriorityResponse::fromJson(JsonReader(*object));
    if (!response)
        return std::unexpected(organizationError(QStringLiteral("invalid-topic-priority-json")));
    QSet<QString> answered;
    std::map<QString, bool> flags;
    for (const PersonalTopicPriorityResponse::Topic& topic : response->topics) {
        answered.insert(topic.id);
        // A repeated id overwrites its earlier flag here, but the size test below then rejects the
        // whole answer.
        flags.insert_or_assign(topic.id, topic.isPrimary);
    }
    QSet<QString> carried;
    for (const Candidate& card : candidates) {
        if (card.personalPlacement)
            carried.insert(card.personalPlacement->topicID);
    }
    // The answer must name each reviewed topic exactly once and no other. For t1 and t2, an answer
    // of t1, t1, t2 has the right set but three entries and fails on size; t1 alone fails on the
    // set. The last test requires each reviewed topic to belong to some card.
    if (answered != reviewedTopicIDs || response->topics.size() != reviewedTopicIDs.size()
        || !carried.contains(reviewedTopicIDs))
        return std::unexpected(organizationError(QStringLiteral("invalid-topic-priority-coverage")));
    Cards result = candidates;
    for (Candidate& card : result) {
        if (!card.personalPlacement)
            continue;
        if (const auto flag = flags.find(card.personalPlacement->topicID); flag != flags.end())
            card.personalPlacement->isPrimary = flag->second;
    }
    return result;
}

QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> reviewPersonalTopicPriorities(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    Result<QList<PersonalTopicPriorityBatch>> batches
        = personalTopicPriorityBatches(candidates, recordContext, profile.mergeInputCharacterLimit);
    // Success here also means that each card has a placement, which the loops below rely on when
    // they read it unchecked.
    if (!batches)
        co_return std::unexpected(batches.error());
    // Flags from before this review are cleared, so a topic ends up primary only if an answer says
    // so.
    Cards working = candidates;
    for (Candidate& card : working)
        card.personalPlacement->isPrimary = false;

    for (qsizetype n = 1; n <= batches->size(); ++n) {
        const PersonalTopicPriorityBatch& batch = batches->at(n - 1);
        // Cancellation is looked at before each batch, so no further call is started once it is
        // set.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QString unitID = QStringLiteral("personal-topic-priority-") + QString::number(n);
        const QString name = unitID + QStringLiteral(".json");
        // The identity takes in the prompt version and the full batch input, and the file name
        // only the batch number. The same pair is used to look up the answer and to store it.
        const QString identity = personalCallIdentity(run, kTopicPriorityPromptVersion, batch.input);
        Stages::CallRequest call;
        call.input = batch.input;
        // The mode's limit follows this batch's own length plus 128, not the profile's limit.
        call.mode = makePersonalTopicPriorityMode(Graphemes::count(batch.input) + 128);
        call.promptVersion = kTopicPriorityPromptVersion;
        call.stage = LongSessionAnalysisAttemptStage::organization;
        call.unitID = unitID;
        call.maxOutputTokens = profile.mergeOutputTokens;
        Result<PersonalEvidenceAnswer> answer
            = co_await cachedOrCalledPersonalEvidence(stages, identity, name, std::move(call), run, context);
        if (!answer)
            co_return std::unexpected(answer.error());
        const QSet<QString> reviewed(batch.topicIDs.begin(), batch.topicIDs.end());
        Result<Cards> applied = applyPersonalTopicPriorities(answer->text, working, reviewed);
        if (!applied)
            co_return std::unexpected(applied.error());
        // Stored only after the answer passed the coverage check, so a rejected one is not written
        // here. An answer that was not fresh is not written again.
        if (answer->fresh) {
            if (Result<void> stored
                = storePersonalEvidenceAnswer(identity, name, answer->text, run, context.repository);
                !stored)
                co_return std::unexpected(stored.error());
        }
        // Only true is carried over. If t1 is primary in batch 1 but not in batch 2, it stays
        // primary, whichever batch said so. Matching by index works because the applied list is a
        // copy of `working` in the same order.
        for (qsizetype i = 0; i < working.size(); ++i) {
            if (applied->at(i).personalPlacement->isPrimary)
                working[i].personalPlacement->isPrimary = true;
        }
    }
    // Ordered last, since a later batch can still turn a topic primary.
    co_return orderedPersonalCandidates(working);
}

} // namespace velmora::PostMeetingAnalysis
