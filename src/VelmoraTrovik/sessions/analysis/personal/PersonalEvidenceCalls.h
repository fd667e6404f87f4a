#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUuid>

#include <optional>

// The evidence-call cache of a personal run: every model call whose answer a
// continued run must not ask for again is looked up by name first, and
// reserved for the current execution before it is made, so that no call is
// made twice in one execution and a lost record is noticed. Any thread; the
// run record must not be shared by two callers at once.
namespace velmora::PostMeetingAnalysis {

// The execution that reserves and completes calls: the run's execution id,
// else the run's own id.
QUuid currentPersonalExecution(const LongSessionAnalysisRun& run);

// The identity of one personal call: the digest of the run's recovery
// identity (empty without one), the prompt version and the whole input.
QString personalCallIdentity(
    const LongSessionAnalysisRun& run, const QString& promptVersion, const QString& input);

// The stored answer under `name` when it belongs to `identity`; otherwise
// reserves the call for the current execution (record, then the run's
// attempt entry in `run` and in the stored run) and gives none. Fails with
// "unreadable-evidence-checkpoint:" + name when bytes are kept under the
// name that do not decode, or the run lists an attempt whose record is gone;
// with "evidence-call-already-attempted:" + name when this execution already
// reserved the name and has no answer for `identity`; and with the
// repository's error when a store fails (an earlier store stays).
Result<std::optional<QString>> cachedOrReservePersonalEvidenceCall(const QString& identity,
    const QString& name, LongSessionAnalysisRun& run, const LongSessionAnalysisRepository& repository);

// Keeps an accepted answer under `name` for `identity`, completed by the
// current execution.
Result<void> storePersonalEvidenceAnswer(const QString& identity, const QString& name, const QString& output,
    const LongSessionAnalysisRun& run, const LongSessionAnalysisRepository& repository);

// The answer of one cached call: the stored one, or (`fresh`) the model's
// answer to `request` made now, which the caller stores once it passed.
struct PersonalEvidenceAnswer {
    QString text;
    bool fresh = false;
};
QCoro::Task<Result<PersonalEvidenceAnswer>> cachedOrCalledPersonalEvidence(
    const LongSessionPostMeetingAnalysisStages& stages, QString identity, QString name,
    LongSessionPostMeetingAnalysisStages::CallRequest request, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
