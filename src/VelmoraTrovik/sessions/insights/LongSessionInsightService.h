#pragma once

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class LongSessionAnalysisRunTable;
class StructurePipeline;
struct LongSessionStoreEnvironment;

// One rolling insight window through exactly one language-model call: the
// window is checked, the session's generation contract picks the prompt,
// mode and answer reader, and the call leaves its provenance (a "started"
// line, then a "completed", "failed" or "cancelled" line). When the
// recorder carries an analysis archive the call is also kept as a realtime
// run of the analysis records, under the call's request ID. Nothing here
// retries.
//
// Stateless; each call runs in its caller's coroutine (the coordinator's,
// on the main thread) and suspends only while the pipeline runs.
// Cancellation reaches it as the pipeline's error and is recorded as such.
namespace LongSessionInsightService {

// What the calls reach their model and their records through.
struct InsightCallEnvironment {
    // Read for the runtime configuration, which may seed the long-session
    // cloud connection.
    AppSettings& settings;
    StructurePipeline& pipeline;
    LongSessionGenerationProvenance::Recorder recorder;
    // The run table a recorder with an analysis archive mirrors into, and
    // the store environment its session's transcript is read with; without
    // them such a call fails before anything is recorded.
    LongSessionAnalysisRunTable* analysisRuns = nullptr;
    const LongSessionStoreEnvironment* storeEnvironment = nullptr;
    LongSessionHistoryFolderName historyFolderName;
    PromptAssembler::Collaborators promptCollaborators;
    CancellationToken cancellation;
};

// One window of the transcript; characters are user-perceived characters
// of the raw transcript.
struct RollingWindowRequest {
    QString window;
    std::optional<QString> background;
    // Published cards the model may revise.
    QList<LongSessionInsightItem> revisableItems;
    // The number of the first new card.
    qint64 firstSeq = 1;
    qint64 startChar = 0;
    qint64 endChar = 0;
    std::optional<QString> transcriptLanguageHint;
    // The published cards; the revisable ones stand in when absent.
    std::optional<QList<LongSessionInsightItem>> existingItems;
    LongSessionPromptPurpose purpose = LongSessionPromptPurpose::meeting;
    std::optional<PreparedCloudRollingInput> preparedCloudLiveInput;
    // Replaces the mode's output token limit (a retry after a cut-off
    // answer), with the attempt's number.
    std::optional<qint64> maxOutputTokens;
    int attempt = 1;
};

// The prompt version of every prepared cloud live call.
inline const QString kCloudLiveRollingPromptVersion = QStringLiteral("cloud-rolling-source-units-v2");

// The mode of a rolling call: the contract's rolling mode; for a prepared
// cloud live input its system prompt asks for source fragments with exact
// positions.
StructureMode preparedCloudLiveMode(const StructureMode& rollingMode);

// The rolling call of one window. Fails with StructureError
// malformedResponse when the window's range does not match its text (no
// record, no call), with a PreparedCloudRollingInputError when a prepared
// input does not check out or the provider is not the cloud one, and
// otherwise as provenanceInsightCall.
QCoro::Task<Result<RollingGeneration>> generateRollingPoints(
    RollingWindowRequest request, InsightCallEnvironment environment);

// One model call with its provenance.
struct InsightCall {
    // The prompt transcript.
    QString text;
    StructureMode mode;
    LongSessionGenerationProvenance::Stage stage = LongSessionGenerationProvenance::Stage::rolling;
    QString promptVersion;
    qint64 maxTokens = 0;
    int attempt = 1;
    std::optional<QString> transcriptLanguageHint;
    std::optional<int> sourceStartChar;
    std::optional<int> sourceEndChar;
    std::optional<PreparedCloudRollingInput> preparedCloudLiveInput;
    // How many of the answer's sources the reader rejected (a mirror run
    // of an answer with any ends failed), and the text whose digest stands
    // for the accepted answer in the completed line (the model's text when
    // absent).
    std::function<std::optional<qint64>(const RollingGeneration&)> acceptedRejectionCount;
    std::function<std::optional<QString>(const RollingGeneration&)> acceptedOutputForProvenance;
    // Reads the model's answer; its error is the call's.
    std::function<Result<RollingGeneration>(const QString& output)> validate;
};

// Runs `call` through the pipeline with a fresh request ID and the time-out
// below. The generation comes back only after its completed line (and the
// mirror's close) were written. The error is the pipeline's or the
// reader's, replaced by the error of a provenance line that could not be
// written and, after that, by the mirror's.
QCoro::Task<Result<RollingGeneration>> provenanceInsightCall(
    InsightCall call, InsightCallEnvironment environment);

// The output budget of the one retry after a cut-off answer: doubled, at
// most 1,536 tokens for the local rolling mode and 4,096 for the cloud
// meeting one.
qint64 truncationRetryOutputTokens(const StructureMode& mode);

// The model answered, but with nothing usable: an empty or thinking-only
// answer, one cut off or one that does not read.
bool isRejectedContent(const Error& error);

// The time-out of one call in seconds: 30 + 0.2 per Unicode scalar of
// `text` that is not white space or a line break, at least the configured
// structure time-out and 5, at most 300.
double insightCallTimeoutSeconds(QStringView text, double configuredSeconds);

} // namespace LongSessionInsightService
} // namespace velmora
