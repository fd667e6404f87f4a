/*
 * Drives a whole transcript through the ladder, one chunk at a time, from a queue that may be cut
 * anew on the way. run() settles mode, provider and context size, fills the queue and awaits
 * structureChunkWithLadder() for each chunk in turn. A piece either adds one entry to outputs or,
 * after a context failure that can still be degraded, sends its chunk back to be cut again with
 * the rest of the queue. Positions and totals are derived from the size of outputs, so a finished
 * chunk must add exactly one entry.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureBudget.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <cmath>
#include <deque>

namespace velmora::LongSessionStructureService {

namespace {

constexpr qint64 kLocalContext = 8192;
constexpr qint64 kDegradedContext = 4096;
constexpr qint64 kCloudChunkChars = 5000;
// Chunks of the long-session clean mode stay short, so that its guard can
// compare each answer with its source closely.
constexpr qint64 kCleanModeChunkChars = 1100;

QString joinedOutputs(const QStringList& outputs)
{
    return outputs.join(QStringLiteral("\n\n"));
}

} // namespace

QCoro::Task<std::expected<Outcome, StructureError>> run(QString rawSnapshot, RunRequest request)
{
    // The lambdas here hold request by reference. It is a by-value parameter that lives in the
    // coroutine frame, so it stays valid across suspensions.
    const auto cancelledNow = [&request] {
        return (request.isCancelled && request.isCancelled()) || request.cancellation.isCancelled();
    };
    const auto interfaceLanguage = [&request] { return request.interfaceLanguage(); };

    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(rawSnapshot);
    if (trimmed.isEmpty())
        co_return std::unexpected(StructureError::of(StructureError::Kind::emptyTranscript));

    StructureMode mode;
    if (request.modeOverride) {
        mode = *request.modeOverride;
    } else {
        mode = StructureModeCatalog::mode(request.settings.structureModeId());
        if (mode.id == StructureModeCatalog::cleanTranscript().id)
            mode = StructureModeCatalog::longSessionCleanTranscript();
    }
    const bool cleanMode = mode.id == StructureModeCatalog::longSessionCleanTranscript().id;
    const std::optional<QString> sessionDirectory
        = request.provenanceRecorder ? request.provenanceRecorder->sessionDirectory() : std::nullopt;
    const QStringList protectedTerms = cleanMode
        ? longSessionHotwords(request.settings, sessionDirectory, request.historyFolderName)
        : QStringList();

    StructureProviderKind provider = request.settings.effectiveLongSessionStructureProvider();
    // Replaced before anything is planned, so the sizes, the requests and the reported provider id
    // all follow localHTTP.
    if (provider == StructureProviderKind::foundationModels)
        provider = StructureProviderKind::localHTTP;
    const bool cloud = provider == StructureProviderKind::cloud;

    // With ratio 1.1 the planner gives 3000 characters at 8192 tokens and 1517 at 4096. The clean
    // mode's limit of 1100 lies below both, so there a degrade lowers the context but leaves the
    // chunk size as it was.
    const auto localChunkChars = [&](qint64 numCtx) {
        const qint64 size = LongSessionStructureBudget::plan(mode, numCtx, provider).maxChunkChars;
        return cleanMode ? std::min(size, kCleanModeChunkChars) : size;
    };
    // The cloud starts at the lowest context, and its chunk size does not depend on it.
    qint64 numCtx = cloud ? kDegradedContext : kLocalContext;
    const QStringList firstChunks
        = chunkTranscript(trimmed, cloud ? kCloudChunkChars : localChunkChars(numCtx));
    if (firstChunks.isEmpty())
        co_return std::unexpected(StructureError::of(StructureError::Kind::emptyTranscript));
    std::deque<QString> queue(firstChunks.cbegin(), firstChunks.cend());

    Outcome outcome;
    outcome.providerId = cloud ? QStringLiteral("cloud") : QStringLiteral("localHTTP");
    outcome.modeId = mode.id;
    outcome.numCtx = numCtx;
    qint64 outputBudget = cloud ? mode.maxOutputTokens
                                : LongSessionStructureBudget::plan(mode, numCtx, provider).maxOutputTokens;

    const auto report = [&request](int current, int total, QString draft) {
        if (request.onProgress)
            request.onProgress(Progress { current, total, std::move(draft) });
    };
    // Sent before the first model call, so that a listener knows the total from the start.
    report(0, int(queue.size()), QString());

    const QString provenanceFailure = LongSessionL10n::provenanceSinkFailure();
    const double ratio = LongSessionStructureBudget::expansionRatio(mode);
    // Plans by the chunk's real length, not by the largest chunk allowed. numCtx is captured by
    // reference, so chunks after a degrade are planned with the lowered value.
    const auto planFor = [&](const QString& chunk) {
        const qint64 length = Graphemes::count(chunk);
        LongStructureChunkPlan plan;
        if (cloud) {
            plan.maxChunkChars = std::max(length, qint64(1));
            plan.maxOutputTokens = mode.maxOutputTokens;
            plan.numCtx = kDegradedContext;
            plan.timeoutCapSeconds = 300;
            return plan;
        }
        const LongStructureChunkPlan base = LongSessionStructureBudget::plan(mode, numCtx, provider);
        plan.maxOutputTokens
            = std::min(std::max(qint64(0.9 * double(base.numCtx)) - 500 - length, qint64(128)),
                std::max(qint64(std::ceil(ratio * double(length))), qint64(128)));
        plan.maxChunkChars = std::max(base.maxChunkChars, length);
        plan.numCtx = base.numCtx;
        plan.timeoutCapSeconds = base.timeoutCapSeconds;
        return plan;
    };
    // Serves chunks that failed as a whole; a single failed half has already been filled in by the
    // ladder.
    const auto fallbackFor = [&](const QString& text, int position) {
        if (cleanMode)
            return LongSessionCleanGuard::conservativeFallbackText(text, protectedTerms);
        return LongSessionL10n::structureChunkKeptMarker(position) + QLatin1Char('\n') + text;
    };
    const auto recordFailure = [&outcome](int position, const QString& reason) {
        outcome.failedChunkIndices.append(position);
        outcome.failedChunkReasons[position] = reason;
    };

    const bool streamsDeltas = !cleanMode && !request.provenanceRecorder;
    QStringList outputs;
    bool provenanceStopped = false;
    bool degraded = false;

    while (!queue.empty()) {
        if (cancelledNow())
            co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));
        // Counted from the outputs, so the first chunk after a re-cut takes over the position of
        // the chunk it replaces.
        const int position = int(outputs.size()) + 1;
        const int chunkCount = int(outputs.size() + queue.size());
        // Copied because pop_front() destroys the element, and the text is needed again when the
        // chunk is cut anew or kept.
        const QString chunk = queue.front();
        queue.pop_front();

        const LongStructureChunkPlan plan = planFor(chunk);
        outputBudget = std::max(outputBudget, plan.maxOutputTokens);

        ChunkRequest chunkRequest(
            request.settings, request.pipeline, mode, request.uiLanguage, request.interfaceLanguage);
        chunkRequest.preferred = provider;
        chunkRequest.resolved = provider;
        chunkRequest.transcriptLanguageHint = request.transcriptLanguageHint;
        chunkRequest.isCancelled = request.isCancelled;
        chunkRequest.cancellation = request.cancellation;
        chunkRequest.chunkOrdinal = position;
        chunkRequest.chunkCount = chunkCount;
        chunkRequest.provenanceRecorder = request.provenanceRecorder;
        if (streamsDeltas)
            chunkRequest.onChunkDelta = request.onChunkDelta;
        chunkRequest.historyFolderName = request.historyFolderName;
        chunkRequest.promptCollaborators = request.promptCollaborators;
        chunkRequest.analysisRuns = request.analysisRuns;
        chunkRequest.storeEnvironment = request.storeEnvironment;

        const ChunkPiece piece = co_await structureChunkWithLadder(chunk, plan, std::move(chunkRequest));

        bool reChunked = false;
        switch (piece.kind) {
        case ChunkPiece::Kind::ok:
            outputs.append(piece.text);
            // With several successes the id of the last one remains.
            outcome.providerId = piece.providerId;
            if (piece.numCtx)
                outcome.numCtx = *piece.numCtx;
            break;
        case ChunkPiece::Kind::failedKeepOriginal:
            recordFailure(position, piece.reason);
            if (piece.numCtx)
                outcome.numCtx = *piece.numCtx;
            // The kept text goes in without a marker, as it only holds its place in the count: the
            // result text is cleared after the loop. Emptying the queue ends the loop without
            // another model call.
            if (piece.reason == provenanceFailure) {
                outputs.append(piece.text);
                queue.clear();
                provenanceStopped = true;
            } else {
                outputs.append(fallbackFor(piece.text, position));
            }
            break;
        case ChunkPiece::Kind::needsCtxDegrade: {
            const StructureError error
                = piece.error.value_or(StructureError::of(StructureError::Kind::loadTimeout));
            const QString description = errorMessage(error, interfaceLanguage());
            // Taken at most once in a run, because numCtx then equals kDegradedContext. A later
            // context failure goes to the other branch and adds an output, so the loop cannot cut
            // the same text for ever.
            if (numCtx > kDegradedContext && !cloud) {
                TROVLOG_ERROR(Trovlog::general,
                    "LongSessionStructure: sticky degrade num_ctx %ld→%ld after %s; re-chunk remaining",
                    numCtx, kDegradedContext, description);
                numCtx = kDegradedContext;
                outcome.numCtx = numCtx;
                degraded = true;
                outputBudget = std::max(
                    outputBudget, LongSessionStructureBudget::plan(mode, numCtx, provider).maxOutputTokens);
                // The refused chunk comes first to keep the order of the transcript, and the blank
                // lines of the join offer the old boundaries as cuts. With 2 outputs done and 3
                // chunks left in a "formal" run, those 3 are joined and cut at 1517 instead of
                // 3000, while the 2 outputs stay.
                QStringList rest { chunk };
                for (const QString& queued : queue)
                    rest.append(queued);
                const QStringList recut
                    = chunkTranscript(rest.join(QStringLiteral("\n\n")), localChunkChars(numCtx));
                queue.assign(recut.cbegin(), recut.cend());
                reChunked = true;
            } else {
                // A refused cloud host lands here as well: the chunk keeps
                // its text and no smaller context is tried.
                const std::optional<QString> cloudKey = longSessionCloudAPIKeyToMask(request.settings);
                recordFailure(position,
                    OpenAICompatibleClient::sanitizedProviderErrorMessage(description, cloudKey)
                        .value_or(description));
                outputs.append(fallbackFor(chunk, position));
            }
            break;
        }
        }

        const int total = int(outputs.size() + queue.size());
        // A failed chunk has an output too, so more outputs than failures means that at least one
        // chunk succeeded.
        const bool showsDraft = !provenanceStopped && outputs.size() > outcome.failedChunkIndices.size();
        // A re-cut finishes no chunk: when chunk 3 is sent back, 2 are reported as done, with the
        // new total.
        report(reChunked ? position - 1 : position, total, showsDraft ? joinedOutputs(outputs) : QString());
    }

    // The loop tests only before a chunk, so a cancellation during the last one is caught here.
    if (cancelledNow())
        co_return std::unexpected(StructureError::of(StructureError::Kind::cancelled));

    outcome.chunkCount = int(outputs.size());
    outcome.maxOutputTokens = cloud ? mode.maxOutputTokens : outputBudget;
    outcome.degradedNumCtx = degraded;
    // When every chunk failed, outputs hold nothing but kept text, which is not handed on as a
    // result.
    outcome.structuredText
        = outputs.size() > outcome.failedChunkIndices.size() ? joinedOutputs(outputs) : QString();

    const bool provenanceFailed
        = std::any_of(outcome.failedChunkReasons.cbegin(), outcome.failedChunkReasons.cend(),
            [&](const auto& entry) { return entry.second == provenanceFailure; });
    if (provenanceFailed) {
        // Rebuilt from 1 to n so that the list stays ascending and free of duplicates.
        // try_emplace() leaves earlier reasons alone: if chunk 2 of 3 failed for its own reason
        // and chunk 3 could not be recorded, chunk 2 keeps its reason and chunk 1 gets the
        // provenance one.
        outcome.failedChunkIndices.clear();
        for (int position = 1; position <= outputs.size(); ++position) {
            outcome.failedChunkIndices.append(position);
            outcome.failedChunkReasons.try_emplace(position, provenanceFailure);
        }
        outcome.structuredText.clear();
        report(int(outputs.size()), int(outputs.size()), QString());
    }
    co_return outcome;
}

} // namespace velmora::LongSessionStructureService
