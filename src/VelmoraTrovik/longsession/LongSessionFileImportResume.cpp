// The resume of an interrupted file transcription: the time ranges of the
// source that no finished segment covers are cut out of the session's own
// copy of the source again (or taken from a slice file still in the
// session's segments folder), recognised through the slice queue and the
// session finalised like a fresh import. Text already on disk is never
// thrown away.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevisionSeam.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <cerrno>

namespace velmora {

namespace {

using WorkItem = LongSessionFileResumePlanner::WorkItem;
using PlannedSlice = LongSessionFileResumePlanner::Slice;

// The plan cut as a new import cuts its file: a range longer than one slice
// is cut at the quietest probed moments near every ten minutes, so no
// request is longer than a slice. The source is probed only when a range
// needs cutting. Blocks on decoding; runs on the worker pool.
Result<QList<PlannedSlice>> sliceResumePlan(const QList<WorkItem>& plan, const QString& source,
    double sourceDuration, const CancellationToken& cancel, QList<int>* insertions)
{
    using Slicer = LongSessionFileAudioSlicer;
    constexpr double target = Slicer::kImportSliceTargetSeconds;
    // A range may exceed the target by up to the half window without asking for a probe. When
    // every range is that short, the source is not opened here at all.
    const bool needsCuts = std::any_of(plan.cbegin(), plan.cend(), [&](const WorkItem& item) {
        return item.endSec - item.startSec > target + Slicer::kSearchHalfWindowSeconds;
    });
    // The same energy at every moment, so no moment is quieter than another and the probe decides
    // nothing until it is replaced below.
    Slicer::EnergyFunction energy = [](double) { return 1.0f; };
    if (needsCuts) {
        // Without a readable source the cuts fall mechanically; the exports
        // then report the source.
        if (Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source)) {
            // Unlike a source that cannot be opened, a probe that fails, for instance through a
            // cancel, ends the planning with its error.
            Result<Slicer::EnergyFunction> probe = Slicer::makeEnergyProbe(**asset, sourceDuration, cancel);
            if (!probe)
                return std::unexpected(probe.error());
            energy = std::move(*probe);
        }
    }
    const auto cutsOf = [&](double start, double end) {
        // planCutPoints counts from the start of the range while the probe counts from the start
        // of the source, hence the shift on the way in and back out. For a range from 1200 s to
        // 2500 s, a cut planned at 610 s is probed at 1810 s and returned as 1810 s.
        std::vector<double> cuts = Slicer::planCutPoints(end - start, target,
            Slicer::kSearchHalfWindowSeconds, [&](double t) { return energy(start + t); });
        for (double& cut : cuts)
            cut += start;
        // Adding the start back can leave a rounding error, so the last cut is set to the exact
        // end and the pieces close the range. This needs planCutPoints to return at least one cut.
        cuts.back() = end;
        return cuts;
    };
    return LongSessionFileResumePlanner::slicedWorkItems(plan, cutsOf, insertions);
}

// Blocks on decoding and writing; runs on the worker pool.
Result<LongSessionFileSlice> exportResumeSlice(const WorkItem& item, const QString& segmentsFolder,
    const QString& source, GateFileManager& files, const CancellationToken& cancel)
{
    if (!QDir().mkpath(segmentsFolder))
        return std::unexpected(
            FileError::fromErrno(errno ? errno : EACCES, FileAccess::write, segmentsFolder));
    // Written as a negated comparison so that a NaN bound is refused too, along with reversed and
    // too short ranges.
    if (!(item.endSec > item.startSec + LongSessionFileAudioSlicer::kShortestExportedRangeSeconds))
        return std::unexpected(
            LongSessionFileSlicerError { LongSessionFileSlicerError::Code::exportRangeTooShort, {} });
    Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source);
    if (!asset)
        return std::unexpected(asset.error());
    // The times in the name are rounded to whole seconds: item 7 from 1200.4 s to 1799.6 s becomes
    // resume_007_1200_1800.wav. The slice returned below keeps the exact times, so nothing should
    // read them back from the name.
    const QString destination
        = QDir(segmentsFolder)
              .filePath(cformat("resume_%03d_%.0f_%.0f.wav", item.index, item.startSec, item.endSec));
    if (auto written = LongSessionFileAudioSlicer::exportSlice(
            **asset, item.startSec, item.endSec, destination, files, cancel);
        !written)
        return std::unexpected(written.error());
    return LongSessionFileSlice { item.index, item.startSec, item.endSec, destination };
}

// A missing file and one that is not valid UTF-8 both give none, so damaged text is not shown with
// replacement characters. An empty file gives an empty string, which the caller has to test for.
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

void LongSessionFileImport::beginResumeFileTranscription()
{
    // Started through the shared task starter, since the resume asks for the current run's token
    // as its first step.
    beginFileTranscriptionTask([this]() -> QCoro::Task<> { co_await resumeFileTranscription(); });
}

QCoro::Task<> LongSessionFileImport::resumeFileTranscription()
{
    // Taken before the first wait, so this run keeps its own token to the end.
    const CancellationToken cancel = currentFileTranscriptionToken();
    const AppLanguage lang = appLanguage();
    // The object can be destroyed while the coroutine waits, so this is tested after a wait before
    // any member is touched again.
    QPointer self(this);

    // Refused before anything is bound or changed, so the live session stays as it is.
    if (m_viewModel.isLiveActive() || m_liveContinuation) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::fileImportBusy>());
        co_return;
    }
    const LongSessionRecognitionConfiguration configuration
        = m_engineResolver.selectedConfiguration(m_settings);
    if (!configuration.isReady) {
        if (m_operations.onEngineSelectionRequired)
            m_operations.onEngineSelectionRequired();
        co_return;
    }
    m_roads.adoptRecognitionConfiguration(configuration);

    // The session marked as resumable comes first; the store bound at the moment is only the
    // fallback.
    std::optional<QString> directory = m_viewModel.resumableSessionDirectory();
    if (!directory && m_transcriptStore)
        directory = m_transcriptStore->directory();
    if (!directory) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::fileResumeSourceMissing>());
        co_return;
    }
    const LongSessionTranscriptStore store(*directory, m_storeEnvironment);
    // Bound before the manifest is read, so when loading fails the error appears with this session
    // still the active one.
    m_transcriptStore = store;
    m_viewModel.setActiveSessionDirectory(*directory);
    m_viewModel.setSessionBound(true);

    const Result<LongSessionTranscriptStore::Manifest> loaded = store.load();
    if (!loaded) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        co_return;
    }
    // A snapshot for the whole run: the plan, the lookup of stored slices and the count of
    // finished segments all read it. Index reservations and later writes go to the store and do
    // not show here, so its indices are the ones from before any insertion.
    const LongSessionTranscriptStore::Manifest manifest = *loaded;
    // The wait is evaluated first and self tested after it. On false the run ends without a
    // message, as it was cancelled or another session has taken over.
    if (!co_await m_roads.prepareTranscriptRevisionGlossary(store, manifest) || !self)
        co_return;
    m_liveRevisionSeam.reset();

    // Nothing is left to recognise, so no queue is started and finalisation is skipped; only the
    // screen is brought into the finished state.
    if (manifest.isTranscriptionComplete()) {
        m_viewModel.setPhase(LongSessionPhase::completed);
        m_viewModel.setRawEditingAllowed(true);
        m_viewModel.setResumableSessionDirectory(std::nullopt);
        m_viewModel.refreshSourceAudioAvailability();
        co_return;
    }
    const std::optional<QString> source = LongSessionTranscriptStore::findSourceAudioURL(*directory);
    // A live recording has no source to resume from: what a crash cut off
    // it is recognised instead.
    if (!source
        && LongSessionTranscriptStore::inferredSessionOrigin(false, manifest)
            == LongSessionSessionOrigin::live) {
        co_await m_roads.recogniseInterruptedLiveSegments(store, true);
        co_return;
    }
    if (!source) {
        // Without the source no range can be cut. The session is shown as incomplete, and its
        // stored text is not touched.
        m_viewModel.refreshSourceAudioAvailability();
        m_viewModel.setPhase(LongSessionPhase::incomplete);
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::fileResumeSourceMissing>());
        co_return;
    }

    double duration = 0;
    if (manifest.sourceDurationSeconds) {
        duration = *manifest.sourceDurationSeconds;
    } else {
        // The path is copied into the closure because it runs on a worker. An unknown length comes
        // back as 0.
        auto measure = [path = *source] { return Preparation::audioDurationSeconds(path).value_or(0); };
        duration = co_await runBlocking(std::move(measure));
        if (!self)
            co_return;
    }
    // The tolerances come from the class whose evaluate() decides at finalisation whether the
    // session is complete. Keep both on the same limits, or a gap could be left out of the plan
    // and still keep the session incomplete.
    const QList<WorkItem> plan = LongSessionFileResumePlanner::workItems(manifest.segments, duration,
        LongSessionTranscriptionIntegrity::kGapTolerance, LongSessionTranscriptionIntegrity::kEndTolerance);
    if (plan.isEmpty()) {
        co_await finalizeFileTranscription(store, *source, duration);
        // Finalisation may have closed the session as complete; only one still incomplete is told
        // that nothing is left to resume.
        if (self && m_viewModel.phase() == LongSessionPhase::incomplete)
            m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::fileResumeNothingLeft>());
        co_return;
    }

    // finalizeFileTranscription takes this flag as its word that the user stopped the run, so a
    // request left from an earlier run must be cleared before this one starts.
    m_fileTranscriptionCancelRequested = false;
    m_viewModel.setMode(LongSessionMode::file);
    m_viewModel.setPhase(LongSessionPhase::draining);
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.requestHistoryList(false);
    m_viewModel.setResumableSessionDirectory(*directory);
    m_viewModel.refreshSourceAudioAvailability();
    // The callback holds the guarded pointer rather than this, since a delayed update can fire
    // after the object is gone.
    m_partialCoalescer
        = std::make_unique<LongSessionUIUpdateCoalescer>(m_clock, 250, [self](const QString& text) {
              if (self)
                  self->m_viewModel.updatePartialText(text);
          });

    // Loading finishes any interrupted continuation or edit before the
    // transcript is read.
    (void)store.load();
    if (const std::optional<QString> raw = readRaw(*directory); raw && !TextTrimming::isBlank(*raw))
        m_viewModel.loadFormattedRaw(LongSessionRawPresentation(*raw, false));
    m_insights.prepareRollingInsightsForFileImport(m_settings, manifest.insights);

    // Loaded anew instead of writing the snapshot back: the load above may have finished an
    // interrupted write, which the older manifest would undo.
    if (Result<LongSessionTranscriptStore::Manifest> running = store.load()) {
        // An unknown length is not stored, so a 0 never replaces the durations on record.
        if (duration > 0) {
            running->sourceDurationSeconds = duration;
            running->durationSeconds = duration;
        }
        // Stays on disk until finalisation writes complete or incomplete.
        running->transcriptionStatus = QStringLiteral("running");
        running->updatedAt = m_clock.wallNow();
        (void)store.writeManifest(*running);
    }

    const QString segmentsFolder = QDir(*directory).filePath(QStringLiteral("segments"));
    // A cancel while the source is probed leaves nothing to queue; the queue
    // and the finalisation report it.
    QList<int> insertions;
    // The worker fills insertions through a pointer into this coroutine's frame, so the list must
    // not be read before the wait below is over. The other inputs are copied.
    auto cut = [plan, path = *source, duration, cancel, out = &insertions] {
        return sliceResumePlan(plan, path, duration, cancel, out);
    };
    const Result<QList<PlannedSlice>> planned = co_await runBlocking(std::move(cut));
    if (!self)
        co_return;
    bool reserved = true;
    if (planned) {
        // A range cut into several pieces needs more indices than the plan had, and they are
        // reserved before any slice is recorded. After the first refusal the && stops further
        // calls to the store. A failed plan reserves nothing and leaves reserved true.
        for (const int index : insertions)
            reserved = reserved && bool(store.reserveSegmentIndexForInsertion(index));
    }
    if (!reserved) {
        // The failed phase makes finalizeFileTranscription stop after its clean-up, so it does not
        // close the manifest.
        m_viewModel.setPhase(LongSessionPhase::failed);
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
    }

    const auto storedSegment = [&](int index) {
        return std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [&](const auto& segment) { return segment.index == index; });
    };
    // A slice file of this session's own segments folder is recognised again
    // as it is; a path anywhere else is never read or removed.
    const auto ownSliceFile = [&](int index) -> std::optional<QString> {
        // Looked up by the index in the snapshot, so callers pass the planned index, not the one a
        // piece has after insertions.
        const auto stored = storedSegment(index);
        if (stored == manifest.segments.cend() || !stored->audioPath
            || !QFileInfo(*stored->audioPath).isFile()
            || !RootDirectory::contains(segmentsFolder, *stored->audioPath))
            return std::nullopt;
        return *stored->audioPath;
    };
    // Empty when planning failed or an index was refused; the loop then does nothing and the end
    // of the run is left to the code after it.
    const QList<PlannedSlice> pieces = planned && reserved ? *planned : QList<PlannedSlice>();
    QList<LongSessionFileSlice> slices;
    for (const PlannedSlice& piece : pieces) {
        const WorkItem& item = piece.item;
        // Asked before each piece. Slices gathered so far are still handed to the queue, together
        // with the cancelled token.
        if (noteFileTranscriptionCancellation(cancel))
            break;
        if (const std::optional<QString> file = ownSliceFile(piece.plannedIndex)) {
            // A piece that is its whole planned range matches the stored file, so the file is
            // reused without decoding, under the piece's own index and times.
            if (piece.whole) {
                slices.push_back({ item.index, item.startSec, item.endSec, *file });
                continue;
            }
            // The earlier file of a range now cut into slices is not needed again.
            (void)ExecuteSafetyGate::removePermanently(*file, m_files);
        }
        GateFileManager* files = &m_files;
        auto exportItem = [item, segmentsFolder, path = *source, files, cancel] {
            return exportResumeSlice(item, segmentsFolder, path, *files, cancel);
        };
        const Result<LongSessionFileSlice> exported = co_await runBlocking(std::move(exportItem));
        if (!self)
            co_return;
        if (exported) {
            slices.push_back(*exported);
            continue;
        }
        if (exported.error().isCancelled())
            co_return;
        // One failed export does not stop the others. The range is recorded as failed, so it does
        // not count as finished and a later resume can plan it again.
        LongSessionTranscriptStore::SegmentRecord failed;
        failed.index = item.index;
        failed.startSec = item.startSec;
        failed.endSec = item.endSec;
        failed.status = LongSessionSegmentStatus::failed;
        failed.error = QStringLiteral("resume export: ") + exported.error().message(lang);
        failed.queuedAt = m_clock.wallNow();
        failed.completedAt = m_clock.wallNow();
        failed.attempt = 1;
        failed.hitTokenLimit = false;
        (void)store.upsertSegments({ failed });
    }

    // Empty segments count as done because they were recognised and held no text; finalisation
    // counts in the same way.
    const int finished
        = int(std::count_if(manifest.segments.cbegin(), manifest.segments.cend(), [](const auto& segment) {
              return segment.status == LongSessionSegmentStatus::completed
                  || segment.status == LongSessionSegmentStatus::empty;
          }));
    TROVLOG_INFO(Trovlog::session(), "LongSession: file resume items=%ld slices=%ld finished=%ld",
        qint64(plan.size()), qint64(slices.size()), finished);
    // Called here only for the early way out on the failed phase; the queue must not run without
    // its indices.
    if (!reserved) {
        co_await finalizeFileTranscription(store, *source, duration);
        co_return;
    }
    // Read before the list is moved: the arguments of a call are evaluated in no fixed order, so
    // size() inside it could see an emptied list. With 4 segments finished and 3 slices to do, the
    // queue is given 4 and 7.
    const int sliceCount = int(slices.size());
    co_await runFileSliceQueue(
        store, *source, std::move(slices), m_clock.wallNow(), finished, finished + sliceCount, cancel);
    if (!self)
        co_return;
    // Reached after a cancelled or empty queue too, since this step closes the manifest and
    // decides between complete and incomplete.
    co_await finalizeFileTranscription(store, *source, duration);
}

} // namespace velmora
