/*
 * Renders cards and known topics as model input, measures that input without rebuilding it for
 * each trial, turns the answer into placements on the batch cards and puts placed cards in reading
 * order. The input builder and the meter share cardLine and must agree on the layout, or the
 * measured size drifts from the real one. Applying an answer is all or nothing: a rejection
 * carries a reason and no cards. Helpers classify such failures for a repair and salvage topic
 * assignments from an answer more leniently than the strict path does.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationResponse.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;
using Response = PersonalOrganizationResponse;
using Rejection = std::unexpected<PersonalOrganizationValidationError>;

const QString kFence = QStringLiteral("```");

// The returned std::unexpected converts to any std::expected with this error type, so functions
// with different value types can share it.
Rejection rejected(const QString& reason)
{
    return Rejection(PersonalOrganizationValidationError { reason });
}

// A card reads like [c1] {"details":["x"],"title":"y"}. The id stands outside the JSON and is not
// escaped by it, so the whole line is flattened and not just the texts.
QString cardLine(const Candidate& card)
{
    JsonArray details;
    for (const LongSessionMeetingCandidateDetail& detail : card.details)
        details.emplace_back(detail.text);
    const QString json
        = organizationJson(JsonObject { { QStringLiteral("details"), JsonValue(std::move(details)) },
            { QStringLiteral("title"), card.title } });
    return LineBreaks::oneLine(u'[' + card.id + QStringLiteral("] ") + json);
}

// The answer without a "```json" or bare "```" fence; any other fence stays.
QString strictlyUnfenced(const QString& answer)
{
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(answer);
    const QString closing = u'\n' + kFence;
    // The opening fence with its line feed is 8 characters, the closing one 4. The minimum of 12
    // stops both from claiming the same line feed: an empty fence of 11 characters would match
    // both tests, yet leave only 3 characters to chop 4 from.
    if (body.startsWith(kFence + QStringLiteral("json\n")) && body.endsWith(closing) && body.size() >= 12)
        return body.mid(8).chopped(4);
    // The same guard for the bare fence, with 4 characters on either side: fences sharing one line
    // feed make 7 and stay as they are.
    if (body.startsWith(kFence + u'\n') && body.endsWith(closing) && body.size() >= 8)
        return body.mid(4).chopped(4);
    return body;
}

// The answer without a fence of any tag.
QString looselyUnfenced(const QString& answer)
{
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(answer);
    const qsizetype lineFeed = body.indexOf(u'\n');
    // At least 4 characters must follow the first line feed, so that the closing fence brings its
    // own.
    if (body.startsWith(kFence) && lineFeed >= 0 && body.endsWith(u'\n' + kFence)
        && body.size() - lineFeed - 1 >= 4)
        return body.mid(lineFeed + 1).chopped(4);
    return body;
}

// "topics[1].isPrimary" as "topics.Index 1.isPrimary".
QString codingPath(const QString& path)
{
    static const QRegularExpression index(QStringLiteral(R"(\[(\d+)\])"));
    QString rewritten = path;
    rewritten.replace(index, QStringLiteral(".Index \\1"));
    // A path that begins with an index gains a leading dot from the replacement: "[0].id" becomes
    // ".Index 0.id" and then "Index 0.id".
    if (rewritten.startsWith(u'.'))
        rewritten.remove(0, 1);
    return rewritten;
}

std::expected<Response, PersonalOrganizationValidationError> decodedResponse(const QString& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return rejected(QStringLiteral("invalid-json"));
    JsonReadResult<Response> response = Response::fromJson(JsonReader(document.object()));
    if (!response) {
        if (response.error().path.isEmpty())
            return rejected(QStringLiteral("invalid-json"));
        return rejected(QStringLiteral("invalid-field:") + codingPath(response.error().path));
    }
    return std::move(*response);
}

// The set's order makes the list independent of the order in which the answer named the ids.
QString sortedJoined(std::set<QString> ids)
{
    QStringList list(ids.begin(), ids.end());
    return list.join(u',');
}

} // namespace

QString errorDomain(const PersonalOrganizationValidationError&)
{
    return QStringLiteral("Velmora.PersonalOrganizationValidation");
}

int errorCode(const PersonalOrganizationValidationError&)
{
    return 1;
}

// The language is ignored: the message is the bare reason behind a fixed prefix.
QString errorMessage(const PersonalOrganizationValidationError& error, AppLanguage)
{
    return QStringLiteral("personal-organization:") + error.reason;
}

// Sorted keys make the text depend on the values alone, not on the order they were listed in. A
// failed write yields an empty string, which personalOrganizationAssignmentContext reports as no
// context.
QString organizationJson(const JsonValue& value)
{
    const JsonWriter::Options options { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true };
    const auto bytes = JsonWriter::write(value, options);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QString personalOrganizationInput(const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& existing, const QList<LongSessionMeetingCandidate>& related,
    const QString& recordContext)
{
    QStringList pieces { recordContext, QStringLiteral("[EXISTING_PERSONAL_TOPICS]") };
    QSet<QString> topics;
    // Each topic is listed once, with the title and primary flag of its first placed card; cards
    // without a placement name no topic.
    for (const Candidate& card : existing) {
        if (!card.personalPlacement || topics.contains(card.personalPlacement->topicID))
            continue;
        topics.insert(card.personalPlacement->topicID);
        pieces.append(organizationJson(JsonObject { { QStringLiteral("id"), card.personalPlacement->topicID },
            { QStringLiteral("isPrimary"), card.personalPlacement->isPrimary },
            { QStringLiteral("title"), card.personalPlacement->topicTitle } }));
    }
    pieces.append(QStringLiteral("[PERSONAL_STRUCTURE_CANDIDATES]"));
    for (const Candidate& card : batch)
        pieces.append(cardLine(card));
    pieces.append(QStringLiteral("[END_PERSONAL_STRUCTURE_CANDIDATES]"));
    // Without related cards the header is left out too, which is why the meter counts that header
    // separately.
    if (!related.isEmpty()) {
        pieces.append(QStringLiteral("[RELATED_PERSONAL_POINTS_READ_ONLY]"));
        for (const Candidate& card : related) {
            pieces.append(cardLine(card) + QStringLiteral(" topicID=")
                + (card.personalPlacement ? card.personalPlacement->topicID : QString()));
        }
    }
    // An empty record context would otherwise leave a blank first line.
    pieces.removeAll(QString());
    return pieces.join(u'\n');
}

PersonalOrganizationInputMeter::PersonalOrganizationInputMeter(
    const QList<LongSessionMeetingCandidate>& existing, const QString& recordContext)
    // Every line but those of the batch and of the related cards, each of
    // which adds itself and one line feed; card lines end in "}".
    : m_fixedCharacters(Graphemes::count(personalOrganizationInput({}, existing, {}, recordContext)))
{
}

// Counts are cached by card id alone, so within one meter's life an id must keep the same title
// and details; changed text would still get the old count. The method is const but writes the
// cache, and takes no lock.
qint64 PersonalOrganizationInputMeter::lineCharacters(const LongSessionMeetingCandidate& card) const
{
    const auto found = m_lineCharacters.constFind(card.id);
    if (found != m_lineCharacters.constEnd())
        return *found;
    const qint64 characters = Graphemes::count(cardLine(card));
    m_lineCharacters.insert(card.id, characters);
    return characters;
}

// Sums cached lengths instead of joining the text: with 500 fixed characters and card lines of 80
// and 120, the result is 500 + 81 + 121 = 702.
qint64 PersonalOrganizationInputMeter::batchCharacters(const QList<LongSessionMeetingCandidate>& batch) const
{
    qint64 characters = m_fixedCharacters;
    for (const Candidate& card : batch)
        characters += lineCharacters(card) + 1;
    return characters;
}

// The header is plain ASCII, so its size equals its character count; the 1 is its line feed. It is
// due once per input that has related cards, not once per card.
qint64 PersonalOrganizationInputMeter::relatedHeaderCharacters()
{
    return QStringLiteral("[RELATED_PERSONAL_POINTS_READ_ONLY]").size() + 1;
}

// A line of 80 characters with topic id "t12" counts 80 + 9 + 3 + 1 = 93. No number is returned
// for an id ending in a carriage return: that and the following line feed form a single character,
// so adding the parts would count one too many.
std::optional<qint64> PersonalOrganizationInputMeter::relatedCharacters(
    const LongSessionMeetingCandidate& card) const
{
    const QString topicID = card.personalPlacement ? card.personalPlacement->topicID : QString();
    if (topicID.endsWith(u'\r'))
        return std::nullopt;
    // The line, then " topicID=" and the id (the "}" before the space ends
    // a cluster), then the line feed.
    return lineCharacters(card) + Graphemes::count(QStringLiteral(" topicID=") + topicID) + 1;
}

StructureMode makePersonalOrganizationMode(qint64 maxInputCharacters)
{
    StructureMode mode;
    mode.id = QStringLiteral("post_personal_organization_json_v4_coherent_topics");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("个人录音主题与关系") },
        { QStringLiteral("zhTW"), QStringLiteral("個人錄音主題與關係") },
        { QStringLiteral("en"), QStringLiteral("Personal recording topics and relationships") } };
    mode.systemPrompt = structure_mode_prompts::joinedLines(prompt_lines::kOrganizationLines);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 4096;
    mode.allowsFoundationModels = false;
    mode.usesCommonPrefix = false;
    mode.usesSourceUnitDetailJSON = false;
    // The limit is used as given, without slack, so it has to cover the section headers and record
    // context as well as the card lines.
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

// Checks run in stages: decoding, input ids, membership, topics and links, then cycles; the first
// failing stage sets the reason. On success the batch comes back in its own order with only the
// placement replaced. Existing cards are consulted but not returned.
std::expected<QList<LongSessionMeetingCandidate>, PersonalOrganizationValidationError>
applyPersonalOrganization(const QString& answer, const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& existing, const std::optional<QSet<QString>>& allowedRelatedIDs)
{
    std::expected<Response, PersonalOrganizationValidationError> response
        = decodedResponse(strictlyUnfenced(answer));
    if (!response)
        return std::unexpected(response.error());

    std::set<QString> inputIDs;
    std::map<QString, Candidate> cards;
    // Ids must be unique across both lists together, since every later lookup goes by id alone.
    for (const Candidate& card : existing + batch) {
        if (!cards.emplace(card.id, card).second)
            return rejected(QStringLiteral("conflicting-input-ids"));
    }
    for (const Candidate& card : batch)
        inputIDs.insert(card.id);
    // Batch cards may link to each other in either case. A given set limits existing targets to
    // those it lists, so an empty set permits links within the batch only; no set at all opens
    // every existing card.
    std::set<QString> targets = inputIDs;
    if (allowedRelatedIDs) {
        targets.insert(allowedRelatedIDs->begin(), allowedRelatedIDs->end());
    } else {
        for (const Candidate& card : existing)
            targets.insert(card.id);
    }

    // Topics without items are dropped before any check, so a blank title or a reused id on one of
    // them does not reject the answer.
    QList<Response::Topic> topics;
    for (const Response::Topic& topic : response->topics) {
        if (!topic.items.isEmpty())
            topics.append(topic);
    }
    // Each batch card must appear exactly once. For batch a, b, c and members a, a, x the reason
    // is "missing=b,c;unknown=x;duplicate=a": all three kinds are gathered before rejecting, so
    // one reason names every misplaced id.
    std::set<QString> members;
    std::set<QString> unknown;
    std::set<QString> duplicate;
    for (const Response::Topic& topic : topics) {
        for (const Response::Member& member : topic.items) {
            if (!members.insert(member.candidateID).second)
                duplicate.insert(member.candidateID);
            if (!inputIDs.contains(member.candidateID))
                unknown.insert(member.candidateID);
        }
    }
    std::set<QString> missing;
    // std::set_difference needs both ranges sorted, which the sets guarantee.
    std::set_difference(inputIDs.begin(), inputIDs.end(), members.begin(), members.end(),
        std::inserter(missing, missing.end()));
    QStringList problems;
    if (!missing.empty())
        problems.append(QStringLiteral("missing=") + sortedJoined(missing));
    if (!unknown.empty())
        problems.append(QStringLiteral("unknown=") + sortedJoined(unknown));
    if (!duplicate.empty())
        problems.append(QStringLiteral("duplicate=") + sortedJoined(duplicate));
    if (!problems.isEmpty())
        return rejected(problems.join(u';'));

    // One map is keyed by topic id, to hold known topics to their stored form; the other by card
    // id, to follow links across old and new cards.
    std::map<QString, Placement> existingTopics;
    std::map<QString, Placement> combined;
    for (const Candidate& card : existing) {
        if (card.personalPlacement) {
            existingTopics.insert_or_assign(card.personalPlacement->topicID, *card.personalPlacement);
            combined.insert_or_assign(card.id, *card.personalPlacement);
        }
    }

    // Ordered by card id, so the reasons below name the same card on every run.
    std::map<QString, Placement> placed;
    QSet<QString> topicIDs;
    for (const Response::Topic& topic : topics) {
        // Trimming serves only the emptiness test; the title is stored as the answer gave it.
        if (topic.id.isEmpty() || TextTrimming::trimmedWhitespacesAndNewlines(topic.title).isEmpty()
            || topicIDs.contains(topic.id))
            return rejected(QStringLiteral("invalid-or-duplicate-topic:") + topic.id);
        topicIDs.insert(topic.id);
        // New cards may join a known topic only under exactly its stored title and primary flag;
        // otherwise cards of one topic would disagree about it.
        if (const auto stored = existingTopics.find(topic.id); stored != existingTopics.end()
            && (stored->second.topicTitle != topic.title || stored->second.isPrimary != topic.isPrimary))
            return rejected(QStringLiteral("changed-topic:") + topic.id);
        for (const Response::Member& member : topic.items) {
            std::optional<QString> relatedTitle;
            // A relation and its target come together or not at all; either one alone is rejected
            // as incomplete.
            if (member.relatedPointID) {
                if (!member.relation)
                    return rejected(QStringLiteral("incomplete-relation:") + member.candidateID);
                if (*member.relatedPointID == member.candidateID)
                    return rejected(QStringLiteral("self-link:") + member.candidateID);
                const auto target = cards.find(*member.relatedPointID);
                // Both tests are needed: the allowed set comes from the caller and may hold an id
                // for which no card was passed, and the title below is read from that card.
                if (!targets.contains(*member.relatedPointID) || target == cards.end())
                    return rejected(QStringLiteral("unprovided-target:") + member.candidateID
                        + QStringLiteral("->") + *member.relatedPointID);
                relatedTitle = target->second.title;
            } else if (member.relation) {
                return rejected(QStringLiteral("incomplete-relation:") + member.candidateID);
            }
            const Placement placement(member.candidateID, topic.id, topic.title, topic.isPrimary, member.role,
                member.relation, member.relatedPointID, relatedTitle);
            if (!placement.markdownComment())
                return rejected(QStringLiteral("unpersistable-placement:") + member.candidateID);
            placed.insert_or_assign(member.candidateID, placement);
        }
    }
    // Links are resolved only once every card is placed, because a card may point at one in a
    // later topic.
    for (const auto& [id, placement] : placed)
        combined.insert_or_assign(id, placement);
    for (auto& [id, placement] : placed) {
        if (!placement.relatedPointID)
            continue;
        const auto target = combined.find(*placement.relatedPointID);
        // An existing card without a placement passes the target check above but has no topic to
        // link to, so it is caught here.
        if (target == combined.end())
            return rejected(QStringLiteral("unorganized-target:") + *placement.relatedPointID);
        // Only links that leave the topic record the other topic: a card in T1 pointing at one in
        // T2 gets T2's id and title, while a link inside T1 leaves both fields alone.
        if (target->second.topicID != placement.topicID) {
            placement.relatedTopicID = target->second.topicID;
            placement.relatedTopicTitle = target->second.topicTitle;
        }
        // The related topic fields may have been added since the first check, so the placement is
        // tested again in its final form.
        if (!placement.markdownComment())
            return rejected(QStringLiteral("unpersistable-placement:") + id);
        combined.insert_or_assign(id, placement);
    }
    // A card has at most one link, so following it is a plain walk that ends at a card without a
    // link, at a target not in the map, or at a card already seen. The reason names the start of
    // the walk, which need not lie on the cycle: with a->b, b->c and c->b it is "cycle:a".
    for (const auto& [start, first] : combined) {
        QSet<QString> visited { start };
        const Placement* at = &first;
        while (at->relatedPointID) {
            const auto next = combined.find(*at->relatedPointID);
            if (next == combined.end())
                break;
            if (visited.contains(next->first))
                return rejected(QStringLiteral("cycle:") + start);
            visited.insert(next->first);
            at = &next->second;
        }
    }

    Cards result;
    result.reserve(batch.size());
    for (Candidate card : batch) {
        // The lookup cannot throw: the membership check has shown that every batch id was placed.
        card.personalPlacement = placed.at(card.id);
        result.append(std::move(card));
    }
    return result;
}

// Rejected answers and empty, truncated or malformed responses qualify; every other error,
// cancellation included, does not.
bool isPersonalOrganizationRepairable(const Error& error)
{
    if (error.as<PersonalOrganizationValidationError>())
        return true;
    const StructureError* structure = error.as<StructureError>();
    return structure
        && (structure->kind == StructureError::Kind::emptyResponse
            || structure->kind == StructureError::Kind::outputTruncated
            || structure->kind == StructureError::Kind::malformedResponse);
}

// Mirrors the order of the repairable check; an error of neither type is described by its domain.
QString personalOrganizationRepairReason(const Error& error)
{
    if (const auto* rejection = error.as<PersonalOrganizationValidationError>())
        return rejection->reason;
    if (const StructureError* structure = error.as<StructureError>())
        return toString(structure->failureKind());
    return error.domain();
}

// Zero can mean either that no topic was empty or that the answer could not be decoded.
qint64 personalOrganizationEmptyTopicCount(const QString& answer)
{
    std::expected<Response, PersonalOrganizationValidationError> response
        = decodedResponse(looselyUnfenced(answer));
    if (!response)
        return 0;
    return std::count_if(response->topics.begin(), response->topics.end(),
        [](const Response::Topic& topic) { return topic.items.isEmpty(); });
}

// Reads the raw JSON instead of a Response, so an answer rejected for one bad field can still
// yield its assignments. An empty topics array gives "[]", not nullopt.
std::optional<QString> personalOrganizationAssignmentContext(const QString& answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(looselyUnfenced(answer).toUtf8());
    // Qt returns an empty object for a document that is not one, so this lookup may precede the
    // isObject test.
    const QJsonValue topics = document.object().value(QStringLiteral("topics"));
    if (!document.isObject() || !topics.isArray())
        return std::nullopt;
    JsonArray assignments;
    for (const QJsonValue& value : topics.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject topic = value.toObject();
        const QJsonArray items = topic.value(QStringLiteral("items")).toArray();
        // A topic with no items, or with any item that is not an object, is skipped, whereas a
        // topic that is itself not an object ends the whole attempt.
        if (items.isEmpty() || !std::all_of(items.begin(), items.end(), [](const QJsonValue& item) {
                return item.isObject();
            }))
            continue;
        JsonArray cards;
        for (const QJsonValue& item : items) {
            const QJsonValue id = item.toObject().value(QStringLiteral("candidateID"));
            // An item without a string id is left out but its topic stays, possibly with an empty
            // card list.
            if (id.isString())
                cards.emplace_back(id.toString());
        }
        const QJsonValue topicID = topic.value(QStringLiteral("id"));
        const QJsonValue title = topic.value(QStringLiteral("title"));
        assignments.emplace_back(
            JsonObject { { QStringLiteral("topic"), topicID.isString() ? topicID.toString() : QString() },
                { QStringLiteral("title"), title.isString() ? title.toString() : QString() },
                { QStringLiteral("cards"), JsonValue(std::move(cards)) } });
    }
    const QString json = organizationJson(JsonValue(std::move(assignments)));
    if (json.isEmpty())
        return std::nullopt;
    return json;
}

// Groups cards by topic in order of first appearance, puts primary topics first and, inside a
// group, moves a linked card's target ahead of it. Each card comes out exactly once.
QList<LongSessionMeetingCandidate> orderedPersonalCandidates(
    const QList<LongSessionMeetingCandidate>& candidates)
{
    QStringList keys;
    std::map<QString, Cards> groups;
    for (const Candidate& card : candidates) {
        // The prefixes keep topic ids and card ids apart: topic "7" and an unplaced card "7" form
        // separate groups.
        const QString key = card.personalPlacement ? u'T' + card.personalPlacement->topicID : u'C' + card.id;
        if (!groups.contains(key))
            keys.append(key);
        groups[key].append(card);
    }
    QStringList primary;
    QStringList secondary;
    for (const QString& key : keys) {
        // The group's first card decides for the whole group; unplaced cards go with the secondary
        // topics.
        const Candidate& first = groups.at(key).front();
        (first.personalPlacement && first.personalPlacement->isPrimary ? primary : secondary).append(key);
    }
    Cards ordered;
    ordered.reserve(candidates.size());
    for (const QString& key : primary + secondary) {
        const Cards& group = groups.at(key);
        QSet<qsizetype> emitted;
        // Emits the target before the card itself: a->b, b, c->a comes out as b, a, c. A target in
        // another group is not found here and leaves the order unchanged.
        std::function<void(qsizetype)> place = [&](qsizetype index) {
            if (emitted.contains(index))
                return;
            // Marked before the recursion, so that cards linking in a circle end it instead of
            // recursing without limit.
            emitted.insert(index);
            const Candidate& card = group.at(index);
            if (card.personalPlacement && card.personalPlacement->relatedPointID) {
                for (qsizetype j = 0; j < group.size(); ++j) {
                    if (group.at(j).id == *card.personalPlacement->relatedPointID) {
                        place(j);
                        break;
                    }
                }
            }
            ordered.append(card);
        };
        for (qsizetype i = 0; i < group.size(); ++i)
            place(i);
    }
    return ordered;
}

} // namespace velmora::PostMeetingAnalysis
