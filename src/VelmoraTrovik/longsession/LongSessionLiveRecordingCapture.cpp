// The audio of one live capture: the microphone pipeline, or the meeting
// capture of microphone and computer audio, feeding a fresh segment writer
// whose closed segments become recognition jobs of the session. Every
// callback hops to the main thread and re-checks that its capture (levels,
// mixer failures) or its session (deliveries, write errors) is still the
// current one, so an old capture never touches a newer one.

#include "VelmoraBase/files/FileError.h"

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/concurrency/MainHopThrottle.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionLiveCaptureLifecycle.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// The pause after stopping a capture still installed, before a new one.
constexpr auto kOldCaptureTeardownPause = 150ms;

// Runs `work` on the main thread; from any thread.
template <class F> void onMainThread(F work)
{
    // Queued even when the caller is already on the main thread, so the work runs from a later
    // turn of the event loop and never inside the callback that posted it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

bool LongSessionLiveRecording::hasLiveCaptureResources() const
{
    // The writer counts by itself, because stopping the audio leaves it in place until its caller
    // has closed the open segment.
    return m_liveCaptureLifecycle.isActive() || m_audioPipeline || m_stopMeetingCapture || m_segmentWriter;
}

bool LongSessionLiveRecording::hasUnwrittenRecordsWithoutCapture() const
{
    return m_segments.hasPendingLiveSegmentPersists() && !hasLiveCaptureResources();
}

bool LongSessionLiveRecording::isCurrentLiveSession(
    const QUuid& generation, const LongSessionTranscriptStore& store) const
{
    // The folders are compared as cleaned text, so "/s/a/" and "/s/a" are the same store. The
    // generation must match as well: the same folder bound again under another generation is
    // another session.
    return m_binding.boundSessionGeneration() == generation && m_binding.transcriptStore()
        && QDir::cleanPath(m_binding.transcriptStore()->directory()) == QDir::cleanPath(store.directory());
}

QCoro::Task<LongSessionLiveRecording::CaptureStartResult> LongSessionLiveRecording::start(QUuid captureID)
{
    return startAudioCaptureOnce(captureID);
}

std::function<void(const QString&)> LongSessionLiveRecording::makeSegmentDelivery(QUuid generation,
    LongSessionTranscriptStore store, std::weak_ptr<LongSessionSegmentWriter> writer,
    std::optional<int> syntheticOverlapMilliseconds, QUuid overlapSeriesID)
{
    // The returned function can outlive this road, so it holds a guarded pointer, which turns null
    // when the road is destroyed.
    QPointer<LongSessionLiveRecording> self(this);
    // Shared rather than captured by value, because the function is copied (into the delivery box
    // and into m_liveSegmentDelivery) and the copies must agree on whether a first segment was
    // delivered.
    auto deliveredBefore = std::make_shared<bool>(false);
    return [self, generation, store, writer, syntheticOverlapMilliseconds, overlapSeriesID, deliveredBefore](
               const QString& segmentPath) {
        std::optional<int> overlap;
        // The writer is held weakly: its callbacks own the delivery box, the box owns this
        // function, and a strong pointer here would close the circle and keep the writer alive for
        // good.
        if (const std::shared_ptr<LongSessionSegmentWriter> live = writer.lock()) {
            if (const auto metadata = live->takeMetadata(segmentPath))
                overlap = metadata->overlapWithPreviousMilliseconds;
        } else if (*deliveredBefore) {
            // With a synthetic overlap of 1000, and the writer gone from the start, the first
            // segment carries none and each later one 1000. A living writer without metadata for
            // the file also gives none.
            overlap = syntheticOverlapMilliseconds;
        }
        *deliveredBefore = true;
        if (self)
            Q_EMIT self->segmentClosed(segmentPath, generation, store, overlapSeriesID, overlap);
    };
}

QCoro::Task<LongSessionLiveRecording::CaptureStartResult> LongSessionLiveRecording::startAudioCaptureOnce(
    QUuid captureID)
{
    QPointer<LongSessionLiveRecording> self(this);
    // Checked before anything is touched, so a stale attempt cannot stop the capture that replaced
    // it.
    if (!m_liveCaptureLifecycle.isCurrent(captureID))
        co_return std::unexpected(CaptureStartError::cancelled());
    if (m_audioPipeline || m_stopMeetingCapture) {
        // The old writer and delivery stay for whoever replaced them.
        stopLiveAudioCapture();
        const Result<void> slept = co_await sleepFor(m_clock, kOldCaptureTeardownPause);
        // The road is tested first, since no member may be used once it is gone. A sleep that
        // ended with an error counts as a cancellation too.
        if (!self || !slept)
            co_return std::unexpected(CaptureStartError::cancelled());
    }
    // Asked again because a stop or a newer start may have run during the pause; the store must
    // also be there for the dereference further down.
    if (!m_liveCaptureLifecycle.isCurrent(captureID) || !m_binding.transcriptStore())
        co_return std::unexpected(CaptureStartError::cancelled());
    const bool meeting = m_liveAudioSource == LongSessionAudioSource::microphoneAndSystem;
    // Checked before a writer or pipeline is installed, so this refusal leaves no new capture
    // resource behind.
    if (!m_operations.makeLiveMicrophonePipeline || !m_operations.liveWorkFolder
        || (meeting && !m_operations.makeMeetingCapture))
        co_return std::unexpected(CaptureStartError::own(OwnStartFailure::liveCaptureUnavailable));
    const std::expected<QString, FileError> workFolder = m_operations.liveWorkFolder();
    if (!workFolder)
        co_return std::unexpected(CaptureStartError::own(OwnStartFailure::noWorkFolder));

    // Copied now and carried by each callback, which later compares them with the session bound at
    // that moment.
    const QUuid generation = m_binding.boundSessionGeneration();
    const LongSessionTranscriptStore store = *m_binding.transcriptStore();

    // The writer's callbacks are fixed at construction; the delivery, which
    // needs the writer, is put in place right after.
    auto deliveryBox = std::make_shared<std::function<void(const QString&)>>();
    LongSessionSegmentWriter::Configuration configuration;
    configuration.targetSeconds = 5;
    configuration.overlapSeconds = 1;
    configuration.workFolder = *workFolder;
    // The files carry the session's name, so that a repair after a crash
    // knows which of them are this session's.
    configuration.filePrefix = LongSessionSegmentWriter::kSegmentPrefix
        + QFileInfo(store.directory()).fileName() + QLatin1Char('-');
    std::function<bool()> stillWanted = [self, captureID, generation, store] {
        return self && self->m_liveCaptureLifecycle.isCurrent(captureID)
            && self->isCurrentLiveSession(generation, store);
    };
    QCoro::Task<bool> journaling
        = m_segments.openSegmentJournal(store, *workFolder, configuration.filePrefix, std::move(stillWanted));
    // The code below uses members again without another look at the road or the identity, so it
    // relies on true meaning that the capture is still wanted.
    if (!co_await std::move(journaling))
        co_return std::unexpected(CaptureStartError::cancelled());
    // Captures the box, not its content, which is still empty here and is filled once the writer
    // exists.
    configuration.callbacks.onSegmentReady = [deliveryBox](const QString& path, std::function<void()> taken) {
        onMainThread([deliveryBox, path, taken = std::move(taken)] {
            if (*deliveryBox)
                (*deliveryBox)(path);
            // Called after the delivery, and also when the box is empty, so the writer hears that
            // the segment was taken in either case.
            taken();
        });
    };
    configuration.callbacks.onWriteError = [self, generation, store](const Error&) {
        onMainThread([self, generation, store] {
            if (self)
                self->handleLiveWriteError(generation, store);
        });
    };
    auto writer = std::make_shared<LongSessionSegmentWriter>(std::move(configuration), m_files, m_clock);
    // The overlap seam joins only segments of the same capture.
    const QUuid overlapSeriesID = QUuid::createUuid();
    *deliveryBox = makeSegmentDelivery(generation, store, writer, std::nullopt, overlapSeriesID);
    // Installed before the pipeline is made: a failure from here on leaves the writer and its
    // delivery in place for the caller that ends the failed capture.
    m_segmentWriter = writer;
    m_liveSegmentDelivery = *deliveryBox;

    const std::shared_ptr<AudioPipeline> pipeline = m_operations.makeLiveMicrophonePipeline();
    if (!pipeline)
        co_return std::unexpected(CaptureStartError::own(OwnStartFailure::noMicrophonePipeline));
    m_audioPipeline = pipeline;
    // Weak because the pipeline stores the handler below; a strong pointer would make it own
    // itself.
    std::weak_ptr<AudioPipeline> weakPipeline = pipeline;
    std::function<void(float)> levelHandler = [throttle = m_liveWaveformHopThrottle, self, captureID, generation,
                                                  store, weakPipeline](float level) {
        // Asked on the calling thread before the hop, so levels that are not let through never
        // reach the main thread's queue.
        if (!throttle->shouldPass())
            return;
        onMainThread([self, captureID, generation, store, weakPipeline, level] {
            // A level queued by an earlier capture can arrive after a new one began; its old
            // identity ends it here.
            if (!self || !self->m_liveCaptureLifecycle.isCurrent(captureID)
                || !self->isCurrentLiveSession(generation, store))
                return;
            // A level that outlives its pipeline is still reported, with a buffer count of 0.
            const std::shared_ptr<AudioPipeline> current = weakPipeline.lock();
            self->m_transcript.inputLevelHeard(
                level, self->m_clock.wallNow(), current ? current->buffersReceivedSinceStart() : 0);
        });
    };
    // The pipeline gets its own copy, so the handler can still be moved into the meeting capture
    // below. Both copies share one throttle.
    pipeline->setOnInputLevel(levelHandler);

    if (meeting)
        co_return co_await startMeetingCapture(captureID, std::move(levelHandler), generation, store);
    co_return co_await startMicrophoneCapture(captureID);
}

} // namespace velmora
