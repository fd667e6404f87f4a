#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class StructurePipeline;
struct LongSessionInsightState;

// The identity of one insight generation: its result is shown or written
// only while all of it still holds.
struct LongSessionInsightGenerationContext {
    QUuid runID;
    QUuid sessionGeneration;
    // Cleaned path.
    QString storeDirectory;
    std::optional<LongSessionPromptPurpose> purpose;
    // The leading characters of the transcript the generation covers and
    // their digest.
    qint64 rawPrefixCharacterCount = 0;
    QString rawPrefixSHA256;
    // The transcript as it was (shared, not copied) and the length of the
    // covered prefix in it, compared instead of hashing again.
    QString rawSnapshot;
    qsizetype rawPrefixUtf16Length = 0;
};

// The insight run of the session on screen, which the rolling rounds own and
// the final insights share: its ID (a new one makes every older context
// stale), its one task, and what a generation needs of it.
//
// Thread rule: main thread only.
class LongSessionInsightRun {
public:
    virtual ~LongSessionInsightRun() = default;

    virtual QUuid insightRunID() const = 0;
    // Starts a new run, stopping the running insight task first when
    // `stopRunningTask`; returns its ID.
    virtual QUuid renewInsightRun(bool stopRunningTask) = 0;
    // The task of the run; dropped once it ends.
    virtual void adoptInsightTask(TaskHandle task) = 0;
    virtual void releaseInsightTask() = 0;
    // A context of `runID` covering the whole transcript on screen; none when
    // `runID` is no longer the run, no store is bound or its manifest does
    // not load.
    virtual std::optional<LongSessionInsightGenerationContext> wholeTranscriptContext(QUuid runID) = 0;
    // Run, session, store, purpose and the covered prefix are unchanged.
    virtual bool isCurrentInsightGenerationContext(
        const LongSessionInsightGenerationContext& context) const = 0;
    // The transcription of the session bound when asked did not complete;
    // its manifest is read on the store's writer, so the caller checks that
    // what it asked for still holds before it uses the answer.
    virtual QCoro::Task<bool> insightTranscriptIsIncomplete() = 0;
    // The insights of a transcription that did not complete are marked
    // failed; the phase becomes incomplete.
    virtual void finishInsightsForIncompleteTranscription() = 0;
    // A manual note's is always personal; otherwise the one on screen.
    virtual std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const = 0;
    // The pipeline of one generation.
    virtual std::shared_ptr<StructurePipeline> makeInsightPipeline() const = 0;
    // Final insights landed: the run reads on from where they read.
    virtual void adoptFinalInsightState(const LongSessionInsightState& state) = 0;
    // The folder batch runs; final insights wait for it.
    virtual bool isFolderInsightBatchRunning() const = 0;

    // The user text of a failed insight run: a provider's own message,
    // sanitised (the configured key masked too), or the generic text.
    static QString insightFailureMessage(const std::optional<StructureError>& error, AppLanguage lang,
        const std::optional<QString>& apiKey = std::nullopt);
    // The same text in every interface language, sanitised as it is made so
    // the key is not kept.
    static LongSessionMessage insightFailureMessage(
        const std::optional<StructureError>& error, const std::optional<QString>& apiKey);
};

} // namespace velmora
