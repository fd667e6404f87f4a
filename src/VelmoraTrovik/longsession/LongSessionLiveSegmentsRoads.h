#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <optional>

namespace velmora {

class CancellationToken;
struct LongSessionRecognitionConfiguration;
struct LongSessionStoreContinuationCapture;
struct LongSessionStoreStoredSegments;

// What the live segments road asks of the rest of the coordinator: the live
// recording whose segments it receives, the insights that follow the text,
// the engines, the revision set-up and the file transcription task a crashed
// recording's segments are recognised under.
class LongSessionLiveSegmentsRoads {
public:
    // The live recording.
    virtual bool isCurrentLiveSession(
        const QUuid& generation, const LongSessionTranscriptStore& store) const = 0;
    // Shows the store's transcript again when the screen fell behind what
    // the store's writer just wrote.
    virtual void resyncRawUIFromDiskIfNeeded(
        const std::optional<LongSessionStoreStoredSegments>& stored)
        = 0;
    virtual LongSessionMessage drainProgressLabel() const = 0;
    virtual std::optional<LongSessionStoreContinuationCapture>
    continuationCaptureCheckpoint() const = 0;

    // The insights: the published transcript grew.
    virtual void noteTranscriptAdvanced() = 0;

    // Engines.
    virtual QCoro::Task<> registerLongRuntimeOwner() = 0;
    virtual void adoptRecognitionConfiguration(const LongSessionRecognitionConfiguration& configuration) = 0;

    // Sets up the glossary that revises the transcript of `store`; false
    // when the run was cancelled or another session took over meanwhile.
    virtual QCoro::Task<bool> prepareTranscriptRevisionGlossary(
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
        = 0;
    // The cancel of the file transcription task running now.
    virtual CancellationToken currentFileTranscriptionToken() const = 0;
    virtual void requestHistoryCatalogLoad() = 0;

protected:
    ~LongSessionLiveSegmentsRoads() = default;
};

} // namespace velmora
