// The file road up to its slices: staging a file for confirmation, the one
// tracked file-transcription run, the cancel button, and the set-up of a new
// import (a fresh session, a private copy of the audio, its length, the
// slices and the session's own copy of the source) before the slice queue
// and the finalisation take over; and the start-up sweep of crashed imports.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionInterruptedImportSweep.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

constexpr int kPartialTextIntervalMilliseconds = 250;
const QString kRunningStatus = QStringLiteral("running");
const QString kFailedStatus = QStringLiteral("failed");

// The file's name without its last extension; the whole name when nothing
// is left.
QString titleFromFileName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : QString();
    return base.isEmpty() ? fileName : base;
}

// The engine the settings select.
class SelectedFileImportEngine final : public LongSessionFileImportEngine {
public:
    SelectedFileImportEngine(const LongSessionEngineResolver& resolver, AppSettings& settings)
        : m_resolver(resolver), m_settings(settings)
    {
    }
    LongSessionRecognitionConfiguration configuration() const override
    {
        return m_resolver.selectedConfiguration(m_settings);
    }

private:
    const LongSessionEngineResolver& m_resolver;
    AppSettings& m_settings;
};

} // namespace

LongSessionFileImport::LongSessionFileImport(LongSessionCoordinatorDependencies& services,
    LongSessionBoundSession& session, LongSessionFileImportRoads& roads,
    LongSessionTranscriptionInsights& insights, Seams seams)
    : m_roads(roads)
    , m_insights(insights)
    , m_engine(seams.engine
              ? std::move(seams.engine)
              : std::make_shared<SelectedFileImportEngine>(services.engineResolver, services.settings))
    , m_givenSliceRecognition(std::move(seams.sliceRecognition))
    , m_sliceRecognition(m_givenSliceRecognition ? *m_givenSliceRecognition
                                                 : static_cast<LongSessionFileSliceRecognition&>(*this))
    , m_viewModel(services.viewModel)
    , m_settings(services.settings)
    , m_engineResolver(services.engineResolver)
    , m_storeEnvironment(services.storeEnvironment)
    , m_clock(services.clock)
    , m_files(services.files)
    , m_warmPool(services.warmPool)
    , m_heavyTasks(services.heavyTasks)
    , m_operations(services.operations)
    , m_whisperService(services.whisperService)
    , m_liveAsr(session.m_liveAsr)
    , m_whisperSession(services.whisperSession)
    , m_recognitionConfiguration(session.m_recognitionConfiguration)
    , m_asrWarmupTask(session.m_asrWarmupTask)
    , m_transcriptStore(session.m_transcriptStore)
    , m_sessionGeneration(session.m_sessionGeneration)
    , m_liveContinuation(session.m_liveContinuation)
    , m_activePartialRequestID(session.m_activePartialRequestID)
    , m_transcriptRevisionGlossary(*session.m_transcriptRevisionGlossary)
    , m_transcriptRevisionEnabled(session.m_transcriptRevisionEnabled)
    , m_preContextualLiveText(session.m_preContextualLiveText)
    , m_liveRevisionSeam(session.m_liveRevisionSeam)
    , m_partialCoalescer(session.m_partialCoalescer)
    , m_fileTransitionID(session.m_fileTransitionID)
{
}

LongSessionFileImport::~LongSessionFileImport() = default;

AppLanguage LongSessionFileImport::appLanguage() const
{
    return m_settings.appLanguage();
}

QString LongSessionFileImport::invocationContractID()
{
    return QStringLiteral("long-session-file-json-default-fa-v1");
}

// ---- Staging ----

void LongSessionFileImport::chooseFileForImportConfirmation()
{
    presentAudioFileChooser(
        [](LongSessionFileImport& self, QString path) { self.stageImportForConfirmation(path); });
}

void LongSessionFileImport::stageImportForConfirmation(const QString& path)
{
    const AppLanguage lang = appLanguage();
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
        m_viewModel.requestHistoryList(false);
        return;
    }
    m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errUnsupportedType>(
        LongSessionL10n::openPanelFileKinds(lang)));
    m_viewModel.setPendingImportURL(std::nullopt);
    m_viewModel.setPendingImportDisplayName(std::nullopt);
}

void LongSessionFileImport::startPendingImport()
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

void LongSessionFileImport::beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation)
{
    if (m_fileTransitionID || m_liveContinuation || m_roads.hasLiveCaptureResources()
        || m_viewModel.isLiveActive())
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
        co_await self->m_roads.releaseRecognitionRuntimes();
        if (!self || self->m_fileTranscriptionRunID != runID || token.isCancelled())
            co_return;
        co_await operation();
        if (!self)
            co_return;
        co_await self->m_roads.releaseRecognitionRuntimes();
        if (!self || self->m_fileTranscriptionRunID != runID)
            co_return;
        self->m_fileTranscriptionTask.reset();
        self->m_fileTranscriptionRunID.reset();
    };
    m_fileTranscriptionTask = spawnTask(std::move(work));
}

CancellationToken LongSessionFileImport::currentFileTranscriptionToken() const
{
    return m_fileTranscriptionTask ? m_fileTranscriptionTask->token() : CancellationToken();
}

void LongSessionFileImport::requestCancel(bool cancelTask)
{
    m_fileTranscriptionCancelRequested = true;
    if (cancelTask && m_fileTranscriptionTask)
        m_fileTranscriptionTask->cancel();
}

void LongSessionFileImport::forgetRun(const std::optional<QUuid>& runID)
{
    if (m_fileTranscriptionRunID == runID) {
        m_fileTranscriptionTask.reset();
        m_fileTranscriptionRunID.reset();
    }
}

// ---- The set-up of a new import ----

QCoro::Task<> LongSessionFileImport::transcribeFile(QString url)
{
    const AppLanguage lang = appLanguage();
    if (m_viewModel.isLiveActive() || m_liveContinuation)
        co_return;
    QPointer<LongSessionFileImport> self(this);
    m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);

    const LongSessionRecognitionConfiguration configuration = m_engine->configuration();
    if (!configuration.isReady) {
        if (m_operations.onEngineSelectionRequired)
            m_operations.onEngineSelectionRequired();
        co_return;
    }
    m_roads.adoptRecognitionConfiguration(configuration);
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

    m_roads.cancelStructure();
    m_insights.cancelInsights();
    m_sessionGeneration = QUuid::createUuid();
    const QUuid generation = m_sessionGeneration;
    m_activePartialRequestID.reset();
    m_viewModel.resetTranscript();
    m_transcriptRevisionGlossary = LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty();
    m_transcriptRevisionEnabled = false;
    m_preContextualLiveText.clear();
    m_liveRevisionSeam.reset();
    m_viewModel.setPhase(LongSessionPhase::draining);
    m_viewModel.requestHistoryList(false);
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
        const bool configured = co_await m_roads.prepareTranscriptRevisionGlossary(store, *manifest);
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
    Result<Preparation::PreparedFileImport> prepared
        = std::unexpected(Error(Preparation::ImportAudioError {}));
    if (workFolder) {
        auto prepare = [url, store, folder = *workFolder, files = &m_files, token] {
            return Preparation::prepareFileImport(url, store, folder, *files, token);
        };
        prepared = co_await runBlocking(std::move(prepare));
        if (!self)
            co_return;
    }
    if (!prepared) {
        if (prepared.error().isCancelled()) {
            finishCancelledFilePreparation(store);
        } else if (const auto shortfall = Preparation::importDiskShortfall(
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
        const auto shortfall = Preparation::importDiskShortfall(
            running.error(), url, QFileInfo(QDir::cleanPath(store.directory())).path());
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

// ---- The endings of the set-up ----

void LongSessionFileImport::finishCancelledFilePreparation(const LongSessionTranscriptStore& store)
{
    const AppLanguage lang = appLanguage();
    m_transcriptStore.reset();
    m_roads.clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    // Nothing was recognised yet, so nothing of the new session is kept.
    (void)removeNewFileSessionDirectory(store.directory());
    const QString cancelled = LongSessionL10n::fileImportCancelled(lang);
    m_viewModel.setErrorMessage(cancelled);
    m_viewModel.setFileImportStatus(cancelled);
    m_viewModel.setPhase(LongSessionPhase::idle);
    finishFileSessionCleanup();
}

void LongSessionFileImport::failFilePreparation(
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

bool LongSessionFileImport::removeNewFileSessionDirectory(const QString& directory)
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

void LongSessionFileImport::chooseAndTranscribeFile()
{
    presentAudioFileChooser([](LongSessionFileImport& self, QString path) {
        self.beginFileTranscriptionTask([weak = QPointer(&self), path]() -> QCoro::Task<> {
            if (weak)
                co_await weak->transcribeFile(path);
        });
    });
}

void LongSessionFileImport::presentAudioFileChooser(
    std::function<void(LongSessionFileImport& self, QString path)> chosen)
{
    if (m_viewModel.isLiveActive() || !m_operations.chooseAudioFile)
        return;
    const QString message = LongSessionL10n::openPanelMessage(
        appLanguage(), LongSessionL10n::openPanelFileKinds(appLanguage()));
    QPointer<LongSessionFileImport> weak(this);
    m_operations.chooseAudioFile(message, [weak, chosen = std::move(chosen)](std::optional<QString> path) {
        if (weak && path)
            chosen(*weak, *path);
    });
}

QCoro::Task<> LongSessionFileImport::tidyInterruptedImports()
{
    // A run that started meanwhile owns its copy and its folder.
    if (m_fileTranscriptionTask || m_viewModel.isLiveActive())
        co_return;
    QPointer self(this);
    const QString base = m_viewModel.historyBaseDirectory();
    const std::expected<QString, FileError> workFolder
        = m_operations.liveWorkFolder ? m_operations.liveWorkFolder() : std::expected<QString, FileError>();
    auto sweep = [work = workFolder.value_or(QString()), base, env = &m_storeEnvironment,
                     kept = m_viewModel.activeSessionDirectory()] {
        return LongSessionInterruptedImportSweep::sweep(work, base, *env, kept);
    };
    const LongSessionInterruptedImportSweep swept = co_await runBlocking(std::move(sweep));
    if (!self)
        co_return;
    TROVLOG_INFO(Trovlog::session(),
        "LongSession: interrupted sessions tidied copies=%ld folders=%ld slices=%ld resumable=%ld closed=%ld "
        "live=%ld",
        qint64(swept.copiesRemoved), qint64(swept.foldersRemoved), qint64(swept.slicesRemoved),
        qint64(swept.resumable.size()), qint64(swept.closed.size()), qint64(swept.liveClosed.size()));
    if (swept.foldersRemoved > 0 || !swept.resumable.isEmpty() || !swept.closed.isEmpty()
        || !swept.liveClosed.isEmpty())
        (void)m_viewModel.requestHistoryCatalogLoad(base);
}

} // namespace velmora
