/*
 * Sorts a run's personal cards into topics, batch by batch, through model calls that can be
 * resumed from a stored checkpoint. start() loads or renews the checkpoint, then execute() walks
 * the cards with a cursor: a stored batch that still fits is replayed from its saved answer,
 * otherwise plan() builds one and callUntilDone() sends it, with a repair when the answer is
 * unusable. Batches depend on each other in order, because each input is built from the cards
 * organised before it. The checkpoint is saved before a call and after its outcome, so an
 * interruption loses at most the call in flight.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganizationDriver.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationCheckpoint.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Candidate = LongSessionMeetingCandidate;
using Cards = QList<LongSessionMeetingCandidate>;
using Checkpoint = PersonalOrganizationCheckpoint;
using Stages = LongSessionPostMeetingAnalysisStages;

// Part of the checkpoint identity: a new value makes start() drop the stored batches and their
// answers, so it has to change when the acceptance rules change.
const QString kValidationVersion = QStringLiteral("organization-validation-v2");
// The two failure categories stored with a batch. A structure failure may be followed by a repair
// call; any other category stops the batch until a new execution clears it.
const QString kStructure = QStringLiteral("structure");
const QString kRequest = QStringLiteral("request");
const QString kRepairInstruction
    = QStringLiteral("Recheck ALL supplied cards and their actual topics/relationships. Return the whole "
                     "batch exactly once per "
                     "ID; leave read-only cards unchanged.");

// Carries driver failures in the same error type as rejected answers, so both share one domain and
// message form and differ only in the reason text.
Error organizationError(const QString& reason)
{
    return Error(PersonalOrganizationValidationError { reason });
}

// The cards of `ids` found in `cards`, in the order of `ids`.
Cards lookedUp(const QStringList& ids, const Cards& cards)
{
    Cards found;
    for (const QString& id : ids) {
        const auto card = std::find_if(
            cards.begin(), cards.end(), [&](const Candidate& candidate) { return candidate.id == id; });
        // An id with no card is skipped without an error, which leaves the result shorter than the
        // id list. stands() relies on this: it compares the ids again and so notices the missing
        // card.
        if (card != cards.end())
            found.append(*card);
    }
    return found;
}

QStringList idsOf(const Cards& cards)
{
    QStringList ids;
    for (const Candidate& card : cards)
        ids.append(card.id);
    return ids;
}

// The points of the organised cards, newest first: each topic's newest
// point, then the other points.
Cards relatedPool(const Cards& organised)
{
    // Walking backwards makes the first point met in a topic its newest. For organised points A
    // (T1), B (T1), C (T2) the scan gives newest = C, B and others = A, so the pool is C, B, A.
    // When room is short, plan() thus tries one point of each topic before a second one of the
    // same topic.
    Cards newest;
    Cards others;
    QSet<QString> topics;
    for (qsizetype i = organised.size() - 1; i >= 0; --i) {
        const Candidate& card = organised.at(i);
        // Reasons, conditions, examples and other roles are never offered as link targets from
        // earlier batches; only points are.
        if (!card.personalPlacement || card.personalPlacement->role != PersonalInsightPlacement::Role::point)
            continue;
        if (topics.contains(card.personalPlacement->topicID)) {
            others.append(card);
        } else {
            topics.insert(card.personalPlacement->topicID);
            newest.append(card);
        }
    }
    return newest + others;
}

// The state of one organisation pass. It keeps references to the stages, profile, run and context
// across suspended calls, so these must outlive the task; the cards and the record context are
// held by value.
class OrganizationRun {
public:
    OrganizationRun(const Stages& stages, const Cards& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
        const LongSessionAnalysisStageContext& context)
        : m_stages(stages)
        , m_candidates(candidates)
        , m_recordContext(recordContext)
        , m_profile(profile)
        , m_run(run)
        , m_context(context)
        , m_limit(profile.mergeInputCharacterLimit)
        , m_budget(m_limit - 1000)
        , m_batchCap(std::min(3 * m_limit / 4, m_budget))
    {
    }
    // The deleted overloads reject temporaries for the three const reference members, which would
    // otherwise dangle after the constructor returns. The run needs none, since a non-const
    // reference cannot bind to a temporary.
    OrganizationRun(const Stages&& stages, const Cards& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
        const LongSessionAnalysisStageContext& context)
        = delete;
    OrganizationRun(const Stages& stages, const Cards& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile&& profile, LongSessionAnalysisRun& run,
        const LongSessionAnalysisStageContext& context)
        = delete;
    OrganizationRun(const Stages& stages, const Cards& candidates, const QString& recordContext,
        const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
        const LongSessionAnalysisStageContext&& context)
        = delete;

    QCoro::Task<Result<Cards>> execute();

private:
    Result<void> start();
    // Writes the whole checkpoint under its one artifact name, so each save replaces the progress
    // of all batches. Callers stop on a failure instead of going on with progress that is not
    // stored.
    Result<void> save() const
    {
        if (Result<QString> saved
            = m_context.repository.saveArtifact(m_checkpoint, m_run.id, kOrganizationCheckpointName);
            !saved)
            return std::unexpected(saved.error());
        return {};
    }
    bool stands(const Checkpoint::Batch& batch) const;
    Result<void> plan();
    QCoro::Task<Result<void>> callUntilDone(qsizetype index, const Cards& slice);

    const Stages& m_stages;
    // Copies, which share the caller's data.
    const Cards m_candidates;
    const QString m_recordContext;
    const PostMeetingCapabilityProfile& m_profile;
    LongSessionAnalysisRun& m_run;
    const LongSessionAnalysisStageContext& m_context;
    // These three are initialised in declaration order and each uses the ones before it, so they
    // must not be reordered. With a limit of 20000 the budget is 19000 and the batch cap
    // min(15000, 19000) = 15000; below a limit of 4000 the budget becomes the smaller value and
    // sets the cap.
    const qint64 m_limit;
    const qint64 m_budget;
    const qint64 m_batchCap;

    Checkpoint m_checkpoint;
    // The placed cards of all batches before the cursor. It is not stored: a continued run
    // rebuilds it by replaying the saved answers in order.
    Cards m_organised;
    // Index in m_candidates of the first card that has no placement yet; it moves on by whole
    // batches only.
    qsizetype m_cursor = 0;
};

// Prepares the checkpoint before any batch is handled. Progress is reused only when the identity
// and the digest of the cards both match; otherwise the batches start empty while the repair
// counts are carried over.
Result<void> OrganizationRun::start()
{
    const QString candidatesSHA = Analysis::stablePersonalDigest(m_candidates);
    // Everything that shapes a request or its acceptance goes into the identity, so a changed
    // card, prompt version, validation version, character limit or output limit makes the old
    // answers unusable.
    const QStringList lines { m_run.personalRecoveryIdentity.value_or(QString()), candidatesSHA,
        kOrganizationPromptVersion, kValidationVersion, QString::number(m_limit),
        QString::number(m_profile.mergeOutputTokens) };
    const QString identity = LongSessionStableSHA256::hexDigest(lines.join(u'\n'));
    const QUuid execution = currentPersonalExecution(m_run);
    const LongSessionAnalysisRepository& repository = m_context.repository;

    const std::optional<Checkpoint> stored
        = repository.loadArtifact<Checkpoint>(m_run.id, kOrganizationCheckpointName);
    // A checkpoint that exists, or that the run record names, but cannot be loaded is an error and
    // not a fresh start. Starting over would silently repeat accepted calls and forget the repairs
    // already spent.
    if (!stored
        && (repository.holdsArtifact(m_run.id, kOrganizationCheckpointName)
            || m_run.personalOrganizationCheckpointIdentity))
        return std::unexpected(organizationError(QStringLiteral("checkpoint-unavailable")));
    if (stored && stored->identity == identity && stored->candidatesSHA == candidatesSHA) {
        m_checkpoint = *stored;
    } else {
        m_checkpoint = Checkpoint {};
        m_checkpoint.identity = identity;
        m_checkpoint.candidatesSHA = candidatesSHA;
        m_checkpoint.executionID = execution;
        // Changed input does not renew the repair allowance within one execution: with 2 repairs
        // spent, one is left. A different execution starts at 0, while the cumulative count goes
        // on in both cases.
        m_checkpoint.repairCalls = stored && stored->executionID == execution ? stored->repairCalls : 0;
        m_checkpoint.cumulativeRepairCalls = stored ? stored->cumulativeRepairCalls : 0;
    }
    if (Result<QString> saved = repository.saveArtifact(m_candidates, m_run.id, kOrganizationCandidatesName);
        !saved)
        return std::unexpected(saved.error());
    // Reached only by a matching checkpoint from another execution, as a renewed one already has
    // the current id. Batches with an accepted answer keep their state; the others get a first
    // attempt and a repair again, also after a request failure that had blocked them.
    if (m_checkpoint.executionID != execution) {
        m_checkpoint.executionID = execution;
        m_checkpoint.repairCalls = 0;
        for (Checkpoint::Batch& batch : m_checkpoint.batches) {
            if (batch.output)
                continue;
            batch.firstAttemptStarted = false;
            batch.repairAttempted = false;
            batch.failureCategory.reset();
        }
    }
    // The checkpoint is saved before the run record names it. In the other order, an interruption
    // in between would leave a run that names a checkpoint that is not there, which the check
    // above refuses.
    if (Result<void> saved = save(); !saved)
        return saved;
    m_run.personalOrganizationCheckpointIdentity = identity;
    if (auto updated = repository.updateRun(m_run); !updated)
        return std::unexpected(Error(updated.error()));
    return {};
}

// Tells whether a stored batch is still what would be sent at the cursor. The input is rebuilt
// from the cards organised so far, so a different placement in an earlier batch shows up here as a
// different text even when all ids are the same.
bool OrganizationRun::stands(const Checkpoint::Batch& batch) const
{
    const Cards slice = m_candidates.mid(m_cursor, batch.candidateIDs.size());
    const Cards related = lookedUp(batch.relatedIDs, m_organised);
    const QString input = personalOrganizationInput(slice, m_organised, related, m_recordContext);
    return idsOf(slice) == batch.candidateIDs && idsOf(related) == batch.relatedIDs && input == batch.input
        && LongSessionStableSHA256::hexDigest(input) == batch.inputHash;
}

// Builds the next batch from the cursor in two steps: first as many cards in order as the batch
// cap allows, then earlier points as read-only context up to the larger budget. The measured size
// includes the topics organised so far, so later batches may hold fewer cards.
Result<void> OrganizationRun::plan()
{
    // Measured line by line: a trial batch never builds the whole input.
    const PersonalOrganizationInputMeter meter(m_organised, m_recordContext);
    Cards batch;
    for (qsizetype i = m_cursor; i < m_candidates.size(); ++i) {
        batch.append(m_candidates.at(i));
        const qint64 characters = meter.batchCharacters(batch);
        // The cap applies from the second card on, so one large card can still go alone. With a
        // cap of 15000 and a budget of 19000, a first card that gives 16000 characters is kept,
        // and the next one is taken off again and left for the following batch.
        if (batch.size() > 1 && characters > m_batchCap) {
            batch.removeLast();
            break;
        }
        // A single card that exceeds the budget cannot be split, and skipping it would leave it
        // without a placement, so the whole organisation fails.
        if (batch.size() == 1 && characters > m_budget)
            return std::unexpected(Error(StructureError::of(StructureError::Kind::inputTruncated)));
    }
    Cards related;
    qint64 characters = meter.batchCharacters(batch);
    // After a line that ends in a carriage return the lines are no longer
    // counted one by one.
    bool countWhole = false;
    // A greedy fill: a card that does not fit is passed over and the loop goes on, since a shorter
    // one later in the pool may still fit.
    for (const Candidate& card : relatedPool(m_organised)) {
        const std::optional<qint64> added = countWhole ? std::nullopt : meter.relatedCharacters(card);
        if (!added) {
            // Stays set for the remaining cards, even if this one is not taken. From here each
            // trial builds and counts the full input, which is slower but correct when a carriage
            // return and the joining line feed form one cluster.
            countWhole = true;
            Cards trial = related;
            trial.append(card);
            const qint64 whole
                = Graphemes::count(personalOrganizationInput(batch, m_organised, trial, m_recordContext));
            if (whole <= m_budget) {
                related = std::move(trial);
                characters = whole;
            }
            continue;
        }
        // The section header is paid for once, by the first related card that is taken. If that
        // card does not fit together with the header, the next card is again measured with it.
        const qint64 header
            = related.isEmpty() ? PersonalOrganizationInputMeter::relatedHeaderCharacters() : 0;
        if (characters + header + *added <= m_budget) {
            related.append(card);
            characters += header + *added;
        }
    }
    // Checks in debug builds that the running sum equals the real count of the built input, so a
    // change in the line format that the meter does not follow is noticed here.
    Q_ASSERT((related.isEmpty() && batch.isEmpty())
        || characters
            == Graphemes::count(personalOrganizationInput(batch, m_organised, related, m_recordContext)));
    Checkpoint::Batch planned;
    planned.candidateIDs = idsOf(batch);
    planned.relatedIDs = idsOf(related);
    planned.input = personalOrganizationInput(batch, m_organised, related, m_recordContext);
    planned.inputHash = LongSessionStableSHA256::hexDigest(planned.input);
    m_checkpoint.batches.append(std::move(planned));
    return save();
}

// Drives one batch to an accepted answer or an error. The stored flags, not local variables,
// decide whether the next pass is the first attempt or the repair, so a continued run enters the
// loop at the right step.
QCoro::Task<Result<void>> OrganizationRun::callUntilDone(qsizetype index, const Cards& slice)
{
    while (true) {
        if (m_context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        Checkpoint::Batch& batch = m_checkpoint.batches[index];
        // A request failure stored earlier in this execution is not retried here; start() clears
        // it when a new execution takes over the checkpoint.
        if (batch.failureCategory && *batch.failureCategory != kStructure)
            co_return std::unexpected(
                organizationError(QStringLiteral("continuation-required:") + *batch.failureCategory));
        QString text;
        QString unitID = QStringLiteral("personal-organization-") + QString::number(index + 1);
        if (!batch.firstAttemptStarted) {
            batch.firstAttemptStarted = true;
            text = batch.input;
        } else {
            // A batch that was started but has no stored error was cut off between the save and
            // the answer. Its first attempt counts as spent, so it goes on with the repair.
            const QString reason = batch.lastError.value_or(QStringLiteral("interrupted-response"));
            // The count is tested before it is raised: 0, 1 and 2 pass, so a third repair is still
            // made and a fourth in the same execution is refused, whichever batch needs it.
            if (batch.repairAttempted || m_checkpoint.repairCalls > 2)
                co_return std::unexpected(organizationError(QStringLiteral("repair-limit:") + reason));
            JsonObject payload { { QStringLiteral("error"), reason },
                { QStringLiteral("instruction"), kRepairInstruction } };
            if (batch.failedAssignments)
                payload.insert(QStringLiteral("previousAssignments"), *batch.failedAssignments);
            text = batch.input + QStringLiteral("\n[ORGANIZATION_REPAIR]\n")
                + organizationJson(JsonValue(payload));
            // The repair may use the full limit, while plan() kept the input to 1000 characters
            // less. With a limit of 20000 and an input of 19000, the repair block has 1000
            // characters; long previous assignments can exceed that, and the refusal then comes
            // before any repair is counted.
            if (Graphemes::count(text) > m_limit)
                co_return std::unexpected(organizationError(QStringLiteral("repair-input-budget")));
            batch.repairAttempted = true;
            ++m_checkpoint.repairCalls;
            ++m_checkpoint.cumulativeRepairCalls;
            unitID += QStringLiteral("-repair");
        }
        // Saved before the call goes out, so an interrupted call stays recorded as spent and a
        // restart within the same execution cannot send the first attempt twice.
        if (Result<void> saved = save(); !saved)
            co_return saved;

        Stages::CallRequest call;
        call.input = text;
        call.mode = makePersonalOrganizationMode(Graphemes::count(text) + 128);
        call.promptVersion = kOrganizationPromptVersion;
        call.stage = LongSessionAnalysisAttemptStage::organization;
        call.unitID = unitID;
        call.maxOutputTokens = m_profile.mergeOutputTokens;
        Result<LongSessionPostMeetingAnalysis::CallResult> answer
            = co_await m_stages.performCall(std::move(call), m_run, m_context);
        // An answer that arrives after cancellation is not placed; it takes the error path below,
        // which stores the failure before returning it.
        if (answer && m_context.cancel.isCancelled())
            answer = std::unexpected(Error::cancelled());
        // Looked up again after the suspension instead of using the reference taken before it.
        Checkpoint::Batch& current = m_checkpoint.batches[index];
        if (!answer) {
            // A repairable failure returns to the top of the loop, where cancellation is checked
            // and the repair is built from the error stored here. Any other failure is stored and
            // handed to the caller.
            const bool repairable = isPersonalOrganizationRepairable(answer.error());
            current.lastError = personalOrganizationRepairReason(answer.error());
            current.failureCategory = repairable ? kStructure : kRequest;
            if (Result<void> saved = save(); !saved)
                co_return saved;
            if (repairable)
                continue;
            co_return std::unexpected(answer.error());
        }
        current.ignoredEmptyTopics = personalOrganizationEmptyTopicCount(answer->output);
        // Links may point only to the earlier points that this request carried in full, not to
        // every organised card, because the model saw no text of the others.
        const QSet<QString> allowed(current.relatedIDs.begin(), current.relatedIDs.end());
        auto placed = applyPersonalOrganization(answer->output, slice, m_organised, allowed);
        if (!placed) {
            // The rejected grouping is sent back with the repair. If this answer cannot be
            // decoded, an assignment kept from before stays in place.
            if (std::optional<QString> assignments = personalOrganizationAssignmentContext(answer->output))
                current.failedAssignments = std::move(assignments);
            current.lastError = placed.error().reason;
            current.failureCategory = kStructure;
            if (Result<void> saved = save(); !saved)
                co_return saved;
            continue;
        }
        // The raw answer is stored, not the placed cards, so a continued run passes it through the
        // same validation again. The cards join m_organised only after the save has succeeded.
        current.output = answer->output;
        current.lastError.reset();
        current.failureCategory.reset();
        if (Result<void> saved = save(); !saved)
            co_return saved;
        m_organised.append(*placed);
        co_return Result<void>();
    }
}

// Handles the batches strictly in order. index counts batches and m_cursor counts cards, and both
// move on only after the cards of the batch have been appended to m_organised.
QCoro::Task<Result<Cards>> OrganizationRun::execute()
{
    if (Result<void> started = start(); !started)
        co_return std::unexpected(started.error());
    qsizetype index = 0;
    while (m_cursor < m_candidates.size()) {
        // Also covers a run whose batches are all replayed, which never reaches the check in
        // callUntilDone().
        if (m_context.cancel.isCancelled())
            co_return std::unexpected(Error::cancelled());
        // The later batches go too, since their inputs and links were built on this one. If batch
        // 1 of 0 to 3 no longer stands, 1, 2 and 3 are dropped and batch 1 is planned anew.
        if (index < m_checkpoint.batches.size() && !stands(m_checkpoint.batches.at(index)))
            m_checkpoint.batches.erase(m_checkpoint.batches.begin() + index, m_checkpoint.batches.end());
        if (index == m_checkpoint.batches.size()) {
            if (Result<void> planned = plan(); !planned)
                co_return std::unexpected(planned.error());
        }
        // Taken only after plan(), whose append may move the batches in memory and leave an
        // earlier reference invalid.
        Checkpoint::Batch& batch = m_checkpoint.batches[index];
        const Cards slice = m_candidates.mid(m_cursor, batch.candidateIDs.size());
        bool done = false;
        if (batch.output) {
            const QSet<QString> allowed(batch.relatedIDs.begin(), batch.relatedIDs.end());
            auto replayed = applyPersonalOrganization(*batch.output, slice, m_organised, allowed);
            if (replayed) {
                m_organised.append(*replayed);
                done = true;
            } else {
                // A stored answer that no longer passes is treated like a fresh rejection: the
                // structure category lets callUntilDone() go on, and the attempt already recorded
                // leads it to the repair and not to the first request.
                batch.output.reset();
                batch.lastError = replayed.error().reason;
                batch.failureCategory = kStructure;
                if (Result<void> saved = save(); !saved)
                    co_return std::unexpected(saved.error());
            }
        }
        if (!done) {
            Result<void> called = co_await callUntilDone(index, slice);
            if (!called)
                co_return std::unexpected(called.error());
        }
        m_cursor += slice.size();
        ++index;
    }
    co_return orderedPersonalCandidates(m_organised);
}

} // namespace

// Stays a coroutine that awaits execute(), because the OrganizationRun lives in this frame.
// Returning the inner task directly would destroy the object while its suspended coroutine still
// uses it. The caller must keep the reference arguments alive until the task has finished.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> organizePersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    OrganizationRun organization(stages, candidates, recordContext, profile, run, context);
    Result<Cards> result = co_await organization.execute();
    co_return result;
}

} // namespace velmora::PostMeetingAnalysis
