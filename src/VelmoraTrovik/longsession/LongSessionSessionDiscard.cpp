// The work on the session on screen stopped for its discard or deletion:
// every late result becomes stale, the capture, the file run and the
// engines stop, and the lease goes back. The same first stops of an empty
// session's discard.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QPointer>

namespace velmora {

LongSessionSessionDiscard::LongSessionSessionDiscard(LongSessionSessionDiscardOwners owners,
    LongSessionLiveSegments& segments, LongSessionSessionModel& screen,
    const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
    SystemMemoryPressureGuard& memoryGuard, std::shared_ptr<WhisperPersistentSession>& whisperSession,
    LongSessionEngines& engines, LongSessionLiveRecording& live, LongSessionFileImport& fileImport,
    LongSessionInsightsRoad& insights, LongSessionStructureRoad& structure)
    : m_owners(owners.all)
    , m_binding(owners.binding)
    , m_segments(segments)
    , m_screen(screen)
    , m_historyPaging(owners.history)
    , m_transcript(owners.transcript)
    , m_fileImportState(owners.fileImport)
    , m_storeEnvironment(storeEnvironment)
    , m_storeWriter(storeWriter)
    , m_memoryGuard(memoryGuard)
    , m_whisperSession(whisperSession)
    , m_engines(engines)
    , m_live(live)
    , m_fileImport(fileImport)
    , m_insights(insights)
    , m_structure(structure)
{
}

LongSessionSessionDiscard::~LongSessionSessionDiscard() = default;

QCoro::Task<bool> LongSessionSessionDiscard::stopSessionWorkForDiscard(QUuid transition)
{
    QPointer<LongSessionSessionDiscard> self(this);
    // Every late result of the work stopped here is stale from now on.
    m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();
    m_structure.cancel();
    m_insights.cancelInsights();
    // A Qwen request in flight ends with its recognition job, which the new
    // generation makes stale; the Whisper servers stop now.
    m_whisperSession->shutdown();
    m_fileImport.requestCancel(true);
    QCoro::Task<bool> discarding = m_live.discardCapture();
    const bool discarded = co_await std::move(discarding);
    if (!self || !discarded)
        co_return false;
    m_memoryGuard.stop();
    m_engines.cancelASRWarmup();
    const bool stillCurrent = co_await m_fileImport.cancelAndWaitForFileTranscription(transition);
    if (!self)
        co_return false;
    if (!stillCurrent)
        co_return false;
    if (const std::optional<TaskHandle> tail = m_live.recognitionTail()) {
        co_await tail->finished();
        if (!self)
            co_return false;
    }
    StructureWarmup::resumeAfterLongSession();
    co_await m_segments.flushLiveSegmentPersists();
    if (!self)
        co_return false;
    // A write already running on the store's thread (a clean-up's result, a
    // slice's record) would put its file into a folder being trashed, or
    // make the folder again: the caller moves it only after them.
    co_await m_storeWriter.jobsAskedSoFarDone();
    if (!self)
        co_return false;
    co_return true;
}

void LongSessionSessionDiscard::stopEmptySessionWork()
{
    m_structure.cancel();
    m_insights.cancelInsights();
    m_engines.cancelASRWarmup();
    m_whisperSession->shutdown();
    m_memoryGuard.stop();
    if (m_live.opensCaptureDevices())
        StructureWarmup::resumeAfterLongSession();
    m_live.resetElapsedTime();
}

} // namespace velmora
