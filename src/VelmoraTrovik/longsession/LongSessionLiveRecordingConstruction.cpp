// The live-recording road's construction: it binds the coordinator's
// services and the owners it is given, and makes
// the close of its drained sessions.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"

#include "VelmoraBase/concurrency/MainHopThrottle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

namespace velmora {

// Members are initialised in the order the class declares them, not in the order of this list.
// Those passed on to a later member, such as m_clock for the throttle and m_binding, m_engines and
// m_captureStart for the close, must therefore be declared before it. Without a given capture
// start, the road itself serves as one; without a given store seam, new sessions get their stores
// from inNewFolders. The callbacks handed to the close capture this, which holds because the road
// owns the close through m_sessionClose.
LongSessionLiveRecording::LongSessionLiveRecording(LongSessionCoordinatorDependencies& services,
    LongSessionLiveRecordingOwners owners, LongSessionLiveSegments& segments, LongSessionEngines& engines,
    LongSessionStoreWriter& storeWriter, LongSessionLiveRevision& revision, LongSessionLiveRecordingContext context,
    Seams seams)
    : m_context(std::move(context))
    , m_newSessionStore(seams.newSessionStore
              ? std::move(seams.newSessionStore)
              : LongSessionNewSessionStore::inNewFolders(services.storeEnvironment))
    , m_givenCaptureStart(std::move(seams.captureStart))
    , m_captureStart(
          m_givenCaptureStart ? *m_givenCaptureStart : static_cast<LongSessionLiveCaptureStart&>(*this))
    , m_sessionModel(services.sessionModel)
    , m_owners(owners.all)
    , m_historyPaging(owners.history)
    , m_transcript(owners.transcript)
    , m_insightsState(owners.insights)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_memoryGuard(services.memoryGuard)
    , m_storeEnvironment(services.storeEnvironment)
    , m_clock(services.clock)
    , m_lease(services.lease)
    , m_files(services.files)
    , m_operations(services.operations)
    , m_binding(owners.binding)
    , m_storeWriter(storeWriter)
    , m_revision(revision)
    , m_segments(segments)
    , m_engines(engines)
    , m_liveWaveformHopThrottle(std::make_shared<MainHopThrottle>(m_clock))
    , m_sessionClose(std::make_unique<LongSessionLiveSessionClose>(m_binding, segments, m_engines,
          m_storeWriter, m_context, m_sessionModel, m_historyPaging, m_transcript, m_insightsState,
          m_settings, m_memoryGuard, m_clock, m_captureStart,
          LongSessionLiveSessionClose::RoadState { m_recordingStartedAt, m_elapsedAccumulatedBeforeRun,
              m_liveCaptureEndedAt, m_liveFinishingGeneration },
          LongSessionLiveSessionClose::RoadCalls {
              [this] { resetLiveSubtitles(); },
              [this](const std::optional<LongSessionStoreStoredSegments>& stored,
                  const std::optional<QString>& editedRaw) {
                  // Both arguments are optional and are passed on as they came, so an absent value
                  // reaches the resync as absent and is not turned into an empty one.
                  resyncRawUIFromDiskIfNeeded(stored, editedRaw);
              },
              [this] { return releaseRecognitionRuntimes(); },
              [this] { return releaseLongLease(); },
              [this](const LongSessionLiveSessionEnded& ended) { Q_EMIT sessionEnded(ended); },
              [this](const std::optional<LongSessionInsightState>& insights, const QString& rawText) {
                  // The signal is emitted by the road on behalf of the close. Slots connected
                  // directly run before this call returns, so the close goes on only after they
                  // have finished.
                  Q_EMIT continuationCommitted(insights, rawText);
              },
              [this] { Q_EMIT continuationCommittedOverStaleDraft(); },
              [this] { Q_EMIT automaticCleanUpDue(); },
              [this] { Q_EMIT finalInsightSummaryDue(); },
          }))
{
}

// Defaulted here and not in the header because m_sessionClose is a unique_ptr, whose destructor
// needs the complete LongSessionLiveSessionClose type that this file includes.
LongSessionLiveRecording::~LongSessionLiveRecording() = default;

} // namespace velmora
