/*
 * Packs candidates into batches under a character limit, renders a batch as prompt text and
 * applies an answer's operations to it. Apart from the estimate path, batching measures trial
 * batches through mergeInput, so a change to that layout also shifts where batches split.
 * applyMergeOperations needs the batch the answer was written for, because operations name cards
 * by id and ids outside the batch are refused. No state outlives a call; within one answer, a set
 * of consumed ids gives earlier operations precedence over later ones.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalCandidateMerges.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Detail = LongSessionMeetingCandidateDetail;

constexpr qsizetype kRelatedBatchSize = 4;
constexpr qsizetype kDetailsRead = 1000;

void sortByPosition(Cards& cards)
{
    std::stable_sort(cards.begin(), cards.end(), [](const Candidate& a, const Candidate& b) {
        return a.firstSourceStartChar < b.firstSourceStartChar;
    });
}

QString joinedDetails(const Candidate& candidate, const QString& separator)
{
    QStringList texts;
    for (const Detail& detail : candidate.details)
        texts.append(detail.text);
    return texts.join(separator);
}

// "candidateIDs", or "candidate_ids" when there is no "candidateIDs".
QStringList candidateIDsOf(const QJsonObject& object)
{
    if (object.contains(QStringLiteral("candidateIDs")))
        return orderedUnique(stringArray(object.value(QStringLiteral("candidateIDs"))));
    return orderedUnique(stringArray(object.value(QStringLiteral("candidate_ids"))));
}

// The ids are hashed in the order given, so a|b and b|a yield different results; the separator
// keeps the lists "ab", "c" and "a", "bc" from hashing alike.
QString mergedID(const QStringList& ids)
{
    return QStringLiteral("M-") + LongSessionStableSHA256::hexDigest(ids.join(u'|')).left(16);
}

} // namespace

QList<QList<LongSessionMeetingCandidate>> mergeBatches(const QList<LongSessionMeetingCandidate>& candidates,
    qint64 characterLimit, bool globalRound, bool compactLocal, const MergeUnits& sourceUnits)
{
    // This path ignores globalRound: related batches are rendered and measured as local ones.
    if (compactLocal && sourceUnits)
        return relatedLocalMeetingBatches(candidates, characterLimit, *sourceUnits);
    Cards sorted = candidates;
    if (globalRound) {
        // Folded under the root rules and compared by code point, so the
        // batches never depend on the machine's locale.
        const FoldOptions fold = FoldOption::caseFold | FoldOption::diacritics;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Candidate& a, const Candidate& b) {
            return CodePointOrder::compare(
                       TextFolding::folded(a.title, fold), TextFolding::folded(b.title, fold))
                == std::strong_ordering::less;
        });
    } else {
        sortByPosition(sorted);
    }
    QList<Cards> batches;
    Cards current;
    qint64 accumulated = 0;
    // With compactLocal set but no units, batches are still rendered and measured; the estimate
    // needs both to be off.
    const bool estimate = !compactLocal && !sourceUnits;
    for (const Candidate& candidate : sorted) {
        if (estimate) {
            // Graphemes of the title and details plus a flat 80: a title of 20 with details of 100
            // and 200 counts 400, so at a limit of 1000 two such cards share a batch and a third,
            // reaching 1200, opens the next.
            qint64 size = Graphemes::count(candidate.title) + 80;
            for (const Detail& detail : candidate.details)
                size += Graphemes::count(detail.text);
            // The emptiness test keeps an oversized first card from emitting an empty batch; the
            // card is then appended regardless of its size.
            if (!current.isEmpty() && accumulated + size > characterLimit) {
                batches.append(current);
                current.clear();
                accumulated = 0;
            }
            current.append(candidate);
            accumulated += size;
            continue;
        }
        // The whole trial is rendered again for each added card, since evidence shared between
        // cards appears once and sizes don't simply add up. A card that overflows opens the next
        // batch without being measured alone.
        if (!current.isEmpty()) {
            Cards trial = current;
            trial.append(candidate);
            if (Graphemes::count(mergeInput(trial, globalRound, compactLocal, sourceUnits))
                > characterLimit) {
                batches.append(current);
                current.clear();
            }
        }
        current.append(candidate);
    }
    if (!current.isEmpty())
        batches.append(current);
    return batches;
}

QList<QList<LongSessionMeetingCandidate>> relatedLocalMeetingBatches(
    const QList<LongSessionMeetingCandidate>& candidates, qint64 characterLimit,
    const LongSessionSourceSegmenter::UnitsByID& sourceUnits)
{
    Cards remainder = candidates;
    sortByPosition(remainder);
    // Tokens are computed once per card and looked up by id in the rounds below, so ids must be
    // unique among the candidates.
    QHash<QString, QSet<QString>> tokens;
    for (const Candidate& candidate : remainder)
        tokens.insert(candidate.id,
            comparisonTokens(candidate.title + u' ' + joinedDetails(candidate, QStringLiteral(" "))));
    const MergeUnits units = sourceUnits;
    QList<Cards> batches;
    while (!remainder.isEmpty()) {
        const Candidate seed = remainder.takeFirst();
        // Both lookups find ids inserted above, so operator[] adds no entry; an insertion could
        // rehash the table and leave this reference dangling.
        const QSet<QString>& seedTokens = tokens[seed.id];
        struct Scored {
            double score;
            Candidate candidate;
        };
        QList<Scored> order;
        for (const Candidate& candidate : remainder) {
            const QSet<QString>& own = tokens[candidate.id];
            const qsizetype shared = QSet<QString>(own).intersect(seedTokens).size();
            const qsizetype united = QSet<QString>(own).unite(seedTokens).size();
            // Shared tokens over the union: cards with 6 and 5 tokens that share 3 score 3 / 8 =
            // 0.375. A single shared token counts as no relation and scores 0.
            order.append({ shared >= 2 && united > 0 ? double(shared) / double(united) : 0.0, candidate });
        }
        std::stable_sort(order.begin(), order.end(), [](const Scored& a, const Scored& b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.candidate.firstSourceStartChar < b.candidate.firstSourceStartChar;
        });
        Cards batch { seed };
        // Cards scoring 0 are tried as well, so unrelated ones can fill a batch up. One that
        // doesn't fit is passed over instead of ending the search, as a shorter card further on
        // may still fit.
        for (const Scored& scored : order) {
            if (batch.size() >= kRelatedBatchSize)
                break;
            Cards trial = batch;
            trial.append(scored.candidate);
            if (Graphemes::count(mergeInput(trial, false, true, units)) <= characterLimit)
                batch = std::move(trial);
        }
        for (const Candidate& member : batch) {
            remainder.removeIf([&](const Candidate& candidate) { return candidate.id == member.id; });
        }
        sortByPosition(batch);
        batches.append(batch);
    }
    return batches;
}

QString mergeInput(const QList<LongSessionMeetingCandidate>& batch, bool global, bool compactLocal,
    const MergeUnits& sourceUnits)
{
    QStringList lines { global ? QStringLiteral("[GLOBAL_COMPACT_CANDIDATES]")
                               : QStringLiteral("[LOCAL_CANDIDATES]") };
    for (const Candidate& candidate : batch) {
        QString line = u'[' + candidate.id + QStringLiteral("] type=") + toString(candidate.type)
            + QStringLiteral(" | title=") + candidate.title;
        const QString details = joinedDetails(candidate, QStringLiteral(" / "));
        // Compact local text omits the details field when it would be blank; otherwise the field
        // is printed even if empty.
        if (!compactLocal || !details.isEmpty())
            line += QStringLiteral(" | details=") + details;
        lines.append(LineBreaks::oneLine(line));
    }
    if (sourceUnits) {
        lines.append(QStringLiteral("[CANDIDATE_SOURCE_IDS]"));
        QStringList cited;
        for (const Candidate& candidate : batch) {
            lines.append(LineBreaks::oneLine(
                u'[' + candidate.id + QStringLiteral("] sourceIDs=") + candidate.sourceIDs.join(u',')));
            cited.append(candidate.sourceIDs);
        }
        lines.append(QStringLiteral("[SOURCE_EVIDENCE]"));
        QList<LongSessionSourceUnit> units;
        // A unit cited by several cards is printed once. An id without a unit is still listed
        // among the source ids but gets no evidence line.
        for (const QString& id : orderedUnique(cited)) {
            const auto unit = sourceUnits->constFind(id);
            if (unit != sourceUnits->constEnd())
                units.append(*unit);
        }
        std::stable_sort(
            units.begin(), units.end(), [](const LongSessionSourceUnit& a, const LongSessionSourceUnit& b) {
                return a.startChar < b.startChar;
            });
        for (const LongSessionSourceUnit& unit : units)
            lines.append(LineBreaks::oneLine(u'[' + unit.id + QStringLiteral("] ") + unit.text));
    }
    return lines.join(u'\n');
}

QList<LongSessionMeetingCandidate> applyMergeOperations(const QString& answer,
    const QList<LongSessionMeetingCandidate>& batch, MergePolicy policy, const MergeUnits& sourceUnits)
{
    QHash<QString, Candidate> byID;
    for (const Candidate& candidate : batch)
        byID.insert(candidate.id, candidate);
    QSet<QString> consumed;
    Cards merged;
    for (const QJsonObject& operation : jsonObjects(answer)) {
        const QStringList ids = candidateIDsOf(operation);
        // A single id is enough under the two citing policies, which lets an operation rewrite one
        // card; the result still gets a new merged id.
        if (ids.size() < (policy == MergePolicy::idMerge ? 2 : 1))
            continue;
        // The operation is taken whole or not at all: after A and B merge, one naming B and C is
        // skipped and C stays available.
        if (!std::all_of(ids.begin(), ids.end(),
                [&](const QString& id) { return byID.contains(id) && !consumed.contains(id); }))
            continue;
        if (policy == MergePolicy::candidateCited
            && operation.value(QStringLiteral("op")) == QStringLiteral("drop")) {
            // A drop without a usable reason leaves its cards untouched. Under the other policies
            // "op" isn't read, so the operation is judged as a merge.
            if (nonEmptyString(operation.value(QStringLiteral("reason")), 500)) {
                for (const QString& id : ids)
                    consumed.insert(id);
            }
            continue;
        }
        const std::optional<QString> title = nonEmptyString(operation.value(QStringLiteral("title")), 500);
        if (!title)
            continue;
        QStringList sourceIDs;
        for (const QString& id : ids)
            sourceIDs.append(byID.value(id).sourceIDs);
        sourceIDs = orderedUnique(sourceIDs);
        const QSet<QString> mergedSources(sourceIDs.begin(), sourceIDs.end());

        QList<Detail> details;
        bool rejected = false;
        const QJsonValue detailsValue = operation.value(QStringLiteral("details"));
        QJsonArray detailArray = detailsValue.toArray();
        // One element that isn't an object voids the whole list; idMerge then falls back on the
        // cards' own details, while the other policies skip the operation.
        if (!std::all_of(
                detailArray.begin(), detailArray.end(), [](const QJsonValue& d) { return d.isObject(); }))
            detailArray = {};
        for (qsizetype i = 0; i < std::min<qsizetype>(detailArray.size(), kDetailsRead) && !rejected; ++i) {
            const QJsonObject detail = detailArray.at(i).toObject();
            const std::optional<QString> text = nonEmptyString(detail.value(QStringLiteral("text")), 4000);
            // Here one bad detail rejects the operation, whereas the other policies drop the
            // detail and carry on. Without source units no detail can pass.
            if (policy == MergePolicy::sourceCited) {
                const QStringList cited
                    = orderedUnique(stringArray(detail.value(QStringLiteral("sourceIDs"))));
                const bool valid = text && !cited.isEmpty() && sourceUnits
                    && std::all_of(cited.begin(), cited.end(), [&](const QString& id) {
                           return mergedSources.contains(id) && sourceUnits->contains(id);
                       });
                if (!valid) {
                    rejected = true;
                    continue;
                }
                details.append({ *text, cited });
                continue;
            }
            if (!text)
                continue;
            QStringList detailSources;
            // The detail names candidates and inherits their sources: resting on A (u1, u2) and B
            // (u2, u3) gives u1, u2, u3. Ids outside this operation are ignored, and a detail left
            // without sources is dropped.
            for (const QString& id : candidateIDsOf(detail)) {
                if (ids.contains(id))
                    detailSources.append(byID.value(id).sourceIDs);
            }
            detailSources = orderedUnique(detailSources);
            if (!detailSources.isEmpty())
                details.append({ *text, detailSources });
        }
        if (rejected)
            continue;
        if (details.isEmpty()) {
            if (policy != MergePolicy::idMerge)
                continue;
            for (const QString& id : ids)
                details.append(byID.value(id).details);
        }
        const QJsonValue type = operation.value(QStringLiteral("type"));
        // The kind must match exactly here, so "Decision" is refused; under the other policies the
        // text is trimmed and lower-cased below, and an unknown kind becomes a discussion.
        if (policy == MergePolicy::sourceCited) {
            static const QStringList kinds { QStringLiteral("decision"), QStringLiteral("action"),
                QStringLiteral("pending"), QStringLiteral("discussion") };
            if (!type.isString() || !kinds.contains(type.toString()) || !sourceUnits)
                continue;
            QStringList texts { *title };
            QStringList cited;
            for (const Detail& detail : details) {
                texts.append(detail.text);
                cited.append(detail.sourceIDs);
            }
            const QString generated = texts.join(u'\n');
            if (!literalNumericCheckAllows(generated, sourceText(orderedUnique(cited), *sourceUnits)))
                continue;
            // Looks for the ids of the whole batch, not just of the merged cards, since mergeInput
            // prints them all.
            if (std::any_of(batch.begin(), batch.end(),
                    [&](const Candidate& candidate) { return generated.contains(candidate.id); }))
                continue;
            // Narrows the sources to those the details cite; under the other policies the merged
            // card keeps the union of its members' sources.
            sourceIDs = orderedUnique(cited);
        }

        Candidate result;
        result.id = mergedID(ids);
        result.type = type.isString() ? longSessionInsightKindFromString(
                          TextTrimming::trimmedWhitespacesAndNewlines(type.toString()).toLower())
                                            .value_or(LongSessionInsightKind::discussion)
                                      : LongSessionInsightKind::discussion;
        result.title = *title;
        result.details = details;
        result.sourceIDs = sourceIDs;
        for (const QString& id : ids)
            result.firstSourceStartChar
                = std::min(result.firstSourceStartChar, byID.value(id).firstSourceStartChar);
        merged.append(std::move(result));
        // Reached after the checks have passed, so the cards of a rejected operation can still be
        // used by a later one.
        for (const QString& id : ids)
            consumed.insert(id);
    }
    for (const Candidate& candidate : batch) {
        if (!consumed.contains(candidate.id))
            merged.append(candidate);
    }
    return merged;
}

} // namespace velmora::PostMeetingAnalysis
