#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationAttempt.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/structure/LongStructureChunkPlan.h"
#include "VelmoraTrovik/values/StructureMode.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace velmora {

class AppSettings;
class GraphemeIndex;
class LongSessionAnalysisRunTable;
class StructurePipeline;
struct LongSessionStoreEnvironment;

// The language-model clean-up of one chunk of a long-session transcript:
// one attempt sends the chunk through the structure pipeline, records its
// provenance (a started line, then one end line) and checks the answer; the
// ladder retries a cut-off answer with a larger output budget and then in
// two halves, so that whatever fails, the speaker's words are kept. Neither
// ever fails: every outcome is a value. Stateless; each call runs in its
// caller's coroutine and suspends only while the model answers.
namespace LongSessionStructureService {

// The outcome of one attempt.
struct AttemptResult {
    enum class Kind {
        // The accepted answer (sanitised, trimmed, checked) and the
        // pipeline's provider id.
        success,
        // The model could not take the request at this context size.
        contextCapacity,
        // The attempt failed for `reason`, shown to the user.
        hardFail,
        // The input or the answer was cut off.
        lengthLimited,
        cancelled,
    };

    Kind kind = Kind::cancelled;
    QString text; // success
    QString providerId; // success
    std::optional<StructureError> error; // contextCapacity
    QString reason; // hardFail

    bool operator==(const AttemptResult&) const = default;

    static AttemptResult success(QString text, QString providerId)
    {
        return { Kind::success, std::move(text), std::move(providerId), std::nullopt, {} };
    }
    static AttemptResult contextCapacity(StructureError error)
    {
        return { Kind::contextCapacity, {}, {}, error, {} };
    }
    static AttemptResult hardFail(QString reason)
    {
        return { Kind::hardFail, {}, {}, std::nullopt, std::move(reason) };
    }
    static AttemptResult lengthLimited() { return { Kind::lengthLimited, {}, {}, std::nullopt, {} }; }
    static AttemptResult cancelled() { return { Kind::cancelled, {}, {}, std::nullopt, {} }; }
};

// What the ladder hands the run for one chunk.
struct ChunkPiece {
    enum class Kind {
        // Structured text for the whole chunk.
        ok,
        // The chunk's own text unchanged, with the reason shown.
        failedKeepOriginal,
        // The request did not fit the context: the run lowers it and
        // re-chunks.
        needsCtxDegrade,
    };

    Kind kind = Kind::failedKeepOriginal;
    QString text; // ok, failedKeepOriginal
    QString providerId; // ok
    QString reason; // failedKeepOriginal
    // The context size of the chunk's plan (ok, failedKeepOriginal).
    std::optional<qint64> numCtx;
    std::optional<StructureError> error; // needsCtxDegrade

    bool operator==(const ChunkPiece&) const = default;

    static ChunkPiece ok(QString text, QString providerId, qint64 numCtx)
    {
        return { Kind::ok, std::move(text), std::move(providerId), {}, numCtx, std::nullopt };
    }
    static ChunkPiece failedKeepOriginal(QString text, QString reason, std::optional<qint64> numCtx)
    {
        return { Kind::failedKeepOriginal, std::move(text), {}, std::move(reason), numCtx, std::nullopt };
    }
    static ChunkPiece needsCtxDegrade(StructureError error)
    {
        return { Kind::needsCtxDegrade, {}, {}, {}, std::nullopt, error };
    }
};

// Text streamed so far for a chunk, by its ordinal (from 1); any thread.
using ChunkDeltaCallback = std::function<void(int chunkOrdinal, const QString& text)>;

// Everything the attempts of one chunk share. The referenced objects must
// outlive the call.
struct ChunkRequest {
    ChunkRequest(AppSettings& settings, StructurePipeline& pipeline, StructureMode mode,
        AppLanguage uiLanguage, LanguageProvider interfaceLanguage)
        : settings(settings)
        , pipeline(pipeline)
        , mode(std::move(mode))
        , uiLanguage(uiLanguage)
        , interfaceLanguage(std::move(interfaceLanguage))
    {
    }

    AppSettings& settings;
    StructurePipeline& pipeline;
    StructureMode mode {};
    // Handed to the pipeline.
    StructureProviderKind preferred = StructureProviderKind::localHTTP;
    // Decides local or cloud handling here: `cloud` is cloud, the two other
    // kinds are local.
    StructureProviderKind resolved = StructureProviderKind::localHTTP;
    // The language of the request's prompt.
    AppLanguage uiLanguage;
    std::optional<QString> transcriptLanguageHint {};
    // Whether the run was cancelled; any thread. Empty: never.
    std::function<bool()> isCancelled {};
    // Ends a running model call at once when the run is cancelled.
    CancellationToken cancellation {};
    int chunkOrdinal = 1;
    int chunkCount = 1;
    // Without one nothing is recorded and nothing is mirrored.
    std::optional<LongSessionGenerationProvenance::Recorder> provenanceRecorder {};
    ChunkDeltaCallback onChunkDelta {};
    // The record folder of the session, for its hotwords.
    LongSessionHistoryFolderName historyFolderName {};
    // The interface language of this moment, for failure texts.
    LanguageProvider interfaceLanguage;
    // Used for the prompt fingerprint; the pipeline's own collaborators.
    PromptAssembler::Collaborators promptCollaborators {};
    // Needed only when the recorder mirrors into the analysis records: the
    // process's run table and the stores' environment (to read the
    // session's transcript).
    LongSessionAnalysisRunTable* analysisRuns = nullptr;
    const LongSessionStoreEnvironment* storeEnvironment = nullptr;
};

// One attempt (`attempt` 1 to 6, as the ladder numbers them) at `text`
// under `plan`. A provenance line that cannot be written makes the result
// hardFail with LongSessionL10n::provenanceSinkFailure(), whatever else
// happened.
QCoro::Task<AttemptResult> tryRunChunk(
    QString text, LongStructureChunkPlan plan, int attempt, ChunkRequest request);

// The chunk through at most six attempts: as planned, with a raised output
// budget (local providers only), then each half the same way.
QCoro::Task<ChunkPiece> structureChunkWithLadder(
    QString text, LongStructureChunkPlan plan, ChunkRequest request);

// The text that stands for a piece: the structured text, nothing for a
// context failure, or the failure header and the kept text.
QString flattenPiece(const ChunkPiece& piece, AppLanguage language);

// HTTP 502, 503 and 504, an unavailable provider, a model load time-out, and
// an underlying error that speaks of "502", "out of memory", "num_ctx" or
// "context length" (any letter case).
bool isContextCapacityFailure(const StructureError& error);

// Writes the failed (or cancelled) line of `attempt`; the provenance-failure
// message when that write fails, else none. Nothing without an attempt.
std::optional<QString> recordAttemptFailure(const std::optional<LongSessionGenerationAttempt>& attempt,
    const Error& error, const std::optional<QString>& providerID);

// Where a chunk is split, as a count of characters from its start: just
// after the separator nearest its middle within a tenth of its length
// (blank lines first, then line breaks, then sentence ends), else the
// middle.
qsizetype splitPoint(QStringView text);

// The plan of a half of `characters` characters of a chunk planned as
// `plan`.
LongStructureChunkPlan halfPlan(const StructureMode& mode, const LongStructureChunkPlan& plan,
    StructureProviderKind resolved, qint64 characters);

// ---- The run over a whole transcript ----

// What a whole clean-up run came to.
struct Outcome {
    // The outputs of the processed chunks joined with a blank line; empty
    // when no chunk succeeded or a provenance line could not be written.
    QString structuredText;
    // Chunks processed, counted after any re-cut.
    int chunkCount = 0;
    // 1-based positions of the chunks that failed, ascending, with the
    // reason shown for each.
    QList<int> failedChunkIndices;
    std::map<int, QString> failedChunkReasons;
    // "cloud" or "localHTTP" until a chunk succeeds, then the provider id
    // that chunk reported.
    QString providerId;
    QString modeId;
    // The context size at the end of the run.
    qint64 numCtx = 0;
    // Cloud: the mode's output budget; local: the largest one planned.
    qint64 maxOutputTokens = 0;
    // The context was lowered to 4096 during the run.
    bool degradedNumCtx = false;

    bool operator==(const Outcome&) const = default;
};

// How far a run has got.
struct Progress {
    // Chunks finished.
    int current = 0;
    // Chunks finished plus chunks still queued; may change after a re-cut.
    int total = 0;
    // The outputs so far joined with a blank line, or empty while no chunk
    // has succeeded.
    QString committedDraft;

    bool operator==(const Progress&) const = default;
};

// Everything one run uses besides its transcript. The referenced objects
// must outlive the call.
struct RunRequest {
    RunRequest(AppSettings& settings, StructurePipeline& pipeline, AppLanguage uiLanguage,
        LanguageProvider interfaceLanguage)
        : settings(settings)
        , pipeline(pipeline)
        , uiLanguage(uiLanguage)
        , interfaceLanguage(std::move(interfaceLanguage))
    {
    }

    AppSettings& settings;
    StructurePipeline& pipeline;
    // The language of the request's prompt.
    AppLanguage uiLanguage;
    std::optional<QString> transcriptLanguageHint {};
    // Used as it is when given; otherwise the settings' mode, with the
    // dictation clean mode replaced by the long-session one.
    std::optional<StructureMode> modeOverride {};
    // Whether the run was cancelled; any thread. Empty: never.
    std::function<bool()> isCancelled {};
    // The running task's own cancellation; also ends a model call at once.
    CancellationToken cancellation {};
    // Called on the run's own thread after every chunk, before the next one.
    std::function<void(const Progress&)> onProgress {};
    // Streamed text of a chunk; passed on only outside the long-session
    // clean mode and without a recorder.
    ChunkDeltaCallback onChunkDelta {};
    std::optional<LongSessionGenerationProvenance::Recorder> provenanceRecorder {};
    LongSessionHistoryFolderName historyFolderName {};
    LanguageProvider interfaceLanguage;
    PromptAssembler::Collaborators promptCollaborators {};
    LongSessionAnalysisRunTable* analysisRuns = nullptr;
    const LongSessionStoreEnvironment* storeEnvironment = nullptr;
};

// Cleans up a whole transcript chunk by chunk through the ladder. A chunk
// that fails keeps its own text (behind a marker, or conservatively cleaned
// in the long-session clean mode); a local model that cannot hold the
// context is given 4096 tokens once and the rest is cut again. Fails only
// with `emptyTranscript` (before any model call or progress) or `cancelled`
// (also when the cancellation comes while the last chunk runs). A
// provenance line that cannot be written stops the run: every processed
// chunk counts as failed and there is no text. Runs in the caller's
// coroutine, one chunk at a time.
QCoro::Task<std::expected<Outcome, StructureError>> run(QString rawSnapshot, RunRequest request);

// Cuts a transcript into chunks of at most `maxChars` characters
// (user-perceived), each trimmed and none empty, preferring to cut after a
// blank line, then after a line break, then after a sentence mark, in the
// second half of each window; otherwise hard at `maxChars`. Below 65
// characters `maxChars` does not cut at all.
QStringList chunkTranscript(const QString& text, qsizetype maxChars);

// Where `window` (characters `window.start` to `window.end()` of `index`)
// is best cut, as a count of characters from the window's start: after its
// last blank line, else its last line break, else its last sentence mark,
// each only when the cut falls after the window's middle; none otherwise.
std::optional<qsizetype> preferredSplitIndex(const GraphemeIndex& index, qsizetype start, qsizetype count);

} // namespace LongSessionStructureService

} // namespace velmora
