#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

class CancellationToken;
struct LongSessionLiveSubtitleState;
struct LongSessionStoreContinuationCapture;

// What the live segments road reads of the state the other parts of the
// long session own, each given by its owner when the road is built; a
// missing one reads as no live session, no checkpoint, no cancel, no file
// transcription task to start and a glossary set up at once. What the road tells the others goes out as its
// signals instead.
//
// Thread rule: main thread only.
struct LongSessionLiveSegmentsContext {
    // The live road's: whether `generation` and `store` are still the live
    // session bound, the throughput label of its drain and how far a
    // continuation has recorded.
    std::function<bool(const QUuid& generation, const LongSessionTranscriptStore& store)>
        isCurrentLiveSession;
    std::function<LongSessionMessage()> drainProgressLabel;
    std::function<std::optional<LongSessionStoreContinuationCapture>()> continuationCaptureCheckpoint;
    // And its capture: whether one runs or its writer is still there to close
    // segments, the subtitles the recognition of its segments updates, and
    // the serial queue each closed segment is recognised on. The road
    // cannot work without the last two.
    std::function<bool()> capturesSegments;
    std::function<LongSessionLiveSubtitleState&()> liveSubtitles;
    std::function<void(LongSessionSerialTaskQueue::Job)> enqueueRecognition;
    // The file road's: the cancel of the file transcription task running
    // now, under which a crashed recording's segments are recognised, and
    // the start of that task with `operation`.
    std::function<CancellationToken()> currentFileTranscriptionToken;
    std::function<void(std::function<QCoro::Task<>()> operation)> beginFileTranscriptionTask;
    // The revision's: sets up the glossary that revises the transcript of
    // `store`; false when the run was cancelled or another session took
    // over meanwhile.
    std::function<QCoro::Task<bool>(
        LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)>
        prepareTranscriptRevisionGlossary;
};

} // namespace velmora
