/*
 * Runs two rounds of model calls, one call at a time, and turns their answers into a shorter card
 * list. The first round yields sets of card ids, which are made disjoint, put in source order and
 * cut into batches; the second yields merged cards for those batches. Merges are collected in two
 * tables, the replacement for an earliest member and the ids to leave out, and applied in one
 * final walk over the original list. An error at any step ends the whole consolidation, so a
 * partly merged list is not returned.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"

#include "VelmoraBase/text/Graphemes.h"

#include <algorithm>
#include <map>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Stages = LongSessionPostMeetingAnalysisStages;

Error fidelityError(PersonalFidelityValidationError error)
{
    return Error(std::move(error));
}

Stages::CallRequest consolidationCall(QString input, StructureMode mode, const QString& promptVersion,
    QString unitID, const PostMeetingCapabilityProfile& profile)
{
    Stages::CallRequest call;
    call.input = std::move(input);
    call.mode = std::move(mode);
    call.promptVersion = promptVersion;
    // Both rounds run under the merge stage with its output-token allowance; the prompt version
    // and unit id tell their calls apart.
    call.stage = LongSessionAnalysisAttemptStage::merge;
    call.unitID = std::move(unitID);
    call.maxOutputTokens = profile.mergeOutputTokens;
    return call;
}

// The groups of all batches made disjoint: a group touching exactly one
// earlier group extends it while the result stays within six cards;
// otherwise its cards that no group holds yet form a group of their own
// when two or more remain.
QList<QStringList> joinedGroups(const QList<QStringList>& raw)
{
    QList<QStringList> joined;
    // Maps each placed id to its group's index in `joined`. The indexes stay valid because groups
    // are only appended or replaced in place, never removed.
    std::map<QString, qsizetype> memberOf;
    for (const QStringList& group : raw) {
        QList<qsizetype> touched;
        for (const QString& id : group) {
            const auto found = memberOf.find(id);
            if (found != memberOf.end() && !touched.contains(found->second))
                touched.append(found->second);
        }
        // With {A,B} placed, {B,C} touches one group and makes it {A,B,C}. A following {C,D,E,F,G}
        // would make seven, so D to G become a group of their own. A group touching two earlier
        // ones never joins them together.
        if (touched.size() == 1) {
            QStringList united = joined.at(touched.front());
            for (const QString& id : group) {
                if (!united.contains(id))
                    united.append(id);
            }
            if (united.size() <= 6) {
                joined[touched.front()] = united;
                for (const QString& id : united)
                    memberOf[id] = touched.front();
                continue;
            }
        }
        QStringList fresh;
        for (const QString& id : group) {
            if (!memberOf.contains(id))
                fresh.append(id);
        }
        // A single leftover is dropped, since one card has nothing to merge with. It is not
        // entered in `memberOf`, so a later group may still take it.
        if (fresh.size() >= 2) {
            joined.append(fresh);
            for (const QString& id : fresh)
                memberOf[id] = joined.size() - 1;
        }
    }
    return joined;
}

} // namespace

QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> consolidatePersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& rawText,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    if (candidates.size() < 2)
        co_return candidates;
    // Source rank by id, used by every sort below. `at` throws for an unknown id, so the sorts
    // rely on the answers naming only ids from the input.
    std::map<QString, qsizetype> position;
    QHash<QString, Candidate> byID;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!position.emplace(candidates.at(i).id, i).second)
            co_return std::unexpected(fidelityError({ QStringLiteral("duplicate-consolidation-input-ids") }));
        byID.insert(candidates.at(i).id, candidates.at(i));
    }
    const qint64 limit = profile.mergeInputCharacterLimit;
    Result<QList<PersonalConsolidationCatalogBatch>> catalog
        = personalConsolidationCatalogBatches(candidates, recordContext, limit);
    if (!catalog)
        co_return std::unexpected(catalog.error());

    QList<QStringList> raw;
    for (qsizetype n = 1; n <= catalog->size(); ++n) {
        const PersonalConsolidationCatalogBatch& batch = catalog->at(n - 1);
        // Checked before a call rather than after it, so an answer already received is still
        // parsed and stored.
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        const QString unitID = QStringLiteral("personal-consolidation-catalog-") + QString::number(n);
        const QString identity = personalCallIdentity(run, kConsolidationGroupsPromptVersion, batch.input);
        // The mode's input limit follows this batch and not the profile: an input of 5000
        // graphemes gets a limit of 5128.
        Stages::CallRequest call = consolidationCall(batch.input,
            makePersonalConsolidationGroupingMode(Graphemes::count(batch.input) + 128),
            kConsolidationGroupsPromptVersion, unitID, profile);
        const QString name = unitID + QStringLiteral(".json");
        Result<PersonalEvidenceAnswer> answer
            = co_await cachedOrCalledPersonalEvidence(stages, identity, name, std::move(call), run, context);
        if (!answer)
            co_return std::unexpected(answer.error());
        const QSet<QString> allowed(batch.candidateIDs.begin(), batch.candidateIDs.end());
        // Cached answers are parsed again like fresh ones. Storing comes after parsing, so a fresh
        // answer refused here is not stored by the step below.
        auto groups = parsePersonalConsolidationGroups(answer->text, allowed);
        if (!groups)
            co_return std::unexpected(fidelityError(groups.error()));
        if (answer->fresh) {
            if (Result<void> stored
                = storePersonalEvidenceAnswer(identity, name, answer->text, run, context.repository);
                !stored)
                co_return std::unexpected(stored.error());
        }
        raw.append(*groups);
    }

    QList<Cards> groups;
    for (QStringList ids : joinedGroups(raw)) {
        // Joining appends ids in the order the answers named them, so source order has to be
        // restored before the cards are looked up.
        std::sort(ids.begin(), ids.end(),
            [&](const QString& a, const QString& b) { return position.at(a) < position.at(b); });
        Cards cards;
        for (const QString& id : ids)
            cards.append(byID.value(id));
        if (cards.size() >= 2)
            groups.append(cards);
    }
    // The groups are disjoint and hold at least two cards, so `front()` exists and no two groups
    // compare equal. This order also decides the number each rewrite call carries in its unit id.
    std::stable_sort(groups.begin(), groups.end(), [&](const Cards& a, const Cards& b) {
        return position.at(a.front().id) < position.at(b.front().id);
    });
    QList<Cards> batches;
    for (const Cards& group : groups) {
        // All groups are cut before the first rewrite call, so a group that cannot be cut fails
        // without spending one. A group split into several batches may end as several merged
        // cards.
        auto cut = personalConsolidationGroupBatches(group, unitsByID, recordContext, limit);
        if (!cut)
            co_return std::unexpected(fidelityError(cut.error()));
        batches.append(*cut);
    }
    if (batches.isEmpty())
        co_return candidates;

    std::map<QString, Candidate> replacements;
    QSet<QString> consumed;
    for (qsizetype n = 1; n <= batches.size(); ++n) {
        const Cards& batch = batches.at(n - 1);
        if (context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        auto input = personalConsolidationGroupInput(batch, unitsByID, recordContext);
        if (!input)
            co_return std::unexpected(fidelityError(input.error()));
        const QString unitID = QStringLiteral("personal-consolidation-group-") + QString::number(n);
        const QString identity = personalCallIdentity(run, kConsolidationRewritePromptVersion, input->input);
        Stages::CallRequest call = consolidationCall(input->input,
            makePersonalConsolidationRewriteMode(
                Graphemes::count(input->input) + 128, run.personalSourceFrame),
            kConsolidationRewritePromptVersion, unitID, profile);
        const QString name = unitID + QStringLiteral(".json");
        Result<PersonalEvidenceAnswer> answer
            = co_await cachedOrCalledPersonalEvidence(stages, identity, name, std::move(call), run, context);
        if (!answer)
            co_return std::unexpected(answer.error());
        auto merges = applyPersonalConsolidationGroup(answer->text, batch, unitsByID);
        if (!merges)
            co_return std::unexpected(fidelityError(merges.error()));
        if (answer->fresh) {
            if (Result<void> stored
                = storePersonalEvidenceAnswer(identity, name, answer->text, run, context.repository);
                !stored)
                co_return std::unexpected(stored.error());
        }
        // The merged card is filed under its earliest member's original id, and the other members
        // are marked for removal. For cards c1 to c5 and a merge of c4 and c2, c2 is replaced and
        // c4 consumed, giving c1, merged, c3, c5.
        for (const PersonalConsolidationMerge& merge : *merges) {
            QStringList members = merge.memberIDs;
            std::sort(members.begin(), members.end(),
                [&](const QString& a, const QString& b) { return position.at(a) < position.at(b); });
            replacements.insert_or_assign(members.front(), merge.merged);
            for (qsizetype i = 1; i < members.size(); ++i)
                consumed.insert(members.at(i));
        }
    }
    // Rewrite answers that merge nothing leave the input as it was, without the materialisation
    // check below.
    if (replacements.empty())
        co_return candidates;

    Cards result;
    for (const Candidate& card : candidates) {
        if (consumed.contains(card.id))
            continue;
        const auto replacement = replacements.find(card.id);
        result.append(replacement == replacements.end() ? card : replacement->second);
    }
    // Two losses are looked for: a card that yields no insight item, and an item that the evidence
    // check against the raw text drops. Either one refuses the whole list instead of returning it
    // shorter.
    const QList<LongSessionInsightItem> items = stages.materializeInsightItems(result, unitsByID);
    if (items.size() < result.size()
        || stages.evidenceBackedInsightGroup(items, rawText).size() < items.size())
        co_return std::unexpected(fidelityError({ QStringLiteral("consolidated-source-materialization") }));
    co_return result;
}

} // namespace velmora::PostMeetingAnalysis
