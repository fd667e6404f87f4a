// The resume of an interrupted file transcription: the time ranges of the
// source that no finished segment covers are cut out of the session's own
// copy of the source again (or taken from a slice file still in the
// session's segments folder), recognised through the slice queue and the
// session finalised like a fresh import. Text already on disk is never
// thrown away.

#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <cerrno>

namespace velmora {

namespace {

using WorkItem = LongSessionFileResumePlanner::WorkItem;

// Blocks on decoding and writing; runs on the worker pool.
Result<LongSessionFileSlice> exportResumeSlice(const WorkItem& item, const QString& segmentsFolder,
    const QString& source, GateFileManager& files, const CancellationToken& cancel)
{
    if (!QDir().mkpath(segmentsFolder))
        return std::unexpected(FileError::fromErrno(errno ? errno : EACCES, FileAccess::write, segmentsFolder));
    // The comparison is negated so that a NaN start or end is refused too, along with a range no
    // longer than the shortest exportable one.
    if (!(item.endSec > item.startSec + LongSessionFileAudioSlicer::kShortestExportedRangeSeconds))
        return std::unexpected(
            LongSessionFileSlicerError { LongSessionFileSlicerError::Code::exportRangeTooShort, {} });
    Result<std::unique_ptr<MediaReader>> asset = MediaReader::open(source);
    if (!asset)
        return std::unexpected(asset.error());
    // Item 7 from 120.4 to 185.6 seconds is written as resume_007_120_186.wav. The times in the
    // name are rounded, so the exact range travels in the returned slice.
    const QString destination = QDir(segmentsFolder)
                                    .filePath(cformat("resume_%03d_%.0f_%.0f.wav", item.index, item.startSec,
                                        item.endSec));
    if (auto written
        = LongSessionFileAudioSlicer::exportSlice(**asset, item.startSec, item.endSec, destination, files, cancel);
        !written)
        return std::unexpected(written.error());
    return LongSessionFileSlice { item.index, item.startSec, item.endSec, destination };
}

// Gives none when the file cannot be opened or is not valid UTF-8, so the caller shows nothing
// rather than damaged text. An empty file gives an empty string, not none.
std::optional<QString> readRaw(const QString& directory)
{
    QFile file(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    // The decoder works lazily: assigning to a QString is what runs it, so the error flag means
    // something only after that assignment.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void LongSessionCoordinator::beginResumeFileTranscription()
{
    beginFileTranscriptionTask([this]() -> QCoro::Task<> { co_await resumeFileTranscription(); });
}

// The refusals for live work, a missing engine and a missing directory come before the store is
// bound, so they leave the current binding alone. From the binding on, an early return leaves this
// session bound on the screen.
QCoro::Task<> LongSessionCoordinator::resumeFileTranscription()
{
    // Taken before the first suspension, so that the whole resume watches the token of its own
    // run.
    const CancellationToken cancel = currentFileTranscriptionToken();
    const AppLanguage lang = m_settings.appLanguage();
    // The coordinator can be destroyed while this coroutine is suspended. Members are touched
    // after a co_await only once this pointer has been checked, and a new co_await needs the same
    // check.
    QPointer self(this);

    if (m_viewModel.isLiveActive() || m_liveContinuation) {
        m_viewModel.setErrorMessage(LongSessionL10n::fileImportBusy(lang));
        co_return;
    }
    const LongSessionRecognitionConfiguration configuration = m_engineResolver.selectedConfiguration(m_settings);
    if (!configuration.isReady) {
        if (m_operations.onEngineSelectionRequired)
            m_operations.onEngineSelectionRequired();
        co_return;
    }
    adoptRecognitionConfiguration(configuration);

    // The directory offered for a resume wins; the store already bound is only the fallback.
    std::optional<QString> directory = m_viewModel.resumableSessionDirectory();
    if (!directory && m_transcriptStore)
        directory = m_transcriptStore->directory();
    if (!directory) {
        m_viewModel.setErrorMessage(LongSessionL10n::fileResumeSourceMissing(lang));
        co_return;
    }
    const LongSessionTranscriptStore store(*directory, m_storeEnvironment);
    m_transcriptStore = store;
    m_viewModel.setActiveSessionDirectory(*directory);
    m_viewModel.setSessionBound(true);

    const Result<LongSessionTranscriptStore::Manifest> loaded = store.load();
    if (!loaded) {
        m_viewModel.setErrorMessage(LongSessionL10n::errCreateRecord(lang, QString()));
        co_return;
    }
    // The plan, the search for stored slice files and the finished count all read this one
    // snapshot. Records written further down do not show up in it.
    const LongSessionTranscriptStore::Manifest manifest = *loaded;
    if (!co_await prepareTranscriptRevisionGlossary(store, manifest) || !self)
        co_return;
    // The first resumed slice must not be revised against the tail of whatever was recognised
    // before.
    m_liveRevisionSeam.reset();

    // A session that is already complete needs no recognition: editing is unlocked and the resume
    // offer withdrawn.
    if (manifest.isTranscriptionComplete()) {
        m_viewModel.setPhase(LongSessionPhase::completed);
        m_viewModel.setRawEditingAllowed(true);
        m_viewModel.setResumableSessionDirectory(std::nullopt);
        m_viewModel.refreshSourceAudioAvailability();
        co_return;
    }
    const std::optional<QString> source = LongSessionTranscriptStore::findSourceAudioURL(*directory);
    if (!source) {
        m_viewModel.refreshSourceAudioAvailability();
        m_viewModel.setPhase(LongSessionPhase::incomplete);
        m_viewModel.setErrorMessage(LongSessionL10n::fileResumeSourceMissing(lang));
        co_return;
    }

    // Zero stands for an unknown length. The manifest's figure is preferred; otherwise the source
    // is opened on the worker pool, because reading a media file blocks.
    double duration = 0;
    if (manifest.sourceDurationSeconds) {
        duration = *manifest.sourceDurationSeconds;
    } else {
        auto measure = [path = *source] { return audioDurationSeconds(path).value_or(0); };
        duration = co_await runBlocking(std::move(measure));
        if (!self)
            co_return;
    }
    const QList<WorkItem> plan = LongSessionFileResumePlanner::workItems(manifest.segments, duration,
        LongSessionTranscriptionIntegrity::kGapTolerance, LongSessionTranscriptionIntegrity::kEndTolerance);
    // With nothing left to cut, the session is only judged again. The extra message appears just
    // when that judgement still leaves it incomplete.
    if (plan.isEmpty()) {
        co_await finalizeFileTranscription(store, *source, duration);
        if (self && m_viewModel.phase() == LongSessionPhase::incomplete)
            m_viewModel.setErrorMessage(LongSessionL10n::fileResumeNothingLeft(lang));
        co_return;
    }

    // A cancel left over from an earlier run must not count against this one.
    m_fileTranscriptionCancelRequested = false;
    m_viewModel.setMode(LongSessionMode::file);
    m_viewModel.setPhase(LongSessionPhase::draining);
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.setShowingHistory(false);
    // The session stays on offer for a resume while it runs, also when its directory came from the
    // bound store.
    m_viewModel.setResumableSessionDirectory(*directory);
    m_viewModel.refreshSourceAudioAvailability();
    // The callback holds the guarded pointer, so a delivery after the coordinator is gone does
    // nothing.
    m_partialCoalescer = std::make_unique<LongSessionUIUpdateCoalescer>(
        m_clock, 250, [self](const QString& text) {
            if (self)
                self->m_viewModel.updatePartialText(text);
        });

    // Loading finishes any interrupted continuation or edit before the
    // transcript is read.
    (void)store.load();
    if (const std::optional<QString> raw = readRaw(*directory); raw && !TextTrimming::isBlank(*raw))
        m_viewModel.loadFormattedRaw(LongSessionRawPresentation(*raw, false));
    prepareRollingInsightsForFileImport(m_settings, manifest.insights);

    // The manifest is loaded afresh rather than written from the snapshot, which would undo what
    // reached the disk since. When loading fails, only the running mark is skipped and the resume
    // goes on.
    if (Result<LongSessionTranscriptStore::Manifest> running = store.load()) {
        // An unknown length of zero must not overwrite the durations already stored.
        if (duration > 0) {
            running->sourceDurationSeconds = duration;
            running->durationSeconds = duration;
        }
        running->transcriptionStatus = QStringLiteral("running");
        running->updatedAt = m_clock.wallNow();
        (void)store.writeManifest(*running);
    }

    const QString segmentsFolder = QDir(*directory).filePath(QStringLiteral("segments"));
    QList<LongSessionFileSlice> slices;
    for (const WorkItem& item : plan) {
        // A cancel seen here ends the cutting only: the slices gathered so far still go to the
        // queue, together with the token, and the session is still finalised.
        if (noteFileTranscriptionCancellation(cancel))
            break;
        // A slice file of this session's own segments folder is recognised
        // again as it is; a path anywhere else is never read.
        const auto stored = std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [&](const auto& segment) { return segment.index == item.index; });
        if (stored != manifest.segments.cend() && stored->audioPath && QFileInfo(*stored->audioPath).isFile()
            && RootDirectory::contains(segmentsFolder, *stored->audioPath)) {
            slices.push_back({ item.index, item.startSec, item.endSec, *stored->audioPath });
            continue;
        }
        // The worker gets copies and a pointer to the file manager, which outlives the
        // coordinator, so it never reaches through this.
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
        // A range that cannot be cut becomes a failed record, and the loop moves on, so one bad
        // range does not hold back the others.
        LongSessionTranscriptStore::SegmentRecord failed;
        failed.index = item.index;
        failed.startSec = item.startSec;
        failed.endSec = item.endSec;
        failed.status = QStringLiteral("failed");
        failed.error = QStringLiteral("resume export: ") + exported.error().message(lang);
        failed.queuedAt = m_clock.wallNow();
        failed.completedAt = m_clock.wallNow();
        failed.attempt = 1;
        failed.hitTokenLimit = false;
        (void)store.upsertSegments({ failed });
    }

    // Segments found empty count as finished, since there is nothing more to recognise in them;
    // failed ones do not.
    const int finished = int(std::count_if(manifest.segments.cbegin(), manifest.segments.cend(), [](const auto& segment) {
        return segment.status == QLatin1String("completed") || segment.status == QLatin1String("empty");
    }));
    TROVLOG_INFO(Trovlog::session(), "LongSession: file resume items=%ld slices=%ld finished=%ld",
        qint64(plan.size()), qint64(slices.size()), finished);
    // Read before the list is moved from, as the order in which call arguments are evaluated is
    // not fixed.
    const int sliceCount = int(slices.size());
    // With 40 finished segments and 6 planned items of which one failed to export, the queue
    // starts at 40 of a planned 45.
    co_await runFileSliceQueue(store, *source, std::move(slices), m_clock.wallNow(), finished,
        finished + sliceCount, cancel);
    if (!self)
        co_return;
    co_await finalizeFileTranscription(store, *source, duration);
}

} // namespace velmora
