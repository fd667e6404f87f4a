/*
 * Makes the personal summary in one call when all cards fit the input limit, and otherwise from
 * leaf calls over batches followed by rounds that merge partial summaries until one is left. Cloud
 * runs branch off at the start to a path that holds strictly to the limit, records inputs it
 * cannot assemble and picks up cached answers and split records. The local path merges plain texts
 * without topics. Both can answer a cut leaf by halving its cards, while other call errors end the
 * run. Calls are awaited one by one, so the partial summaries keep card order.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryRounds.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryCall.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryAssemblyFailure.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummarySplit.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Cards = QList<LongSessionMeetingCandidate>;
using Parts = QList<PersonalSummaryPart>;
using Stages = LongSessionPostMeetingAnalysisStages;
using Context = LongSessionAnalysisStageContext;
using Kind = StructureError::Kind;

// Applies to the local path only. The cloud path takes the profile's limit as it is, because its
// calls refuse any input above that value.
constexpr qint64 kLocalLimitFloor = 800;
constexpr int kMaxRounds = 8;
constexpr int kMaxLeafDepth = 3;

Error structureError(Kind kind)
{
    return Error(StructureError::of(kind));
}

// Only a cut answer is worth halving, since less input can lead to a shorter answer. Errors of any
// other type or kind are passed on.
bool isCut(const Error& error)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == Kind::outputTruncated;
}

// Counts user-perceived characters, so an emoji made of several code units is 1. Comparing
// QString::size() with the same limits would mix two measures.
qint64 length(const QString& text)
{
    return Graphemes::count(text);
}

QString presentation(const Cards& cards)
{
    return finalPresentationInput(cards, LongSessionPromptPurpose::personal);
}

QStringList cardIDs(const Cards& cards)
{
    QStringList ids;
    for (const LongSessionMeetingCandidate& card : cards)
        ids.append(card.id);
    return ids;
}

template <class T> QList<QList<T>> halves(const QList<T>& list)
{
    const qsizetype half = list.size() / 2;
    return { list.first(half), list.sliced(half) };
}

// Rounds and groups count from 1, as in "personal-summary-R2-B1". Cache files are named after the
// unit, so two calls of one run must not share an id.
QString roundUnit(int round, qsizetype group)
{
    return QStringLiteral("personal-summary-R%1-B%2").arg(round).arg(group);
}

// Round 0 stands for the steps before the first merge round; characters is the measured input
// length that did not go through.
Result<void> saveAssemblyFailure(const LongSessionAnalysisRun& run, const Context& context,
    PersonalSummaryTask task, qint64 round, qint64 characters, qint64 limit, qint64 groups)
{
    const PersonalSummaryAssemblyFailure failure { toString(task), round, characters, limit, groups };
    if (Result<QString> saved
        = context.repository.saveArtifact(failure, run.id, kPersonalSummaryAssemblyFailureName);
        !saved)
        return std::unexpected(saved.error());
    return {};
}

// The failure recorded, or the repository's error when it cannot be.
Error assemblyFailure(const LongSessionAnalysisRun& run, const Context& context, PersonalSummaryTask task,
    qint64 round, qint64 characters, qint64 limit, qint64 groups, Kind kind)
{
    if (Result<void> saved = saveAssemblyFailure(run, context, task, round, characters, limit, groups);
        !saved)
        return saved.error();
    return structureError(kind);
}

// An earlier split record of the leaf: none when there is none or it
// belongs to another identity; malformedResponse when it names other cards
// or another reason. Kept records are looked for in the repository, then in
// the run folder.
Result<bool> earlierSplit(const QString& name, const QString& identity, const Cards& cards,
    const LongSessionAnalysisRun& run, const Context& context)
{
    std::optional<QByteArray> bytes;
    std::optional<PersonalSummarySplit> split
        = context.repository.loadArtifact<PersonalSummarySplit>(run.id, name);
    // A record that is held but cannot be loaded is an error. Going on to the run folder, or
    // reporting no split, would hide it.
    if (!split && context.repository.holdsArtifact(run.id, name))
        return std::unexpected(structureError(Kind::malformedResponse));
    if (!split) {
        bytes = LongSessionAnalysisRunFolder(context.repository.sessionDirectory(), run.id).artifact(name);
        if (!bytes)
            return false;
        const JsonReadResult<JsonReader> reader = JsonReader::parse(*bytes);
        if (!reader)
            return std::unexpected(Error(reader.error()));
        JsonReadResult<PersonalSummarySplit> decoded = PersonalSummarySplit::fromJson(*reader);
        if (!decoded)
            return std::unexpected(Error(decoded.error()));
        split = std::move(*decoded);
    }
    // Compared before the cards: a record made for other input or prompts is out of date and is
    // ignored, whereas one with the right identity but other cards contradicts itself.
    if (split->identity != identity)
        return false;
    if (split->candidateIDs != cardIDs(cards) || split->reason != QLatin1String("outputTruncated"))
        return std::unexpected(structureError(Kind::malformedResponse));
    return true;
}

} // namespace

QString localPersonalReductionInput(const QStringList& texts)
{
    QStringList lines { QStringLiteral("[PARTIAL_PERSONAL_SUMMARIES]") };
    // As in the cloud input, the number is filled in before the text is added, so a "%1" in a
    // summary is left alone.
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines.append(LineBreaks::oneLine(QStringLiteral("[P%1] ").arg(i + 1) + texts.at(i)));
    return lines.join(u'\n');
}

// Estimates the size of localPersonalReductionInput without building it. With a limit of 800 and
// three texts of 300, two cost 32 + 316 + 316 = 664; the third would make 980 and opens a second
// group.
QList<QStringList> boundedTextBatches(const QStringList& texts, qint64 characterLimit)
{
    // Leaves room for the 28 characters of the header and its line feed. The 16 per text does the
    // same for a tag such as "[P12] " and the line feed after the text.
    constexpr qint64 kHeaderCost = 32;
    constexpr qint64 kLineCost = 16;
    QList<QStringList> groups;
    QStringList current;
    qint64 size = kHeaderCost;
    for (const QString& text : texts) {
        const qint64 cost = length(text) + kLineCost;
        // An open group is closed only if it holds something, so a text over the limit still gets
        // a group of its own and no group is empty.
        if (!current.isEmpty() && size + cost > characterLimit) {
            groups.append(current);
            current.clear();
            size = kHeaderCost;
        }
        current.append(text);
        size += cost;
    }
    if (!current.isEmpty())
        groups.append(current);
    return groups;
}

QString personalSummarySplitName(const QString& unitID)
{
    return QStringLiteral("personal-summary-split-") + Analysis::safeFileComponent(unitID)
        + QStringLiteral(".json");
}

// With the version in the digest, raising it turns older records into those of another identity,
// which earlierSplit ignores instead of rejecting.
QString personalSummarySplitIdentity(const QString& callIdentity)
{
    return LongSessionStableSHA256::hexDigest(callIdentity + u'\n' + kPersonalSummarySplitVersion);
}

QCoro::Task<Result<QString>> generatePersonalSummary(const LongSessionPostMeetingAnalysisStages& stages,
    const QList<LongSessionMeetingCandidate>& candidates, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context)
{
    if (isCloudRun(run))
        co_return co_await generateCloudPersonalSummary(stages, candidates, profile, run, context);

    const qint64 limit = std::max(profile.mergeInputCharacterLimit, kLocalLimitFloor);
    QList<Cards> batches;
    const QString whole = presentation(candidates);
    if (length(whole) <= limit) {
        Result<QString> summary = co_await performPersonalSummaryCall(stages, whole,
            QStringLiteral("personal-summary"), PersonalSummaryTask::final, profile, run, context);
        // Fewer than two cards cannot be divided, so even a cut answer is returned as the error.
        // Otherwise the two halves go through the leaf loop below.
        if (summary || !isCut(summary.error()) || candidates.size() < 2)
            co_return summary;
        batches = halves(candidates);
    } else {
        // The input's length is the header's plus each line's and its line
        // feed (one less only where a line ends in a carriage return), so the
        // batch is measured without joining it again for every card.
        const qint64 headerLength = length(presentation({}));
        Cards current;
        qint64 currentLength = headerLength;
        for (const LongSessionMeetingCandidate& card : candidates) {
            const qint64 lineLength = length(finalPresentationLine(card)) + 1;
            // A single card over the limit is still sent as a batch of its own; the local path has
            // no input check at this point.
            if (!current.isEmpty() && currentLength + lineLength > limit) {
                batches.append(current);
                current.clear();
                currentLength = headerLength;
            }
            current.append(card);
            currentLength += lineLength;
        }
        if (!current.isEmpty())
            batches.append(current);
    }

    QStringList summaries;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QString unit = QStringLiteral("personal-summary-leaf-%1").arg(i + 1);
        // One batch occurs here only when the single card was too long for the first attempt. Its
        // answer is the whole summary, and the merge rounds are skipped.
        const PersonalSummaryTask task
            = batches.size() == 1 ? PersonalSummaryTask::final : PersonalSummaryTask::leaf;
        Result<QString> summary = co_await performPersonalSummaryCall(
            stages, presentation(batches[i]), unit, task, profile, run, context);
        if (summary) {
            summaries.append(*summary);
            continue;
        }
        // A local batch is halved once. If a half is cut again or fails otherwise, the run ends
        // with that error, unlike the cloud leaf, which divides further.
        if (!isCut(summary.error()) || batches[i].size() < 2)
            co_return std::unexpected(summary.error());
        const QList<Cards> parts = halves(batches[i]);
        for (qsizetype k = 0; k < parts.size(); ++k) {
            Result<QString> half = co_await performPersonalSummaryCall(stages, presentation(parts[k]),
                unit + QStringLiteral("-S%1").arg(k + 1), PersonalSummaryTask::leaf, profile, run, context);
            if (!half)
                co_return std::unexpected(half.error());
            summaries.append(*half);
        }
    }

    // Each round replaces the texts by fewer ones. The loop stops at one text or after eight
    // rounds, and the check behind it tells the two apart.
    for (int round = 1; summaries.size() > 1 && round <= kMaxRounds; ++round) {
        QList<QStringList> groups = boundedTextBatches(summaries, limit);
        // If every text stands alone, the round would merge nothing. Pairs are then formed even
        // over the limit: five texts give groups of 2, 2 and 1.
        if (groups.size() == summaries.size()) {
            groups.clear();
            for (qsizetype i = 0; i < summaries.size(); i += 2)
                groups.append(summaries.mid(i, 2));
        }
        QStringList next;
        Kind failure = Kind::malformedResponse;
        for (qsizetype j = 0; j < groups.size(); ++j) {
            const QStringList& group = groups[j];
            const QString unit = roundUnit(round, j + 1);
            const PersonalSummaryTask task
                = groups.size() == 1 ? PersonalSummaryTask::final : PersonalSummaryTask::reduction;
            Result<QString> summary = co_await performPersonalSummaryCall(
                stages, localPersonalReductionInput(group), unit, task, profile, run, context);
            if (summary) {
                next.append(*summary);
                continue;
            }
            if (!isCut(summary.error()) || group.size() < 2)
                co_return std::unexpected(summary.error());
            failure = Kind::outputTruncated;
            // Halving a pair would leave single texts, with nothing to merge. Both are carried
            // unchanged into the next round, where other groups may have shrunk; if this pair is
            // the only group, nothing else can change and the run ends.
            if (group.size() == 2) {
                if (groups.size() == 1)
                    co_return std::unexpected(structureError(Kind::outputTruncated));
                next += group;
                continue;
            }
            const QList<QStringList> parts = halves(group);
            for (qsizetype k = 0; k < parts.size(); ++k) {
                Result<QString> half = co_await performPersonalSummaryCall(stages,
                    localPersonalReductionInput(parts[k]), unit + QStringLiteral("-S%1").arg(k + 1),
                    PersonalSummaryTask::reduction, profile, run, context);
                if (!half)
                    co_return std::unexpected(half.error());
                next.append(*half);
            }
        }
        // Pairs carried over after cuts can leave as many texts as before. Without this check the
        // same groups could be asked for again in the next round.
        if (next.size() >= summaries.size())
            co_return std::unexpected(structureError(failure));
        summaries = next;
    }
    if (summaries.size() != 1)
        co_return std::unexpected(structureError(Kind::malformedResponse));
    co_return summaries.first();
}

QCoro::Task<Result<std::optional<QString>>> generatePersonalSummaryStage(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    Result<QString> summary = co_await generatePersonalSummary(stages, candidates, profile, run, context);
    if (!summary)
        co_return std::unexpected(summary.error());
    co_return std::optional<QString>(std::move(*summary));
}

QCoro::Task<Result<QString>> generateCloudPersonalSummary(const LongSessionPostMeetingAnalysisStages& stages,
    const QList<LongSessionMeetingCandidate>& candidates, const PostMeetingCapabilityProfile& profile,
    LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context)
{
    const qint64 limit = profile.mergeInputCharacterLimit;
    const QString frame = stages.personalSourceFrameContext(run);
    // Measured as a final input with the compact directory, exactly the text that is sent if it
    // fits. A cut answer to this single call is returned as it is, without halving.
    const QString whole = personalSummaryLeafInput(candidates, candidates, frame, PersonalSummaryTask::final);
    if (length(whole) <= limit)
        co_return co_await performPersonalSummaryCall(stages, whole, QStringLiteral("personal-summary"),
            PersonalSummaryTask::final, profile, run, context);

    const Result<QList<Cards>> batches = personalSummaryLeafBatches(candidates, frame, limit);
    if (!batches) {
        // Batching fails when one card alone is too long. Each card's own leaf input is measured
        // again so that the record can state the longest one next to the limit.
        qint64 longest = 0;
        for (const LongSessionMeetingCandidate& card : candidates)
            longest = std::max(longest,
                length(personalSummaryLeafInput({ card }, candidates, frame, PersonalSummaryTask::leaf)));
        if (Result<void> saved
            = saveAssemblyFailure(run, context, PersonalSummaryTask::leaf, 0, longest, limit, 1);
            !saved)
            co_return std::unexpected(saved.error());
        co_return std::unexpected(batches.error());
    }
    // Leaf and final inputs write the topic directory differently, so all cards can fit one leaf
    // although the final input was too long. A single leaf leaves nothing to merge, so this is
    // recorded as a failure.
    if (batches->size() < 2)
        co_return std::unexpected(assemblyFailure(run, context, PersonalSummaryTask::final, 0, length(whole),
            limit, batches->size(), Kind::inputTruncated));

    Parts parts;
    for (qsizetype i = 0; i < batches->size(); ++i) {
        // One batch can come back as several parts when its answer was cut, so the number of parts
        // may exceed the number of batches.
        Result<Parts> leaf = co_await generateCloudPersonalSummaryLeaf(stages, batches->at(i), candidates,
            frame, QStringLiteral("personal-summary-leaf-%1").arg(i + 1), 0, profile, run, context);
        if (!leaf)
            co_return std::unexpected(leaf.error());
        parts += *leaf;
    }

    // Measures with the task word "reduction" even if the group is later sent as "final". That
    // word is four characters longer, so the input sent is not longer than the one measured.
    const auto measure = [&](const Parts& list) {
        return length(personalSummaryReductionInput(list, candidates, frame, PersonalSummaryTask::reduction));
    };
    for (int round = 1;; ++round) {
        QList<Parts> groups;
        Parts current;
        for (const PersonalSummaryPart& part : parts) {
            if (!current.isEmpty() && measure(current + Parts { part }) > limit) {
                groups.append(current);
                current.clear();
            }
            // Checked after the open group was closed, on the part by itself: a part that is too
            // long alone can never join a group, so the run ends instead of sending it.
            if (const qint64 alone = measure({ part }); alone > limit)
                co_return std::unexpected(assemblyFailure(run, context, PersonalSummaryTask::reduction, round,
                    alone, limit, 1, Kind::inputTruncated));
            current.append(part);
        }
        if (!current.isEmpty())
            groups.append(current);
        // As many groups as parts means that no two parts fit together. The local path would force
        // pairs here, but a cloud call refuses input over the limit.
        if (groups.size() >= parts.size())
            co_return std::unexpected(assemblyFailure(run, context, PersonalSummaryTask::reduction, round,
                measure(parts), limit, groups.size(), Kind::inputTruncated));

        const PersonalSummaryTask task
            = groups.size() == 1 ? PersonalSummaryTask::final : PersonalSummaryTask::reduction;
        Parts next;
        for (qsizetype j = 0; j < groups.size(); ++j) {
            Result<QString> summary = co_await performPersonalSummaryCall(stages,
                personalSummaryReductionInput(groups[j], candidates, frame, task), roundUnit(round, j + 1),
                task, profile, run, context);
            if (!summary)
                co_return std::unexpected(summary.error());
            // The new part covers the cards of its whole group. The next round derives
            // "sourceTopicIDs" from these ids, so losing some would hide topics from the model.
            QStringList ids;
            for (const PersonalSummaryPart& part : groups[j])
                ids += part.candidateIDs;
            next.append({ *summary, orderedUnique(ids) });
        }
        if (next.size() == 1)
            co_return next.first().text;
        // After the eighth round the failure is recorded under round 9, the one that would have
        // been next, with the length of the input it would have had.
        if (round == kMaxRounds)
            co_return std::unexpected(assemblyFailure(run, context, PersonalSummaryTask::reduction, round + 1,
                measure(next), limit, next.size(), Kind::malformedResponse));
        parts = next;
    }
}

// Leaf, frame and unit id are taken by value so that the coroutine owns them while it is
// suspended. What comes in by reference has to outlive the awaited call.
QCoro::Task<Result<QList<PersonalSummaryPart>>> generateCloudPersonalSummaryLeaf(
    const LongSessionPostMeetingAnalysisStages& stages, QList<LongSessionMeetingCandidate> leaf,
    const QList<LongSessionMeetingCandidate>& all, QString frame, QString unitID, int depth,
    const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const QString& sessionDirectory = context.repository.sessionDirectory();
    // Checked again for every leaf and every half, before any cached answer or split record is
    // used, because the record or settings can change while earlier calls are awaited.
    if (Result<void> valid = stages.validatePersonalRecordContext(run, sessionDirectory); !valid)
        co_return std::unexpected(valid.error());
    if (run.personalRuntimeIdentity
        && *run.personalRuntimeIdentity
            != stages.personalRuntimeIdentity(
                context.settings, context.transcriptLanguageHint, sessionDirectory))
        co_return std::unexpected(structureError(Kind::superseded));

    const QString input = personalSummaryLeafInput(leaf, all, frame, PersonalSummaryTask::leaf);
    if (length(input) > profile.mergeInputCharacterLimit)
        co_return std::unexpected(structureError(Kind::inputTruncated));
    const QStringList ids = cardIDs(leaf);
    // Uses the cloud leaf budget, since the budget is part of the digest; another value here would
    // match neither the cached answers nor the split records of this call.
    const QString identity = personalSummaryCallIdentity(run, PersonalSummaryTask::leaf, input,
        personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, profile));
    if (run.personalRecoveryIdentity) {
        const std::optional<PersonalSummaryCache> cached
            = context.repository.loadArtifact<PersonalSummaryCache>(run.id, personalSummaryCacheName(unitID));
        // A cached answer is looked for before a split record, so a finished leaf is not divided.
        // One that no longer parses is passed over and the leaf goes on as if nothing were cached.
        if (cached && cached->identity == identity) {
            if (std::optional<QString> summary = parseCompletePersonalSummary(cached->output))
                co_return Parts { { *summary, ids } };
        }
    }

    const QString splitIdentity = personalSummarySplitIdentity(identity);
    const QString splitName = personalSummarySplitName(unitID);
    const PersonalSummarySplit split { splitIdentity, ids, QStringLiteral("outputTruncated") };
    Result<bool> halve = earlierSplit(splitName, splitIdentity, leaf, run, context);
    if (!halve)
        co_return std::unexpected(halve.error());
    // An archived cut of the same request shows that sending it again would probably be cut too.
    // It is turned into a split record, so later executions find it without comparing requests.
    if (!*halve && personalSummaryHasArchivedTruncation(input, unitID, profile, run, context)) {
        if (Result<QString> saved = context.repository.saveArtifact(split, run.id, splitName); !saved)
            co_return std::unexpected(saved.error());
        halve = true;
    }
    if (!*halve) {
        Result<QString> summary = co_await performPersonalSummaryCall(
            stages, input, unitID, PersonalSummaryTask::leaf, profile, run, context);
        if (summary)
            co_return Parts { { *summary, ids } };
        if (!isCut(summary.error()))
            co_return std::unexpected(summary.error());
        // Saved before the halves are started. If the run stops among them, the next execution
        // goes straight to the halves and does not repeat the cut call.
        if (Result<QString> saved = context.repository.saveArtifact(split, run.id, splitName); !saved)
            co_return std::unexpected(saved.error());
    }

    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // Depth runs from 0 to 3, so one batch ends in at most eight pieces, the smallest named like
    // "personal-summary-leaf-1-S2-S1-S1". The split record is already saved when this limit ends
    // the run.
    if (leaf.size() < 2 || depth >= kMaxLeafDepth)
        co_return std::unexpected(structureError(Kind::outputTruncated));
    const QList<Cards> children = personalSummaryChildren(leaf);
    Parts parts;
    for (qsizetype k = 0; k < children.size(); ++k) {
        Result<Parts> child = co_await generateCloudPersonalSummaryLeaf(stages, children[k], all, frame,
            unitID + QStringLiteral("-S%1").arg(k + 1), depth + 1, profile, run, context);
        if (!child)
            co_return std::unexpected(child.error());
        // Halves are processed in order and appended in order, so the parts of a divided leaf
        // follow the cards as an undivided one would.
        parts += *child;
    }
    co_return parts;
}

} // namespace velmora::PostMeetingAnalysis
