/*
 * Places a reservation between a caller and the model: a record without output is saved first,
 * then the call is made, and the caller saves the accepted output over it under the same name. One
 * record therefore tells a lookup whether there is an answer to reuse, a reservation of this
 * execution that refuses a second call, or an unfinished one of another execution that may be
 * taken over. The run's attempt map is a second witness that sets a lost record apart from a call
 * never made.
 */
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

namespace velmora::PostMeetingAnalysis {

namespace {

Error fidelityError(const QString& reason)
{
    return Error(PersonalFidelityValidationError { reason });
}

} // namespace

QUuid currentPersonalExecution(const LongSessionAnalysisRun& run)
{
    return run.personalExecutionID.value_or(run.id);
}

QString personalCallIdentity(
    const LongSessionAnalysisRun& run, const QString& promptVersion, const QString& input)
{
    return LongSessionPostMeetingAnalysis::stablePersonalDigest(
        QStringList { run.personalRecoveryIdentity.value_or(QString()), promptVersion, input });
}

Result<std::optional<QString>> cachedOrReservePersonalEvidenceCall(const QString& identity,
    const QString& name, LongSessionAnalysisRun& run, const LongSessionAnalysisRepository& repository)
{
    const std::optional<PersonalEvidenceCache> stored
        = repository.loadArtifact<PersonalEvidenceCache>(run.id, name);
    // An empty load alone does not prove the name is new. Reserving over undecodable bytes or a
    // listed attempt would wipe out the trace of an earlier call.
    if (!stored) {
        const bool attempted = run.personalEvidenceAttempts && run.personalEvidenceAttempts->contains(name);
        if (repository.holdsArtifact(run.id, name) || attempted)
            return std::unexpected(fidelityError(QStringLiteral("unreadable-evidence-checkpoint:") + name));
    }
    const QUuid execution = currentPersonalExecution(run);
    // Checked before the execution test, so an answer completed in this same execution is reused
    // and not refused. An answer for another identity left by another execution passes both tests
    // and is replaced by the reservation.
    if (stored && stored->identity == identity && stored->output)
        return stored->output;
    if (stored && stored->executionID == execution)
        return std::unexpected(fidelityError(QStringLiteral("evidence-call-already-attempted:") + name));

    const PersonalEvidenceCache reservation { identity, std::nullopt, execution };
    if (Result<QString> saved = repository.saveArtifact(reservation, run.id, name); !saved)
        return std::unexpected(saved.error());
    if (!run.personalEvidenceAttempts)
        run.personalEvidenceAttempts.emplace();
    (*run.personalEvidenceAttempts)[name] = execution;
    // The stored copy gets the same entry; what else the caller changed in
    // its record is not this function's to store.
    auto kept = repository.loadRun(run.id);
    // From here on a failure leaves the reservation saved and the entry in `run`, so a retry in
    // the same execution is refused as already attempted.
    if (!kept)
        return std::unexpected(Error(kept.error()));
    if (!kept->personalEvidenceAttempts)
        kept->personalEvidenceAttempts.emplace();
    (*kept->personalEvidenceAttempts)[name] = execution;
    if (auto updated = repository.updateRun(*kept); !updated)
        return std::unexpected(Error(updated.error()));
    return std::optional<QString>();
}

Result<void> storePersonalEvidenceAnswer(const QString& identity, const QString& name, const QString& output,
    const LongSessionAnalysisRun& run, const LongSessionAnalysisRepository& repository)
{
    // Needs the identity used for the reservation; under a different one, later lookups in this
    // execution find no match and are refused.
    const PersonalEvidenceCache answer { identity, output, currentPersonalExecution(run) };
    if (Result<QString> saved = repository.saveArtifact(answer, run.id, name); !saved)
        return std::unexpected(saved.error());
    return {};
}

QCoro::Task<Result<PersonalEvidenceAnswer>> cachedOrCalledPersonalEvidence(
    const LongSessionPostMeetingAnalysisStages& stages, QString identity, QString name,
    LongSessionPostMeetingAnalysisStages::CallRequest request, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context)
{
    Result<std::optional<QString>> cached
        = cachedOrReservePersonalEvidenceCall(identity, name, run, context.repository);
    if (!cached)
        co_return std::unexpected(cached.error());
    if (cached->has_value())
        co_return PersonalEvidenceAnswer { **cached, false };
    const Result<LongSessionPostMeetingAnalysis::CallResult> result
        = co_await stages.performCall(std::move(request), run, context);
    if (!result)
        co_return std::unexpected(result.error());
    // An answer that arrives after cancellation is discarded. As with a failed call, the
    // reservation stays without output, so only another execution can ask again.
    if (context.cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    co_return PersonalEvidenceAnswer { result->output, true };
}

} // namespace velmora::PostMeetingAnalysis
