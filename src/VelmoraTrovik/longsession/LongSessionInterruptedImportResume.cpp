// The resume of an interrupted file transcription: the time ranges of the
// source that no finished segment covers are cut out of the session's own
// copy of the source again (or taken from a slice file still in the
// session's segments folder), recognised through the slice queue and the
// session finalised like a fresh import. Text already on disk is never
// thrown away. This unit holds the resume's start, up to the session marked
// running, and the store steps where the manifest is known; the ranges' cut,
// export and recognition are in LongSessionInterruptedImportResumeSlices.cpp.

#include "VelmoraTrovik/longsession/LongSessionInterruptedImportResume.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportContext.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

namespace velmora {

namespace {

using WorkItem = LongSessionFileResumePlanner::WorkItem;

// What the first load of a resumed session found: its manifest (with the
// repairs the load makes) and, when it loaded, the source's copy.
struct FirstLoad {
    Result<LongSessionTranscriptStore::Manifest> manifest;
    std::optional<QString> source;
};

std::optional<QString> readRaw(const QString& directory)
{
    QFile file(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

LongSessionInterruptedImportResume::LongSessionInterruptedImportResume(LongSessionSessionModel& sessionModel,
    LongSessionTranscript& transcript, AppSettings& settings, const LongSessionEngineResolver& engineResolver,
    const LongSessionStoreEnvironment& storeEnvironment, Clock& clock, GateFileManager& files,
    LongSessionStoreWriter& storeWriter, const LongSessionFileImportContext& context,
    LongSessionTranscriptionInsights& insights, LongSessionSessionBinding& binding, LongSessionEngines& engines,
    bool& cancelRequested, Steps steps)
    : m_sessionModel(sessionModel)
    , m_transcript(transcript)
    , m_settings(settings)
    , m_engineResolver(engineResolver)
    , m_storeEnvironment(storeEnvironment)
    , m_clock(clock)
    , m_files(files)
    , m_storeWriter(storeWriter)
    , m_context(context)
    , m_insights(insights)
    , m_binding(binding)
    , m_engines(engines)
    , m_fileTranscriptionCancelRequested(cancelRequested)
    , m_steps(std::move(steps))
{
}

LongSessionInterruptedImportResume::~LongSessionInterruptedImportResume() = default;

QCoro::Task<> LongSessionInterruptedImportResume::resume(CancellationToken cancel, AppLanguage lang)
{
    QPointer self(this);

    if (m_sessionModel.isLiveActive() || m_binding.continuation()) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileImportBusy>());
        co_return;
    }
    if (!adoptSelectedConfiguration())
        co_return;

    std::optional<QString> directory = m_sessionModel.resumableSessionDirectory();
    if (!directory && m_binding.transcriptStore())
        directory = m_binding.transcriptStore()->directory();
    if (!directory) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileResumeSourceMissing>());
        co_return;
    }
    const LongSessionTranscriptStore store(*directory, m_storeEnvironment);
    m_binding.sessionStoreChosen(store);
    m_binding.sessionShownBound(*directory, std::nullopt);
    const QUuid generation = m_binding.boundSessionGeneration();

    // The first load (with the repairs it makes) and the look for the
    // source's copy run on the store's writer, after the writes already
    // asked of it.
    auto firstLoad = [store, directory = *directory] {
        FirstLoad first { store.load(), std::nullopt };
        if (first.manifest)
            first.source = LongSessionTranscriptStore::findSourceAudioURL(directory);
        return first;
    };
    const FirstLoad first = co_await m_storeWriter.run(std::move(firstLoad));
    // Another session bound meanwhile: this resume shows and writes nothing.
    if (!self || !stillBound(store, generation))
        co_return;
    if (!first.manifest) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        co_return;
    }
    const LongSessionTranscriptStore::Manifest manifest = *first.manifest;
    if (!co_await m_context.prepareTranscriptRevisionGlossary(store, manifest) || !self)
        co_return;
    m_binding.seamClosed();

    if (manifest.isTranscriptionComplete()) {
        // A live phase that came on screen while the record was read keeps
        // its screen: the stored session is not made editable under it.
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::resumeFoundComplete))
            co_return;
        m_transcript.editingAllowed(true);
        m_binding.resumableSessionFound(std::nullopt);
        co_return;
    }
    const std::optional<QString>& source = first.source;
    // A live recording has no source to resume from: what a crash cut off
    // it is recognised instead.
    if (!source
        && LongSessionTranscriptStore::inferredSessionOrigin(false, manifest)
            == LongSessionSessionOrigin::live) {
        co_await m_context.recogniseInterruptedLiveSegments(store);
        co_return;
    }
    if (!source) {
        m_binding.sourceAudioLookedForAgain();
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::resumeFoundSourceMissing)) {
            // The resume ends here either way: its error line says why.
        }
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileResumeSourceMissing>());
        co_return;
    }

    double duration = 0;
    if (manifest.sourceDurationSeconds) {
        duration = *manifest.sourceDurationSeconds;
    } else {
        auto measure = [path = *source] {
            return LongSessionFileImportPreparation::audioDurationSeconds(path).value_or(0);
        };
        duration = co_await runBlocking(std::move(measure));
        if (!self)
            co_return;
    }
    const QList<WorkItem> plan = LongSessionFileResumePlanner::workItems(manifest.segments, duration,
        LongSessionTranscriptionIntegrity::kGapTolerance, LongSessionTranscriptionIntegrity::kEndTolerance);
    if (plan.isEmpty()) {
        co_await m_steps.finalize(store, *source, duration);
        if (self && m_sessionModel.phase() == LongSessionPhase::incomplete)
            m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileResumeNothingLeft>());
        co_return;
    }

    // The text already on disk, read on the store's writer before the
    // screen switches to the run: loading finishes any interrupted
    // continuation or edit before the transcript is read.
    auto readTranscript = [store, directory = *directory] {
        (void)store.load();
        return readRaw(directory);
    };
    const std::optional<QString> raw = co_await m_storeWriter.run(std::move(readTranscript));
    if (!self || !stillBound(store, generation))
        co_return;

    m_fileTranscriptionCancelRequested = false;
    m_binding.modeSwitched(LongSessionMode::file);
    // A live phase on screen refuses the run: nothing of it starts under it.
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileTranscriptionBegan))
        co_return;
    m_binding.errorCleared();
    m_binding.askHistoryList(false);
    m_binding.resumableSessionFound(*directory);
    m_engines.beginPartialText(250, [self](const QString& text) {
        if (self)
            self->m_transcript.previewHeard(text);
    });

    if (raw && !TextTrimming::isBlank(*raw))
        m_transcript.transcriptRead(LongSessionRawPresentation(*raw, false));
    m_insights.prepareRollingInsightsForFileImport(m_settings, manifest.insights);

    co_await markResumeRunning(store, duration);
    if (!self)
        co_return;
    co_await resumeUncovered(store, *directory, *source, duration, plan, manifest.segments, cancel, lang);
}

bool LongSessionInterruptedImportResume::stillBound(
    const LongSessionTranscriptStore& store, const QUuid& generation) const
{
    const std::optional<LongSessionTranscriptStore>& bound = m_binding.transcriptStore();
    return m_binding.boundSessionGeneration() == generation && bound
        && bound->directory() == store.directory();
}

QCoro::Task<> LongSessionInterruptedImportResume::markResumeRunning(
    LongSessionTranscriptStore store, double duration)
{
    // Changed inside the store's transaction, so that a write of the
    // manifest on another thread is neither lost to this one nor runs into
    // its staging file.
    auto mark = [store = std::move(store), duration, updatedAt = m_clock.wallNow()] {
        (void)store.updateManifest([&](LongSessionTranscriptStore::Manifest& running)
                                       -> Result<LongSessionTranscriptStore::ManifestChange> {
            if (duration > 0) {
                running.sourceDurationSeconds = duration;
                running.durationSeconds = duration;
            }
            running.transcriptionStatus = QStringLiteral("running");
            running.updatedAt = updatedAt;
            return LongSessionTranscriptStore::ManifestChange::write;
        });
    };
    co_await m_storeWriter.run(std::move(mark));
}

QCoro::Task<bool> LongSessionInterruptedImportResume::reserveInsertions(
    LongSessionTranscriptStore store, QList<int> insertions)
{
    auto reserve = [store = std::move(store), insertions = std::move(insertions)] {
        bool reserved = true;
        for (const int index : insertions)
            reserved = reserved && bool(store.reserveSegmentIndexForInsertion(index));
        return reserved;
    };
    co_return co_await m_storeWriter.run(std::move(reserve));
}

QCoro::Task<> LongSessionInterruptedImportResume::recordFailedExport(
    LongSessionTranscriptStore store, WorkItem item, QString error)
{
    LongSessionTranscriptStore::SegmentRecord failed;
    failed.index = item.index;
    failed.startSec = item.startSec;
    failed.endSec = item.endSec;
    failed.status = LongSessionSegmentStatus::failed;
    failed.error = QStringLiteral("resume export: ") + error;
    failed.queuedAt = m_clock.wallNow();
    failed.completedAt = m_clock.wallNow();
    failed.attempt = 1;
    failed.hitTokenLimit = false;
    auto write
        = [store = std::move(store), failed = std::move(failed)] { (void)store.upsertSegments({ failed }); };
    co_await m_storeWriter.run(std::move(write));
}

} // namespace velmora
