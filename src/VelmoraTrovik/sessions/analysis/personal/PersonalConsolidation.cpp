/*
 * Builds the prompts and checks the answers for joining personal insights that say the same thing,
 * in two steps. Catalog batches list card titles, and the groups read from an answer name cards
 * that belong together; a group's cards are then batched with their source evidence, and the
 * merges read from the rewrite answer become new cards. The parsers reject an answer whole on the
 * first broken rule, so a caller gets a fully checked result or a short reason. Nothing is kept
 * between calls: a parser needs the same cards and units its prompt was built from.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalPromptLines.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Rejection = std::unexpected<PersonalFidelityValidationError>;
using structure_mode_prompts::joinedLines;

// How far consecutive catalog batches overlap, so that a group can reach
// across a batch border.
constexpr qsizetype kCatalogOverlap = 5;

Rejection rejected(const char* reason)
{
    return Rejection(PersonalFidelityValidationError { QString::fromLatin1(reason) });
}

// Keys are sorted so that equal values give equal text; a failed write yields an empty string.
QString compactJson(JsonValue value)
{
    const JsonWriter::Options options { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted, true };
    const auto bytes = JsonWriter::write(value, options);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Covers the cards from first to first + count - 1, which must exist. The title is written as a
// one-element JSON array, so quotes and line breaks inside it are escaped and its end stays
// recognisable, as in [c7] ["Budget"].
QString catalogInput(const Cards& cards, qsizetype first, qsizetype count, const QString& recordContext)
{
    QStringList lines;
    for (qsizetype i = first; i < first + count; ++i) {
        const Candidate& card = cards.at(i);
        lines.append(LineBreaks::oneLine(
            u'[' + card.id + QStringLiteral("] ") + compactJson(JsonArray { JsonValue(card.title) })));
    }
    const QString block = QStringLiteral("[PERSONAL_CONSOLIDATION_CATALOG]\n") + lines.join(u'\n')
        + QStringLiteral("\n[END_PERSONAL_CONSOLIDATION_CATALOG]");
    return recordContext.isEmpty() ? block : recordContext + u'\n' + block;
}

StructureMode consolidationMode(QString id, const char16_t* zhCN, const char16_t* zhTW, const char16_t* en,
    QString prompt, qint64 maxInputCharacters)
{
    StructureMode mode;
    mode.id = std::move(id);
    mode.displayName = { { QStringLiteral("zhCN"), QString::fromUtf16(zhCN) },
        { QStringLiteral("zhTW"), QString::fromUtf16(zhTW) },
        { QStringLiteral("en"), QString::fromUtf16(en) } };
    mode.systemPrompt = std::move(prompt);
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

// The trimmed identifiers of a string array, when none is blank or
// repeated; none for anything else.
std::optional<QStringList> cleanIDs(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        const QString id = TextTrimming::trimmedWhitespacesAndNewlines(element.toString());
        // An empty list, not nullopt, stands for a blank or repeated id. Callers notice it by
        // comparing the count with the raw array's: "a", "a" gives 0 against 2. A truly empty
        // array gives 0 against 0, so they also test for a minimum.
        if (id.isEmpty() || seen.contains(id))
            return QStringList();
        seen.insert(id);
        ids.append(id);
    }
    return ids;
}

// An empty array passes, so the callers check the number of elements themselves.
bool isStringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(
        array.begin(), array.end(), [](const QJsonValue& element) { return element.isString(); });
}

// Whether the text stays as it is once source citations and card ids that
// the source does not hold are taken out.
bool leaksNothing(const QString& text, const QString& source, const QStringList& cardIDs)
{
    if (LongSessionInsightService::removingSourceCitations(text, source) != text)
        return false;
    // An id counts as leaked when the source lacks it, since a short id may also occur there as
    // ordinary text. Empty ids are skipped because contains finds an empty string in every text.
    for (const QString& id : cardIDs) {
        if (!id.isEmpty() && text.contains(id) && !source.contains(id))
            return false;
    }
    return true;
}

} // namespace

Result<QList<PersonalConsolidationCatalogBatch>> personalConsolidationCatalogBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& recordContext, qint64 characterLimit)
{
    QList<PersonalConsolidationCatalogBatch> batches;
    const qsizetype total = candidates.size();
    if (total < 2)
        return batches;
    qsizetype start = 0;
    while (true) {
        qsizetype count = 0;
        QString input;
        qsizetype end = start;
        // Extends the batch one card at a time and keeps the last text that fitted; the record
        // context is part of each trial and counts toward the limit.
        for (qsizetype i = start; i < total; ++i) {
            const QString trial = catalogInput(candidates, start, count + 1, recordContext);
            if (Graphemes::count(trial) > characterLimit) {
                // Not even one card fits beside the record context, so the call fails as a whole,
                // discarding batches built earlier, rather than leave the card out.
                if (count == 0)
                    return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));
                break;
            }
            ++count;
            input = trial;
            end = i + 1;
        }
        // A lone card offers no pair to group and is not emitted, though the start still moves on.
        if (count >= 2) {
            PersonalConsolidationCatalogBatch batch;
            batch.input = input;
            for (qsizetype i = start; i < end; ++i)
                batch.candidateIDs.append(candidates.at(i).id);
            batches.append(std::move(batch));
        }
        if (end >= total)
            return batches;
        // With ten cards fitting at a time and twelve in total, the batches cover indexes 0 to 9
        // and 5 to 11. Stepping back five from a short batch could stall or go backwards, so the
        // start advances by at least one: after cards 0 to 2 it is 1, not -2.
        start = std::max(start + 1, end - kCatalogOverlap);
    }
}

StructureMode makePersonalConsolidationGroupingMode(qint64 maxInputCharacters)
{
    return consolidationMode(QStringLiteral("post_personal_consolidation_groups_json_v1"),
        u"个人观点同义归并编目", u"個人觀點同義歸併編目", u"Personal insight synonym grouping",
        joinedLines(prompt_lines::kConsolidationGroupingLines), maxInputCharacters);
}

StructureMode makePersonalConsolidationRewriteMode(
    qint64 maxInputCharacters, const std::optional<PersonalSourceFrame>& personalFrame)
{
    // The preservation lines end in a line feed, the narrative rules start
    // with one: the same blocks as the cloud extraction's.
    const QString prompt = QString::fromUtf16(prompt_lines::kConsolidationRewriteLead[0]) + u'\n'
        + joinedLines(prompt_lines::kPersonalContentPreservation) + u'\n'
        + sourceFrameParagraph(personalFrame) + u'\n' + joinedLines(prompt_lines::kNarrativeFidelity) + u'\n'
        + joinedLines(prompt_lines::kConsolidationRewriteRules);
    return consolidationMode(QStringLiteral("post_personal_consolidation_rewrite_json_v1"),
        u"个人同义观点合并", u"個人同義觀點合併", u"Personal synonymous insight consolidation", prompt,
        maxInputCharacters);
}

std::expected<QList<QStringList>, PersonalFidelityValidationError> parsePersonalConsolidationGroups(
    const QString& answer, const QSet<QString>& allowedCandidateIDs)
{
    std::expected<QJsonObject, PersonalFidelityValidationError> object = personalJSONObject(answer);
    if (!object)
        return std::unexpected(object.error());
    const QJsonValue groupsValue = object->value(QStringLiteral("groups"));
    if (!groupsValue.isArray())
        return rejected("invalid-consolidation-groups-envelope");
    // An empty groups list is a valid answer and gives an empty result, unlike a missing one,
    // which was rejected above.
    const QJsonArray groups = groupsValue.toArray();
    if (!std::all_of(groups.begin(), groups.end(), [](const QJsonValue& group) { return group.isObject(); }))
        return rejected("invalid-consolidation-groups-envelope");
    QList<QStringList> result;
    QSet<QString> grouped;
    for (const QJsonValue& value : groups) {
        const QJsonObject group = value.toObject();
        const QJsonValue idsValue = group.value(QStringLiteral("candidateIDs"));
        if (group.isEmpty() || !isStringArray(idsValue))
            return rejected("invalid-consolidation-group-ids");
        const std::optional<QStringList> ids = cleanIDs(idsValue);
        const qsizetype raw = idsValue.toArray().size();
        // The size comparison catches lists that cleanIDs emptied for a blank or repeated id. A
        // group has two to six members.
        if (!ids || ids->size() != raw || raw < 2 || raw > 6)
            return rejected("invalid-consolidation-group-members");
        // An id must be among the allowed ones and belong to one group at most. That uniqueness
        // holds within this answer; overlapping catalog batches are parsed in separate calls and
        // can name the same card again.
        for (const QString& id : *ids) {
            if (!allowedCandidateIDs.contains(id) || grouped.contains(id))
                return rejected("invalid-consolidation-group-members");
        }
        for (const QString& id : *ids)
            grouped.insert(id);
        result.append(*ids);
    }
    return result;
}

// Sorting first makes the id depend on the members, not on their order: "b", "a" and "a", "b" both
// hash a|b.
QString mergedPersonalCandidateID(const QStringList& memberIDs)
{
    QStringList sorted = memberIDs;
    std::sort(sorted.begin(), sorted.end());
    return QStringLiteral("M-") + LongSessionStableSHA256::hexDigest(sorted.join(u'|')).left(16);
}

std::expected<QList<PersonalConsolidationMerge>, PersonalFidelityValidationError>
applyPersonalConsolidationGroup(const QString& answer, const QList<LongSessionMeetingCandidate>& cards,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    std::expected<QJsonObject, PersonalFidelityValidationError> object = personalJSONObject(answer);
    if (!object)
        return std::unexpected(object.error());
    const QJsonValue mergesValue = object->value(QStringLiteral("merges"));
    const QJsonArray merges = mergesValue.toArray();
    // toArray gives an empty list for a missing or wrongly typed value, so isArray is what tells
    // that apart from a real empty list, which is accepted and yields no merges.
    if (!mergesValue.isArray() || !std::all_of(merges.begin(), merges.end(), [](const QJsonValue& merge) {
            return merge.isObject();
        }))
        return rejected("invalid-consolidation-merges-envelope");
    QHash<QString, Candidate> byID;
    QStringList cardIDs;
    for (const Candidate& card : cards) {
        // The hash would silently keep the last of two cards with one id, and a merge naming that
        // id would be ambiguous.
        if (byID.contains(card.id))
            return rejected("duplicate-consolidation-batch-ids");
        byID.insert(card.id, card);
        cardIDs.append(card.id);
    }

    QList<PersonalConsolidationMerge> result;
    QSet<QString> merged;
    for (const QJsonValue& value : merges) {
        const QJsonObject merge = value.toObject();
        const QJsonValue membersValue = merge.value(QStringLiteral("memberIDs"));
        if (merge.isEmpty() || !isStringArray(membersValue))
            return rejected("missing-consolidation-member-ids");
        const std::optional<QStringList> members = cleanIDs(membersValue);
        if (!members || members->size() != membersValue.toArray().size() || members->size() < 2)
            return rejected("invalid-consolidation-member-coverage");
        // A card may go into one merge at most. Cards named in none are absent from the result, so
        // keeping them is up to the caller.
        for (const QString& id : *members) {
            if (!byID.contains(id) || merged.contains(id))
                return rejected("invalid-consolidation-member-coverage");
        }

        Cards memberCards;
        for (const QString& id : *members)
            memberCards.append(byID.value(id));
        // Members are put in source order whatever order the answer used; the evidence list,
        // memberIDs and the merged start position below depend on it.
        std::stable_sort(memberCards.begin(), memberCards.end(), [](const Candidate& a, const Candidate& b) {
            return a.firstSourceStartChar < b.firstSourceStartChar;
        });
        QStringList evidence;
        for (const Candidate& card : memberCards)
            evidence.append(card.sourceIDs);
        evidence = orderedUnique(evidence);
        const QSet<QString> evidenceSet(evidence.begin(), evidence.end());

        const std::optional<QString> title = nonEmptyString(merge.value(QStringLiteral("title")), 500);
        // The title is checked against the evidence of all members, while a detail further down is
        // checked against just the units it cites.
        if (!title || !leaksNothing(*title, sourceText(evidence, unitsByID), cardIDs))
            return rejected("invalid-consolidation-merged-title-or-details");
        const QJsonValue detailsValue = merge.value(QStringLiteral("details"));
        const QJsonArray detailArray = detailsValue.toArray();
        if (!detailsValue.isArray() || detailArray.isEmpty()
            || !std::all_of(
                detailArray.begin(), detailArray.end(), [](const QJsonValue& d) { return d.isObject(); }))
            return rejected("invalid-consolidation-merged-title-or-details");

        QList<LongSessionMeetingCandidateDetail> details;
        QStringList sourceIDs;
        for (const QJsonValue& detailValue : detailArray) {
            const QJsonObject detail = detailValue.toObject();
            const std::optional<QString> text = nonEmptyString(detail.value(QStringLiteral("text")), 4000);
            const QJsonValue idsValue = detail.value(QStringLiteral("sourceIDs"));
            if (!text || !isStringArray(idsValue) || idsValue.toArray().isEmpty())
                return rejected("invalid-consolidation-detail");
            const std::optional<QStringList> ids = cleanIDs(idsValue);
            // A blank or repeated id ends up here too, with the same reason as a foreign one.
            if (!ids || ids->size() != idsValue.toArray().size())
                return rejected("unprovided-consolidation-detail-source");
            // Knowing the unit is not enough, it must belong to a member: with members holding u1,
            // u2 and u3, a detail citing u4 is rejected even if unitsByID has u4.
            for (const QString& id : *ids) {
                if (!evidenceSet.contains(id) || !unitsByID.contains(id))
                    return rejected("unprovided-consolidation-detail-source");
            }
            if (!leaksNothing(*text, sourceText(*ids, unitsByID), cardIDs))
                return rejected("leaked-identifier-in-consolidation-detail");
            details.append({ *text, *ids });
            sourceIDs.append(*ids);
        }
        // Cited sources come first, then the members' remaining ones, so none is lost: citing u3
        // out of u1, u2, u3 gives u3, u1, u2.
        sourceIDs.append(evidence);

        PersonalConsolidationMerge entry;
        for (const Candidate& card : memberCards)
            entry.memberIDs.append(card.id);
        entry.merged.id = mergedPersonalCandidateID(*members);
        // The merged card is a discussion whatever kinds its members had.
        entry.merged.type = LongSessionInsightKind::discussion;
        entry.merged.title = *title;
        entry.merged.details = details;
        entry.merged.sourceIDs = orderedUnique(sourceIDs);
        // The front card is the earliest one thanks to the sort above.
        entry.merged.firstSourceStartChar
            = memberCards.isEmpty() ? 0 : memberCards.front().firstSourceStartChar;
        for (const QString& id : *members)
            merged.insert(id);
        result.append(std::move(entry));
    }
    return result;
}

std::expected<PersonalConsolidationGroupInput, PersonalFidelityValidationError>
personalConsolidationGroupInput(const QList<LongSessionMeetingCandidate>& cards,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext)
{
    PersonalConsolidationGroupInput result;
    for (const Candidate& card : cards)
        result.allowedSourceIDs.unite(QSet<QString>(card.sourceIDs.begin(), card.sourceIDs.end()));
    QList<LongSessionSourceUnit> units;
    for (const QString& id : result.allowedSourceIDs) {
        const auto unit = unitsByID.constFind(id);
        if (unit != unitsByID.constEnd())
            units.append(*unit);
    }
    // The ids form a set, so equal counts show that each id found its unit. Cards without sources
    // are refused as well, since there would be no evidence to show.
    if (units.isEmpty() || units.size() != result.allowedSourceIDs.size())
        return rejected("missing-consolidation-source-units");
    // The set is walked in no fixed order; sorting by position, with the id as tie-break, keeps
    // the unit block the same from run to run.
    std::sort(units.begin(), units.end(), [](const LongSessionSourceUnit& a, const LongSessionSourceUnit& b) {
        return a.startChar != b.startChar ? a.startChar < b.startChar : a.id < b.id;
    });
    QStringList lines;
    for (const Candidate& card : cards)
        lines.append(candidateReviewLine(card));
    QStringList parts;
    if (!recordContext.isEmpty())
        parts.append(recordContext);
    parts.append(QStringLiteral("[PERSONAL_CONSOLIDATION_GROUP]\n") + lines.join(u'\n')
        + QStringLiteral("\n[END_PERSONAL_CONSOLIDATION_GROUP]"));
    parts.append(QStringLiteral("[PERSONAL_CONSOLIDATION_SOURCE_UNITS]\n") + personalUnitLines(units)
        + QStringLiteral("\n[END_PERSONAL_CONSOLIDATION_SOURCE_UNITS]"));
    result.input = parts.join(QStringLiteral("\n\n"));
    return result;
}

std::expected<QList<QList<LongSessionMeetingCandidate>>, PersonalFidelityValidationError>
personalConsolidationGroupBatches(const QList<LongSessionMeetingCandidate>& members,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    qint64 characterLimit)
{
    QList<Cards> batches;
    if (members.size() < 2)
        return batches;
    // Within the limit, or the input's own failure.
    const auto fits = [&](const Cards& cards) -> std::expected<bool, PersonalFidelityValidationError> {
        // Measures the complete input, record context and source units included, not just the
        // cards' own lines.
        auto input = personalConsolidationGroupInput(cards, unitsByID, recordContext);
        if (!input)
            return std::unexpected(input.error());
        return Graphemes::count(input->input) <= characterLimit;
    };
    Cards current;
    for (const Candidate& member : members) {
        Cards trial = current;
        trial.append(member);
        // The first card of a batch is taken unmeasured; if it stays alone, the final pass drops
        // it.
        if (!current.isEmpty()) {
            auto fitted = fits(trial);
            if (!fitted)
                return std::unexpected(fitted.error());
            if (!*fitted) {
                batches.append(current);
                current = { member };
                continue;
            }
        }
        current = std::move(trial);
    }
    batches.append(current);

    // A trailing single card has no partner to merge with, so it borrows the last card of the
    // batch before, provided that one keeps at least two: 3 + 1 becomes 2 + 2, while 2 + 1 stays.
    if (batches.size() >= 2 && batches.last().size() == 1 && batches.at(batches.size() - 2).size() > 2) {
        Cards last = batches.last();
        last.prepend(batches.at(batches.size() - 2).last());
        auto fitted = fits(last);
        if (!fitted)
            return std::unexpected(fitted.error());
        // The card moves only if the new pair fits; otherwise both batches stay as they were.
        if (*fitted) {
            batches[batches.size() - 2].removeLast();
            batches.last() = last;
        }
    }
    QList<Cards> kept;
    for (const Cards& batch : batches) {
        // Batches of one are left out, so a member may be in no returned batch: 2 + 1 returns just
        // the pair.
        if (batch.size() < 2)
            continue;
        auto fitted = fits(batch);
        if (!fitted)
            return std::unexpected(fitted.error());
        if (*fitted)
            kept.append(batch);
    }
    return kept;
}

} // namespace velmora::PostMeetingAnalysis
