// The live segments road's construction: it binds the coordinator's
// services and the owners it is given.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

// Binds the live road to its services and lets it ask other owners for state through the callbacks
// in `context`. Without a `recognition` object, the road serves as its own recogniser.
// `m_recognition` is initialised from `m_givenRecognition`, so the class must declare
// `m_givenRecognition` first. Most methods below ask their callback anew on each call and give a
// neutral answer when it is unset, while registration goes to the engines.
LongSessionLiveSegments::LongSessionLiveSegments(LongSessionCoordinatorDependencies& services,
    LongSessionTranscript& transcript, LongSessionSessionBinding& binding,
    LongSessionLiveSegmentsContext context, LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    std::shared_ptr<LongSessionLiveSegmentRecognition> recognition)
    : m_context(std::move(context))
    , m_givenRecognition(std::move(recognition))
    , m_recognition(
          m_givenRecognition ? *m_givenRecognition : static_cast<LongSessionLiveSegmentRecognition&>(*this))
    , m_sessionModel(services.sessionModel)
    , m_transcript(transcript)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_clock(services.clock)
    , m_warmPool(services.warmPool)
    , m_heavyTasks(services.heavyTasks)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_whisperService(services.whisperService)
    , m_binding(binding)
    , m_engines(engines)
    , m_whisperSession(services.whisperSession)
    , m_storeWriter(storeWriter)
{
    // The test reads `m_context` because `context` was moved from above. These two callbacks have
    // no neutral answer, so a missing one ends the process here, not at the first segment.
    if (!m_context.liveSubtitles || !m_context.enqueueRecognition)
        qFatal("LongSessionLiveSegments: the context lacks the live capture's subtitles or queue");
}

bool LongSessionLiveSegments::capturesSegments() const
{
    return m_context.capturesSegments && m_context.capturesSegments();
}

bool LongSessionLiveSegments::isCurrentLiveSession(
    const QUuid& generation, const LongSessionTranscriptStore& store) const
{
    // With no callback, every generation and store pair counts as not current.
    return m_context.isCurrentLiveSession && m_context.isCurrentLiveSession(generation, store);
}

LongSessionMessage LongSessionLiveSegments::drainProgressLabel() const
{
    return m_context.drainProgressLabel ? m_context.drainProgressLabel() : LongSessionMessage();
}

std::optional<LongSessionStoreContinuationCapture>
LongSessionLiveSegments::continuationCaptureCheckpoint() const
{
    // An empty result means either that no callback was given or that its owner has no checkpoint;
    // callers can't tell which.
    return m_context.continuationCaptureCheckpoint ? m_context.continuationCaptureCheckpoint() : std::nullopt;
}

CancellationToken LongSessionLiveSegments::currentFileTranscriptionToken() const
{
    return m_context.currentFileTranscriptionToken ? m_context.currentFileTranscriptionToken()
                                                   : CancellationToken();
}

QCoro::Task<> LongSessionLiveSegments::registerLongRuntimeOwner()
{
    // Awaiting here means the caller resumes only after the engines' own registration has
    // finished.
    co_await m_engines.registerLongRuntimeOwner();
}

QCoro::Task<bool> LongSessionLiveSegments::prepareTranscriptRevisionGlossary(
    LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
{
    // True lets the caller carry on, since false is kept for a cancelled run or a changed session.
    if (!m_context.prepareTranscriptRevisionGlossary)
        co_return true;
    co_return co_await m_context.prepareTranscriptRevisionGlossary(std::move(store), std::move(manifest));
}

} // namespace velmora
