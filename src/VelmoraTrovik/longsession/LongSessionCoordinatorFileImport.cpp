// The file road up to its slices: staging a file for confirmation, the one
// tracked file-transcription run, the cancel button, and the set-up of a new
// import (a fresh session, a private copy of the audio, its length, the
// slices and the session's own copy of the source) before the slice queue
// and the finalisation take over.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

constexpr double kSliceTargetSeconds = LongSessionFileAudioSlicer::kImportSliceTargetSeconds;
constexpr int kPartialTextIntervalMilliseconds = 250;
const QString kSegmentsFolderName = QStringLiteral("segments");
const QString kImportCopyPrefix = QStringLiteral("velmora-import-");
const QString kRunningStatus = QStringLiteral("running");
const QString kFailedStatus = QStringLiteral("failed");

bool leavesPathFree(const ExecuteSafetyGate::Receipt& receipt)
{
    using Kind = ExecuteSafetyGate::Outcome::Kind;
    const Kind kind = receipt.outcome.kind;
    return kind == Kind::removed || kind == Kind::missing || kind == Kind::trashed;
}

// The file's name without its last extension; the whole name when nothing
// is left.
QString titleFromFileName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : QString();
    return base.isEmpty() ? fileName : base;
}

} // namespace

QString errorDomain(const LongSessionCoordinatorImpl::ImportAudioError&)
{
    return LongSessionCoordinatorImpl::ImportAudioError::kDomain;
}

int errorCode(const LongSessionCoordinatorImpl::ImportAudioError& error)
{
    return int(error.code);
}

QString errorMessage(const LongSessionCoordinatorImpl::ImportAudioError& error, AppLanguage)
{
    switch (error.code) {
    case LongSessionCoordinatorImpl::ImportAudioError::Code::sourceUnavailable:
        return QStringLiteral("文件不存在或无权访问（请改用「点击选择」）");
    case LongSessionCoordinatorImpl::ImportAudioError::Code::staleCopyKept:
        break;
    }
    return QStringLiteral("无法清理导入临时文件");
}

// ---- Staging ----

void LongSessionCoordinatorImpl::chooseFileForImportConfirmation()
{
    presentAudioFileChooser(
        [](LongSessionCoordinatorImpl& self, QString path) { self.stageImportForConfirmation(path); });
}

void LongSessionCoordinatorImpl::stageImportForConfirmation(const QString& path)
{
    const AppLanguage lang = m_settings.appLanguage();
    if (m_viewModel.isLiveActive()) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return;
    }
    // A path that is there must be a plain file, or a link to one, and no
    // playlist; the file is staged, not the link. One that is not there is
    // refused when the import starts.
    const QUrl url = QUrl::fromLocalFile(path);
    const QFileInfo file(path);
    const bool present = file.exists() || file.isSymLink();
    const std::optional<QString> staged = present  ? LongSessionImportTypes::stageableLocalFile(url)
        : LongSessionImportTypes::isSupported(url) ? std::optional<QString>(path)
                                                   : std::nullopt;
    if (staged) {
        m_viewModel.stagePendingImport(*staged);
        m_viewModel.setShowingHistory(false);
        return;
    }
    m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errUnsupportedType>(
        LongSessionL10n::openPanelFileKinds(lang)));
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
}

void LongSessionCoordinatorImpl::startPendingImport()
{
    const std::optional<QString> path = m_viewModel.pendingImportURL();
    if (!path)
        return;
    if (m_viewModel.isLiveActive()) {
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return;
    }
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
    beginFileTranscriptionTask([self = QPointer(this), path = *path]() -> QCoro::Task<> {
        if (self)
            co_await self->transcribeFile(path);
    });
}

// ---- The tracked run ----

void LongSessionCoordinatorImpl::beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation)
{
    if (m_fileTransitionID || m_liveContinuation || hasLiveCaptureResources() || m_viewModel.isLiveActive())
        return;
    const std::optional<TaskHandle> previous = m_fileTranscriptionTask;
    if (previous)
        previous->cancel();
    const QUuid runID = QUuid::createUuid();
    m_fileTranscriptionRunID = runID;
    auto work = [self = QPointer(this), runID, previous, operation = std::move(operation)](
                    CancellationToken token) -> QCoro::Task<> {
        // The older run ends before this one touches the engines.
        if (previous)
            co_await previous->finished();
        if (!self)
            co_return;
        co_await self->m_live.releaseRecognitionRuntimes();
        if (!self || self->m_fileTranscriptionRunID != runID || token.isCancelled())
            co_return;
        co_await operation();
        if (!self)
            co_return;
        co_await self->m_live.releaseRecognitionRuntimes();
        if (!self || self->m_fileTranscriptionRunID != runID)
            co_return;
        self->m_fileTranscriptionTask.reset();
        self->m_fileTranscriptionRunID.reset();
    };
    m_fileTranscriptionTask = spawnTask(std::move(work));
}

CancellationToken LongSessionCoordinatorImpl::currentFileTranscriptionToken() const
{
    return m_fileTranscriptionTask ? m_fileTranscriptionTask->token() : CancellationToken();
}

void LongSessionCoordinatorImpl::cancelFileTranscription()
{
    if (m_viewModel.mode() != LongSessionMode::file || m_viewModel.phase() != LongSessionPhase::draining)
        return;
    m_fileTranscriptionCancelRequested = true;
    // Only text already on screen is a saved transcript to keep.
    const AppLanguage lang = m_settings.appLanguage();
    m_viewModel.setFileImportStatus(TextTrimming::isBlank(m_viewModel.rawText())
            ? LongSessionL10n::fileImportCancelled(lang)
            : LongSessionL10n::fileTranscriptionCancelled(lang));
    if (m_asrWarmupTask) {
        m_asrWarmupTask->cancel();
        m_asrWarmupTask.reset();
    }
    // The Whisper request in flight fails with its server; the Qwen request
    // sees the run's cancellation.
    m_whisperSession->shutdown();
    if (m_fileTranscriptionTask)
        m_fileTranscriptionTask->cancel();
    TROVLOG_INFO(Trovlog::session(), "LongSession: file transcription cancel requested");
}

// ---- The set-up of a new import ----

QCoro::Task<> LongSessionCoordinatorImpl::transcribeFile(QString url)
{
    const AppLanguage lang = m_settings.appLanguage();
    if (m_viewModel.isLiveActive() || m_liveContinuation)
        co_return;
    QPointer<LongSessionCoordinatorImpl> self(this);
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);

    const LongSessionRecognitionConfiguration configuration = m_hooks.fileRecognitionConfiguration
        ? *m_hooks.fileRecognitionConfiguration
        : m_engineResolver.selectedConfiguration(m_settings);
    if (!configuration.isReady) {
        if (m_operations.onEngineSelectionRequired)
            m_operations.onEngineSelectionRequired();
        co_return;
    }
    adoptRecognitionConfiguration(configuration);
    m_fileTranscriptionCancelRequested = false;
    const CancellationToken token = currentFileTranscriptionToken();

    const QString fileName = QFileInfo(url).fileName();
    m_viewModel.setMode(LongSessionMode::file);
    m_viewModel.setSelectedFileName(fileName);
    m_viewModel.setFileImportStatus(LongSessionMessage::of<&LongSessionL10n::preparingAudio>());
    m_viewModel.setFileProgressNotice(std::nullopt);
    m_viewModel.setFileProgressDone(0);
    m_viewModel.setFileProgressTotal(0);
    m_viewModel.setErrorMessage(std::nullopt);
    m_viewModel.setResumableSessionDirectory(std::nullopt);
    m_viewModel.refreshSourceAudioAvailability();

    cancelStructure();
    cancelInsights();
    m_sessionGeneration = QUuid::createUuid();
    const QUuid generation = m_sessionGeneration;
    m_activePartialRequestID.reset();
    m_viewModel.resetTranscript();
    m_transcriptRevisionGlossary = LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty();
    m_transcriptRevisionEnabled = false;
    m_preContextualLiveText.clear();
    m_liveRevisionSeam.reset();
    m_viewModel.setPhase(LongSessionPhase::draining);
    m_viewModel.setShowingHistory(false);
    m_partialCoalescer = std::make_unique<LongSessionUIUpdateCoalescer>(
        m_clock, kPartialTextIntervalMilliseconds, [self](const QString& text) {
            if (self)
                self->m_viewModel.updatePartialText(text);
        });

    // The store is bound before anything exists on disk.
    const LongSessionTranscriptStore store(
        QDir(m_viewModel.historyBaseDirectory()).filePath(UuidText::format(QUuid::createUuid())),
        m_storeEnvironment);
    m_transcriptStore = store;
    const QDateTime started = m_clock.wallNow();
    const std::optional<QString> folderName = LongSessionRecordArchive::normalizedConfiguredFolderName(
        LongSessionSettings(m_settings.defaults()).recordFolderNameStorage());

    const auto recordCreationFailed = [this, lang, store] {
        (void)removeNewFileSessionDirectory(store.directory());
        m_viewModel.setSessionBound(false);
        m_viewModel.setActiveSessionDirectory(std::nullopt);
        m_viewModel.setSessionOrigin(LongSessionSessionOrigin::unknown);
        m_viewModel.setSessionTitle(QString());
        m_viewModel.setPhase(LongSessionPhase::failed);
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
    };
    m_newlyCreatedFileCleanup.reset();
    const Result<Manifest> created = store.create(started, folderName, std::nullopt);
    if (!created) {
        recordCreationFailed();
        co_return;
    }
    // A folder that ends up keeping nothing goes again through this claim;
    // without it the folder stays.
    if (auto claim = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
            ExecuteSafetyGate::WorkDirectoryPurpose::emptyImport,
            QFileInfo(QDir::cleanPath(store.directory())).path(), m_storeEnvironment.files))
        m_newlyCreatedFileCleanup = *claim;

    if (const Result<Manifest> manifest = store.load()) {
        const bool configured = co_await prepareTranscriptRevisionGlossary(store, *manifest);
        if (!self)
            co_return;
        if (!configured) {
            // A cancel ends the session as cancelled, so the screen does not
            // stay draining; a session that took over keeps the screen.
            const bool stillOurs = m_sessionGeneration == generation && m_transcriptStore
                && QDir::cleanPath(m_transcriptStore->directory()) == QDir::cleanPath(store.directory());
            if (stillOurs)
                finishCancelledFilePreparation(store);
            co_return;
        }
    }

    const auto markRunning = [this](std::optional<double> duration) {
        return [this, duration](Manifest& manifest) -> Result<LongSessionTranscriptStore::ManifestChange> {
            if (duration) {
                manifest.sourceDurationSeconds = *duration;
                manifest.durationSeconds = *duration;
            }
            manifest.transcriptionStatus = kRunningStatus;
            manifest.updatedAt = m_clock.wallNow();
            return LongSessionTranscriptStore::ManifestChange::write;
        };
    };
    const QString title = titleFromFileName(fileName);
    if (!store.updateManifest(markRunning(std::nullopt))
        || !store.updateDisplayTitle(title, LongSessionDisplayTitleSource::user)) {
        recordCreationFailed();
        co_return;
    }
    m_viewModel.setActiveSessionDirectory(store.directory());
    m_viewModel.setSessionOrigin(LongSessionSessionOrigin::file);
    m_viewModel.setSessionBound(true);
    m_viewModel.setSessionTitle(title);
    // The header shows the file's length once it is known, never the
    // duration of the session shown before.
    m_viewModel.setElapsedSeconds(0);

    const LongSessionFolderProfile profile
        = longSessionFolderProfile(m_settings, folderName.value_or(QString()));
    if (profile.defaultPromptPurpose) {
        m_viewModel.setInsightPromptPurpose(profile.defaultPromptPurpose);
        m_viewModel.setInsightPromptPurposeSelectedByUser(true);
    }
    m_insights.prepareRollingInsightsForFileImport(m_settings, std::nullopt);
    TROVLOG_INFO(Trovlog::general(), "LongSession: file title default origin=file titleLen=%ld",
        qint64(TextMetrics::graphemeCount(title)));

    // One turn of the event loop, so the new session shows before the
    // heavy work starts.
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await qCoro(turn).waitForTimeout();
    }
    if (!self)
        co_return;

    const std::expected<QString, FileError> workFolder = m_operations.liveWorkFolder
        ? m_operations.liveWorkFolder()
        : std::expected<QString, FileError>(
            std::unexpected(FileError::make(FileErrorCode::NSFileNoSuchFileError)));
    Result<PreparedFileImport> prepared = std::unexpected(Error(ImportAudioError {}));
    if (workFolder) {
        auto prepare = [url, store, folder = *workFolder, files = &m_files, token] {
            return prepareFileImport(url, store, folder, *files, token);
        };
        prepared = co_await runBlocking(std::move(prepare));
        if (!self)
            co_return;
    }
    if (!prepared) {
        if (prepared.error().isCancelled()) {
            finishCancelledFilePreparation(store);
        } else if (const auto shortfall = importDiskShortfall(
                       prepared.error(), url, QFileInfo(QDir::cleanPath(store.directory())).path())) {
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: file preparation failed: disk full need=%ld available=%ld error=%{public}s",
                shortfall->neededBytes, shortfall->availableBytes, prepared.error().message(AppLanguage::en));
            failFilePreparation(store,
                LongSessionL10n::errImportDiskFull(lang, shortfall->neededBytes, shortfall->availableBytes),
                std::nullopt);
        } else {
            failFilePreparation(store, LongSessionL10n::errReadAudioFile(lang), std::nullopt);
        }
        co_return;
    }
    if (m_fileTranscriptionCancelRequested || token.isCancelled()) {
        finishCancelledFilePreparation(store);
        co_return;
    }

    const double duration = prepared->duration;
    const std::optional<double> knownDuration = duration > 0 ? std::optional(duration) : std::nullopt;
    m_viewModel.setElapsedSeconds(knownDuration.value_or(0));
    if (const auto running = store.updateManifest(markRunning(knownDuration)); !running) {
        const auto shortfall
            = importDiskShortfall(running.error(), url, QFileInfo(QDir::cleanPath(store.directory())).path());
        if (shortfall)
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: file preparation failed: disk full need=%ld available=%ld",
                shortfall->neededBytes, shortfall->availableBytes);
        failFilePreparation(store,
            shortfall
                ? LongSessionL10n::errImportDiskFull(lang, shortfall->neededBytes, shortfall->availableBytes)
                : LongSessionL10n::errCreateRecord(lang, QString()),
            knownDuration);
        co_return;
    }

    const int plannedTotal = std::max<int>(1, int(prepared->initialSlices.size()));
    co_await runFileSliceQueue(store, prepared->localURL, prepared->initialSlices, started, 0, plannedTotal);
    if (!self)
        co_return;
    co_await finalizeFileTranscription(store, prepared->localURL, duration);
}

Result<LongSessionCoordinatorImpl::PreparedFileImport> LongSessionCoordinatorImpl::prepareFileImport(
    const QString& sourceURL, const LongSessionTranscriptStore& store, const QString& workFolder,
    GateFileManager& files, const CancellationToken& cancel)
{
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    const AtomicFaultHook& faultHook = store.environment().faultHook;
    // A regular file this process can read is read where it is: the
    // session's own copy is made from it at once, and the slices are cut
    // from that copy in one decoding pass, so a crash while slicing leaves a
    // session that can be resumed. Anything else is first copied aside.
    struct CopyRemoval {
        GateFileManager& files;
        QString folder;
        std::optional<QString> path;
        void remove()
        {
            if (path)
                (void)ExecuteSafetyGate::removePermanently(*path, files, folder);
            path.reset();
        }
        ~CopyRemoval() { remove(); }
    } removal { files, workFolder, std::nullopt };
    QString readFrom = sourceURL;
    if (!isReadableRegularFile(sourceURL)) {
        const Result<QString> copy = materializeImportAudio(sourceURL, workFolder, files);
        if (!copy)
            return std::unexpected(copy.error());
        removal.path = *copy;
        readFrom = *copy;
        if (cancel.isCancelled())
            return std::unexpected(Error::cancelled());
    }
    const Result<QString> local = store.persistSourceAudio(readFrom);
    if (!local)
        return std::unexpected(local.error());
    removal.remove();

    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    const double duration = audioDurationSeconds(*local).value_or(0);
    const QString segments = PosixFile::join(store.directory(), kSegmentsFolderName);
    Result<QList<LongSessionFileSlice>> slices
        = LongSessionFileAudioSlicer::slice(*local, segments, kSliceTargetSeconds, files, cancel, faultHook);
    if (slices && cancel.isCancelled())
        slices = std::unexpected(Error::cancelled());
    if (!slices) {
        if (const auto entries = longsession_store::directoryEntries(segments)) {
            for (const QString& name : *entries)
                (void)ExecuteSafetyGate::removePermanently(PosixFile::join(segments, name), files);
        }
        return std::unexpected(slices.error());
    }
    return PreparedFileImport { *local, duration, std::move(*slices) };
}

bool LongSessionCoordinatorImpl::isReadableRegularFile(const QString& path)
{
    struct stat info { };
    if (::stat(PosixFile::encode(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(PosixFile::encode(path).constData(), R_OK) == 0;
}

std::optional<LongSessionCoordinatorImpl::DiskShortfall> LongSessionCoordinatorImpl::importDiskShortfall(
    const Error& error, const QString& sourceURL, const QString& sessionsBase)
{
    const FileError* file = error.as<FileError>();
    if (!file || !file->isOutOfSpace())
        return std::nullopt;
    // The session's copy of the source and its slices as 16 kHz mono 16-bit
    // WAVE files.
    const qint64 source = std::max<qint64>(QFileInfo(sourceURL).size(), 0);
    const double seconds = audioDurationSeconds(sourceURL).value_or(0);
    const qint64 slices = qint64(std::ceil(seconds)) * LongSessionFileAudioSlicer::kSliceSampleRate * 2;
    return DiskShortfall { source + slices, PosixFile::availableBytes(sessionsBase).value_or(0) };
}

Result<QString> LongSessionCoordinatorImpl::materializeImportAudio(
    const QString& source, const QString& workFolder, GateFileManager& files)
{
    if (!QFileInfo::exists(source))
        return std::unexpected(Error(ImportAudioError { ImportAudioError::Code::sourceUnavailable }));
    const QString name = kImportCopyPrefix + UuidText::format(QUuid::createUuid()) + u'.'
        + LongSessionImportTypes::copyExtension(source);
    const QString target = PosixFile::join(workFolder, name);
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        if (!leavesPathFree(ExecuteSafetyGate::removePermanently(target, files, workFolder)))
            return std::unexpected(Error(ImportAudioError { ImportAudioError::Code::staleCopyKept }));
    }
    // Made 0600 under a staging name and moved into place without replacing.
    if (auto copied = longsession_store::copyFileNoReplace(source, workFolder, name, {}); !copied)
        return std::unexpected(Error(copied.error()));
    return target;
}

std::optional<double> LongSessionCoordinatorImpl::audioDurationSeconds(const QString& path)
{
    auto asset = MediaReader::open(path);
    if (!asset)
        return std::nullopt;
    const Result<std::optional<double>> duration = (*asset)->durationSeconds(CancellationToken());
    if (!duration || !*duration || !std::isfinite(**duration) || **duration <= 0)
        return std::nullopt;
    return **duration;
}

std::optional<LongSessionCoordinatorImpl::DiskShortfall> LongSessionCoordinatorImpl::storeDiskShortfall(
    const Error& error, const QString& directory)
{
    const FileError* file = error.as<FileError>();
    if (!file || !file->isOutOfSpace())
        return std::nullopt;
    constexpr qint64 kMargin = 1'000'000;
    qint64 files = 0;
    for (const QString& name :
        { LongSessionTranscriptStore::manifestFileName(), LongSessionTranscriptStore::rawFileName() })
        files += std::max<qint64>(QFileInfo(PosixFile::join(directory, name)).size(), 0);
    return DiskShortfall { files + kMargin, PosixFile::availableBytes(directory).value_or(0) };
}

// ---- The endings of the set-up ----

void LongSessionCoordinatorImpl::finishCancelledFilePreparation(const LongSessionTranscriptStore& store)
{
    const AppLanguage lang = m_settings.appLanguage();
    m_transcriptStore.reset();
    clearWorkbenchSessionStateAfterDiscard();
    // Nothing was recognised yet, so nothing of the new session is kept.
    (void)removeNewFileSessionDirectory(store.directory());
    const QString cancelled = LongSessionL10n::fileImportCancelled(lang);
    m_viewModel.setErrorMessage(cancelled);
    m_viewModel.setFileImportStatus(cancelled);
    m_viewModel.setPhase(LongSessionPhase::idle);
    finishFileSessionCleanup();
}

void LongSessionCoordinatorImpl::failFilePreparation(
    const LongSessionTranscriptStore& store, const QString& message, std::optional<double> duration)
{
    m_viewModel.setPhase(LongSessionPhase::failed);
    m_viewModel.setErrorMessage(message);
    // No import runs any more; the error says why.
    m_viewModel.setFileImportStatus(QString());
    // The session recognised nothing: its folder goes, or is closed as failed
    // when it cannot.
    if (!removeNewFileSessionDirectory(store.directory()))
        (void)store.markTerminal(m_clock.wallNow(), duration, 0, kFailedStatus);
    finishFileSessionCleanup();
}

bool LongSessionCoordinatorImpl::removeNewFileSessionDirectory(const QString& directory)
{
    if (!m_newlyCreatedFileCleanup
        || CanonicalPath::resolved(directory) != CanonicalPath::resolved(m_newlyCreatedFileCleanup->url))
        return false;
    // A record written for the session keeps it.
    {
        QFile archive(QDir(directory).filePath(QStringLiteral("record-archive.json")));
        if (archive.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(archive.readAll()).isObject())
            return false;
    }
    // Loading finishes an interrupted write; the gate then removes only a
    // folder whose transcripts are blank and whose manifest counts nothing.
    (void)LongSessionTranscriptStore(directory, m_storeEnvironment).load();
    if (!ExecuteSafetyGate::removeClaimedWorkDirectory(*m_newlyCreatedFileCleanup, m_storeEnvironment.files))
        return false;
    m_newlyCreatedFileCleanup.reset();
    // Nothing stays bound to the folder that went.
    if (m_transcriptStore && QDir::cleanPath(m_transcriptStore->directory()) == QDir::cleanPath(directory))
        m_transcriptStore.reset();
    if (m_viewModel.activeSessionDirectory()
        && QDir::cleanPath(*m_viewModel.activeSessionDirectory()) == QDir::cleanPath(directory)) {
        m_viewModel.setActiveSessionDirectory(std::nullopt);
        m_viewModel.setSessionBound(false);
    }
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
    return true;
}

void LongSessionCoordinatorImpl::finishFileSessionCleanup()
{
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
    m_viewModel.refreshStatusDetail(m_settings.appLanguage());
    if (m_asrWarmupTask) {
        m_asrWarmupTask->cancel();
        m_asrWarmupTask.reset();
    }
    m_liveAsr->shutdown();
    m_whisperSession->shutdown();
    m_partialCoalescer.reset();
}

void LongSessionCoordinatorImpl::chooseAndTranscribeFile()
{
    presentAudioFileChooser([](LongSessionCoordinatorImpl& self, QString path) {
        self.beginFileTranscriptionTask([weak = QPointer(&self), path]() -> QCoro::Task<> {
            if (weak)
                co_await weak->transcribeFile(path);
        });
    });
}

void LongSessionCoordinatorImpl::presentAudioFileChooser(
    std::function<void(LongSessionCoordinatorImpl& self, QString path)> chosen)
{
    if (m_viewModel.isLiveActive() || !m_operations.chooseAudioFile)
        return;
    const QString message
        = LongSessionL10n::openPanelMessage(
        m_settings.appLanguage(), LongSessionL10n::openPanelFileKinds(m_settings.appLanguage()));
    QPointer<LongSessionCoordinatorImpl> weak(this);
    m_operations.chooseAudioFile(message, [weak, chosen = std::move(chosen)](std::optional<QString> path) {
        if (weak && path)
            chosen(*weak, *path);
    });
}

} // namespace velmora
