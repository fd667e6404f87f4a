#include "VelmoraTrovik/app/TrovikApp.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/ThreadHop.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/LongSessionAssembly.h"
#include "VelmoraTrovik/app/StructureModelLaunchHeal.h"
#include "VelmoraTrovik/app/UpdaterBinding.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/museum/backfill/MuseumDerivedInsightMigration.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QPointer>

// What the application does once it runs: the post-start block and the
// records start-up on its serial queue.

namespace velmora {

void TrovikApp::runPostStartBlock()
{
    if (m_postStartDone)
        return;
    m_postStartDone = true;

    // Clear local structure model selections the daemon no longer lists.
    spawnTask([settings = QPointer<AppSettings>(m_shell.appSettings.get()), http = m_services->http.get(),
                  files = m_services->files.get(), language = m_services->interfaceLanguage,
                  &clock = m_services->clock](CancellationToken) -> QCoro::Task<> {
        if (!settings)
            co_return;
        auto extract
            = [&clock](const QString& archive, const QString& destination) -> std::expected<void, QString> {
            const auto extracted = RuntimeArchiveListing::extractTarGz(archive, destination, clock);
            if (!extracted)
                return std::unexpected(extracted.error().detail);
            return {};
        };
        auto heal = healLocalStructureModelsAtLaunch(*settings,
            OllamaModelCatalog::systemOperations(
                *http, ExecuteSafetyGate::productVelmoraSupportRoot(), extract, *files, language));
        co_await std::move(heal);
    });

    // Prepare the managed Whisper runtime when some model is present.
    WhisperModelManager& models = *m_services->whisperModels;
    QList<WhisperModelTier> presentModels;
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (WhisperModelManager::isUsable(models.installationState(tier)))
            presentModels.append(tier);
    }
    const bool anyModelPresent = !presentModels.isEmpty();
    // Their digests are checked now, in the background, rather than when the
    // settings window first opens: dictation and the window see one verdict
    // from the start, whichever comes first.
    if (anyModelPresent)
        (void)models.verifyInstalledModels(presentModels);
    if (anyModelPresent) {
        // Runs after the work already queued on the main thread.
        spawnTask([runtime = QPointer<WhisperRuntimeManager>(m_services->whisperRuntime.get())](
                      CancellationToken) -> QCoro::Task<> {
            if (!runtime)
                co_return;
            const Result<QString> installed = co_await runtime->installIfNeeded();
            if (installed) {
                // The runtime's folder sits two levels above the tool.
                const QString id = QDir::cleanPath(*installed + QStringLiteral("/../..")).section(u'/', -1);
                TROVLOG_INFO(Trovlog::general, "AppLaunch: managed Whisper runtime ready id=%{public}s", id);
            } else if (const auto* runtime = installed.error().as<WhisperRuntimeError>();
                       runtime && runtime->kind == WhisperRuntimeError::Kind::unsupportedPlatform) {
                TROVLOG_INFO(Trovlog::general,
                    "AppLaunch: no managed Whisper runtime here; whisper-cli is looked up on PATH");
            } else {
                TROVLOG_ERROR(Trovlog::general,
                    "AppLaunch: managed Whisper runtime migration failed: %{public}s",
                    installed.error().message(AppLanguage::en));
            }
        });
    }

    // Entries a previous run journalled but did not write reach their day
    // files now.
    ShortRecordArchive::enqueueReconcileDocumentName(
        m_services->shortRecordOutbox.get(), m_services->interfaceLanguage());
    // Candidates a previous run journalled but did not publish go out now,
    // then sessions whose records lack their finished insights are queued
    // once, off the main thread.
    m_records.submitter->resumePendingSubmissions();
    scheduleRecordsStartup();

    // What imports a crash interrupted left behind goes, or is listed for a
    // resume, before anything new is imported.
    spawnTask([coordinator = QPointer<LongSessionCoordinator>(m_longSession.coordinator.get())](
                  CancellationToken) -> QCoro::Task<> {
        if (coordinator)
            co_await coordinator->tidyInterruptedImports();
    });

    // Record archive monitor: a reconcile pass every 300 s over the records
    // root the settings name, until the quit cancels it.
    m_longSession.coordinator->startRecordArchiveMonitoring(
        300, std::nullopt, m_longSessionStore.viewModel->historyBaseDirectory());
    // End of the record archive monitor.

    m_windows.router->startWindowStackWatch();
    StructureWarmup::kickIfNeeded(*m_shell.appSettings);
    startPermissionAndHotKeyTask();
    // Up: an installer waiting for this start learns it, or an earlier
    // update's leftovers go.
    UpdaterBinding::finishStart(m_updateSite, m_options.environment, *m_services->files);
}

void TrovikApp::scheduleRecordsStartup()
{
    // Records start-up: the records root is brought in step with the
    // sessions, sync switched on by default, the museum's derived insights
    // moved into their sessions, the sessions whose records lack their
    // insights queued, then the desktop entry and the index.
    const std::optional<QString> folderName = LongSessionRecordArchive::normalizedConfiguredFolderName(
        UserDefaults::standard().string(QStringLiteral("longSessionRecordFolderName")));
    const AppLanguage language = m_shell.appSettings->appLanguage();
    const QStringList preferred = QLocale::system().uiLanguages();
    const QString sessions = m_longSessionStore.viewModel->historyBaseDirectory();
    // The blocking steps run on the records start-up's own thread, which the
    // application drains before the folder operations and the submitter go.
    // The quit cancels the token: each step that writes stops at its next
    // session, and the steps after it do not begin, so the drain waits for
    // one session at most. The next start takes up what is left.
    auto bootstrap = [coordinator = QPointer<LongSessionCoordinator>(m_longSession.coordinator.get()),
                         viewModel = m_longSessionStore.sessionModel.get(), sync = m_records.sync.get(),
                         operations = m_records.folderOperations.get(), submitter = m_records.submitter.get(),
                         executor = m_records.startup.get(), museum = m_museum.store.get(),
                         sessionStore = m_longSessionStore.storeEnvironment.get(),
                         notice = QPointer<HotkeyToastPresenter>(m_controls.toasts.get()), folderName,
                         language, preferred, sessions](CancellationToken token) -> QCoro::Task<> {
        QObject* const home = QCoreApplication::instance();
        const bool shared = UserDefaults::standard().boolValue(RecordsSyncConfiguration::cloudEnabledKey);
        if (!co_await executor->hop())
            co_return;
        (void)LongSessionRecordArchive::reconcileArchivedDocuments(
            std::nullopt, sessions, shared, *operations, std::nullopt, {}, token);
        if (!token.isCancelled())
            (void)submitter->enqueueMissingRecords(sessions, language, preferred, token);
        LongSessionRecordArchive::RootAvailability availability
            = LongSessionRecordArchive::rootAvailability(std::nullopt, sessions, *operations);
        co_await hopTo(home);
        if (token.isCancelled() || !coordinator)
            co_return;
        {
            QCoro::Task<> defaultSync = sync->bootstrapDefaultSyncIfNeeded(true);
            co_await std::move(defaultSync);
        }
        if (token.isCancelled() || !coordinator)
            co_return;
        bool migrated = false;
        if (museum && sessionStore) {
            // The manifests are read and written on the records start-up's
            // thread; the museum file is touched from here.
            MuseumDerivedInsightMigration::Environment environment { *sessionStore, sessions, submitter,
                [language] { return language; }, [preferred] { return preferred; }, executor, token };
            QCoro::Task<QStringList> migration
                = MuseumDerivedInsightMigration::migrateIfNeeded(*museum, std::move(environment));
            migrated = !(co_await std::move(migration)).isEmpty();
            if (token.isCancelled() || !coordinator)
                co_return;
        }
        if (!co_await executor->hop())
            co_return;
        const int queued = submitter->enqueueUnarchivedDerivedUpdatesIfNeeded(
            sessions, std::nullopt, folderName, language, preferred, token);
        co_await hopTo(home);
        if (token.isCancelled() || !coordinator)
            co_return;
        if (sync->isEnabled()) {
            if (!co_await executor->hop())
                co_return;
            availability = LongSessionRecordArchive::rootAvailability(std::nullopt, sessions, *operations);
            co_await hopTo(home);
            if (token.isCancelled() || !coordinator)
                co_return;
        }
        coordinator->recordsRootChecked(
            availability == LongSessionRecordArchive::RootAvailability::unavailableWithTrackedArchives);
        // The start-up's passes opened the records folder first.
        LongSessionAssembly::reportRecoveredConfiguration(notice, language);
        // A catalog no one has read yet is read as it is now by its first reader.
        if ((sync->isEnabled() || queued > 0 || migrated)
            && viewModel->history().historyBrowsing().historyCatalogWasRequested)
            coordinator->requestHistoryCatalogLoad();
        sync->ensureDesktopEntry(false);
        QCoro::Task<> publishing = sync->publishPresentationIndexIfEnabled(sessions);
        co_await std::move(publishing);
    };
    m_records.sync->scheduleStartupBootstrap(std::move(bootstrap));
}

} // namespace velmora
