#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

enum class LongSessionAudioSource;
enum class LongSessionPromptPurpose;
struct LongSessionHistoryItem;
struct LongSessionManifest;
struct LongSessionTranscriptStore;

// What the stored-sessions road asks of the rest of the coordinator: the
// transitions a discard holds, the work on the session on screen that an
// open, a note or a discard stops or waits for, the live road's continuation,
// and the insights of a session it shows or edits.
//
// Thread rule: main thread only.
class LongSessionStoredSessionsRoads {
public:
    // Transitions and the state of the other roads' work.
    virtual QCoro::Task<std::optional<QUuid>> beginFileTransition(bool allowPendingContinuationDeletion) = 0;
    virtual void endFileTransition(const QUuid& id) = 0;
    virtual bool hasLiveCaptureResources() const = 0;
    virtual bool hasPendingContinuationSave() const = 0;
    // A file run or a file transition.
    virtual bool hasPendingFileTranscription() const = 0;
    // A file run only.
    virtual bool hasFileTranscriptionTask() const = 0;
    virtual void cancelStructure() = 0;

    // The discard of the session on screen, under `transition`: capture,
    // recognition, engines and file work stop, and the recognition queue
    // drains. False when the transition is no longer the current one.
    virtual QCoro::Task<bool> stopSessionWorkForDiscard(QUuid transition) = 0;
    // The live road gives the long session's lease back.
    virtual QCoro::Task<> releaseLongLease() = 0;
    // The workbench forgets the session on screen; the store binding stays
    // for the caller to clear.
    virtual void clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard historyList) = 0;
    // What a crash cut off the live recording of `store` is recognised, as
    // the file transcription task; nothing when no segment waits.
    virtual void recogniseInterruptedLiveSegmentsIfAny(
        const LongSessionTranscriptStore& store, const LongSessionManifest& manifest)
        = 0;
    // The live road's start, here for a continuation of `continuationStore`.
    virtual QCoro::Task<> startLive(std::optional<LongSessionPromptPurpose> promptPurpose,
        std::optional<LongSessionTranscriptStore> continuationStore, LongSessionAudioSource audioSource)
        = 0;

    // Insights of the session opened, edited or removed.
    virtual void cancelInsights() = 0;
    virtual void restoreHistoricalSessionInsights(
        const LongSessionHistoryItem& item, bool recoverPreviousAnalysis)
        = 0;
    virtual void restoreCloudFinalInsightPresentation(const QString& directory) = 0;
    virtual QCoro::Task<> cancelAndWaitForCloudInsight(QString sessionDirectory) = 0;
    virtual void cancelInsightsForEditedTranscript(const QString& sessionDirectory) = 0;
    virtual bool hasFolderInsightBatch() const = 0;
    virtual void setDigestedInsightCharCount(int count) = 0;
    virtual std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const = 0;

protected:
    ~LongSessionStoredSessionsRoads() = default;
};

} // namespace velmora
