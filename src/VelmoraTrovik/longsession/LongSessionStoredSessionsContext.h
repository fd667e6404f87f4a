#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

enum class LongSessionAudioSource;
enum class LongSessionPromptPurpose;

// What the stored-sessions road reads of the state the other parts of the
// long session own, and the other parts' work it awaits before it goes on,
// each given by its owner when the road is built; one not given reads as
// nothing running, a transition refused, work that stops at once and a
// start that starts nothing. What the road tells the others goes out as its
// signals instead.
//
// Thread rule: main thread only.
struct LongSessionStoredSessionsContext {
    // The live road's: capture still holds its resources; finished records
    // wait for their write with no capture left to write them; a
    // continuation could not be closed (no capture left and the session
    // failed or stopped short).
    std::function<bool()> hasLiveCaptureResources = [] { return false; };
    std::function<bool()> hasUnwrittenRecordsWithoutCapture = [] { return false; };
    std::function<bool()> hasPendingContinuationSave = [] { return false; };
    // The file road's: a file run or a file transition; a file run only.
    std::function<bool()> hasPendingFileTranscription = [] { return false; };
    std::function<bool()> hasFileTranscriptionTask = [] { return false; };
    // The insights': a folder batch runs; the prompt purpose the session on
    // screen is analysed with.
    std::function<bool()> hasFolderInsightBatch = [] { return false; };
    std::function<std::optional<LongSessionPromptPurpose>()> effectiveInsightPromptPurpose
        = [] { return std::optional<LongSessionPromptPurpose>(); };

    // Awaited. The transition guard: the one mode switch at a time a
    // discard holds, none when another holds it; the road says when it ends
    // its own (fileTransitionEnded).
    std::function<QCoro::Task<std::optional<QUuid>>(bool allowPendingContinuationDeletion)>
        beginFileTransition = [](bool) -> QCoro::Task<std::optional<QUuid>> { co_return std::nullopt; };
    // The discard of the session on screen, under `transition`: capture,
    // recognition, engines and file work stop, and the recognition queue
    // drains. False when the transition is no longer the current one.
    std::function<QCoro::Task<bool>(QUuid transition)> stopSessionWorkForDiscard
        = [](QUuid) -> QCoro::Task<bool> { co_return true; };
    // The live road gives the long session's lease back.
    std::function<QCoro::Task<>()> releaseLongLease = []() -> QCoro::Task<> { co_return; };
    // A cloud final-insight job on `sessionDirectory` ends.
    std::function<QCoro::Task<>(QString sessionDirectory)> cancelAndWaitForCloudInsight
        = [](QString) -> QCoro::Task<> { co_return; };
    // The live road's start, here for a continuation of `continuationStore`.
    std::function<QCoro::Task<>(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)>
        startLive = [](std::optional<LongSessionPromptPurpose>, std::optional<LongSessionTranscriptStore>,
                        LongSessionAudioSource) -> QCoro::Task<> { co_return; };
};

} // namespace velmora
