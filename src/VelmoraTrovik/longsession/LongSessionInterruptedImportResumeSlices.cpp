// The second half of the resume of an interrupted file transcription: the
// ranges of the plan are cut to slice length, exported from the session's
// own copy of the source (or taken from a slice file still in its segments
// folder), recognised through the file import's slice queue and the session
// finalised. The engine the resume runs on is chosen here too.

#include "VelmoraTrovik/longsession/LongSessionInterruptedImportResume.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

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
    const bool needsCuts = std::any_of(plan.cbegin(), plan.cend(), [&](const WorkItem& item) {
        return item.endSec - item.startSec > target + Slicer::kSearchHalfWindowSeconds;
    });
    Slicer::EnergyFunction energy = [](double) { return 1.0f; };
    if (needsCuts) {
        // Without a readable source the cuts fall mechanically; the exports
        // then report the source.
        if (Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source)) {
            Result<Slicer::EnergyFunction> probe = Slicer::makeEnergyProbe(**asset, sourceDuration, cancel);
            if (!probe)
                return std::unexpected(probe.error());
            energy = std::move(*probe);
        }
    }
    const auto cutsOf = [&](double start, double end) {
        std::vector<double> cuts = Slicer::planCutPoints(end - start, target,
            Slicer::kSearchHalfWindowSeconds, [&](double t) { return energy(start + t); });
        for (double& cut : cuts)
            cut += start;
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
    if (!(item.endSec > item.startSec + LongSessionFileAudioSlicer::kShortestExportedRangeSeconds))
        return std::unexpected(
            LongSessionFileSlicerError { LongSessionFileSlicerError::Code::exportRangeTooShort, {} });
    Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source);
    if (!asset)
        return std::unexpected(asset.error());
    const QString destination
        = QDir(segmentsFolder)
              .filePath(cformat("resume_%03d_%.0f_%.0f.wav", item.index, item.startSec, item.endSec));
    if (auto written = LongSessionFileAudioSlicer::exportSlice(
            **asset, item.startSec, item.endSec, destination, files, cancel);
        !written)
        return std::unexpected(written.error());
    return LongSessionFileSlice { item.index, item.startSec, item.endSec, destination };
}

} // namespace

bool LongSessionInterruptedImportResume::adoptSelectedConfiguration()
{
    const LongSessionRecognitionConfiguration configuration
        = m_engineResolver.selectedConfiguration(m_settings);
    if (!configuration.isReady) {
        m_steps.requestEngineSelection();
        return false;
    }
    m_engines.adoptRecognitionConfiguration(configuration);
    return true;
}

QCoro::Task<> LongSessionInterruptedImportResume::resumeUncovered(LongSessionTranscriptStore store,
    QString directory, QString source, double duration, QList<WorkItem> plan,
    QList<LongSessionSegmentRecord> segments, CancellationToken cancel, AppLanguage lang)
{
    QPointer self(this);

    const QString segmentsFolder = QDir(directory).filePath(QStringLiteral("segments"));
    // A cancel while the source is probed leaves nothing to queue; the queue
    // and the finalisation report it.
    QList<int> insertions;
    auto cut = [plan, path = source, duration, cancel, out = &insertions] {
        return sliceResumePlan(plan, path, duration, cancel, out);
    };
    const Result<QList<PlannedSlice>> planned = co_await runBlocking(std::move(cut));
    if (!self)
        co_return;
    bool reserved = true;
    if (planned) {
        QCoro::Task<bool> reserving = reserveInsertions(store, insertions);
        reserved = co_await std::move(reserving);
        if (!self)
            co_return;
    }
    if (!reserved) {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileRecordNotWritten)) {
            // The error line stands, and the finalisation below still ends
            // the run and releases its engines.
        }
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
    }

    const auto storedSegment = [&](int index) {
        return std::find_if(segments.cbegin(), segments.cend(),
            [&](const auto& segment) { return segment.index == index; });
    };
    // A slice file of this session's own segments folder is recognised again
    // as it is; a path anywhere else is never read or removed.
    const auto ownSliceFile = [&](int index) -> std::optional<QString> {
        const auto stored = storedSegment(index);
        if (stored == segments.cend() || !stored->audioPath
            || !QFileInfo(*stored->audioPath).isFile()
            || !RootDirectory::contains(segmentsFolder, *stored->audioPath))
            return std::nullopt;
        return *stored->audioPath;
    };
    const QList<PlannedSlice> pieces = planned && reserved ? *planned : QList<PlannedSlice>();
    QList<LongSessionFileSlice> slices;
    for (const PlannedSlice& piece : pieces) {
        const WorkItem& item = piece.item;
        if (m_steps.noteCancellation(cancel))
            break;
        if (const std::optional<QString> file = ownSliceFile(piece.plannedIndex)) {
            if (piece.whole) {
                slices.push_back({ item.index, item.startSec, item.endSec, *file });
                continue;
            }
            // The earlier file of a range now cut into slices is not needed again.
            (void)ExecuteSafetyGate::removePermanently(*file, m_files);
        }
        GateFileManager* files = &m_files;
        auto exportItem = [item, segmentsFolder, path = source, files, cancel] {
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
        QCoro::Task<> recording = recordFailedExport(store, item, exported.error().message(lang));
        co_await std::move(recording);
        if (!self)
            co_return;
    }

    const int finished
        = int(std::count_if(segments.cbegin(), segments.cend(), [](const auto& segment) {
              return segment.status == LongSessionSegmentStatus::completed
                  || segment.status == LongSessionSegmentStatus::empty;
          }));
    TROVLOG_INFO(Trovlog::session(), "LongSession: file resume items=%ld slices=%ld finished=%ld",
        qint64(plan.size()), qint64(slices.size()), finished);
    if (!reserved) {
        co_await m_steps.finalize(store, source, duration);
        co_return;
    }
    const int sliceCount = int(slices.size());
    co_await m_steps.runSliceQueue(
        store, source, std::move(slices), m_clock.wallNow(), finished, finished + sliceCount, cancel);
    if (!self)
        co_return;
    co_await m_steps.finalize(store, source, duration);
}

} // namespace velmora
