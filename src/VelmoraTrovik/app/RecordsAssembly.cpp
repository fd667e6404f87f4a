#include "VelmoraTrovik/app/RecordsAssembly.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/LongSessionAssembly.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/RecordsRootActivityProbe.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include <QDir>
#include <QLocale>
#include <QPointer>

namespace velmora::RecordsAssembly {

Records::Records() = default;
Records::~Records() = default;
Records::Records(Records&&) noexcept = default;
Records& Records::operator=(Records&&) noexcept = default;

Records assemble(AppServices& app, Clock& clock, const LongSessionAssembly::Store& store)
{
    Records built;
    // Records submission: finished and edited sessions reach the records
    // root through per-session journals in the data folder.
    built.folderOperations = std::make_unique<const LongSessionRecordArchive::FolderOperationEnvironment>(
        LongSessionRecordArchiveBindings::folderOperations(
            *app.cloudDrive, *app.files, *store.storeEnvironment, store.viewModel->historyBaseDirectory()));
    // Records sync: the one controller that moves the records root between
    // a local folder and the cloud drive's folder, and watches the latter.
    built.activity = recordsRootActivityProbe(*app.quitController);
    built.sync = std::make_unique<RecordsSyncController>(RecordsSyncController::Environment {
        UserDefaults::standard(), *app.cloudDrive, *app.files, clock, *app.notifications,
        *app.learnedCorrections, *app.lease, *built.activity, ExecuteSafetyGate::productVelmoraSupportRoot(),
        store.viewModel->historyBaseDirectory(),
        [] { return DesktopRecordsEntry::legacyDesktopBaseDirectory(); },
        [archive = app.shortRecordArchive.get()] { return archive->resolvedConfiguredBaseDirectory(); },
        [operations = built.folderOperations.get(), sessions = store.viewModel->historyBaseDirectory()] {
            (void)LongSessionRecordArchive::reconcileArchivedDocuments(std::nullopt, sessions,
                UserDefaults::standard().boolValue(RecordsSyncConfiguration::cloudEnabledKey), *operations);
        },
        // The calendar is made for each index built, not at start: it loads
        // time-zone and calendar data an idle application never needs.
        [store = store.storeEnvironment.get(), drive = app.cloudDrive.get(), &clock](
            const QString& records, const QString& sessions, AppLanguage language) {
            return RecordPresentationIndexBridge::snapshot(records, sessions, language,
                { *store, UserDefaults::standard(), *drive, Calendar::current(clock) });
        },
        StarterGuideDocument::operations(*store.storeEnvironment),
        [] { return QLocale::system().uiLanguages(); } });
    LongRecordSubmitter::Environment submitterEnvironment { longSubmitJournalDirectory(), clock,
        *built.folderOperations };
    // A record published into the shared library asks for the index; the
    // request comes from a drain's thread.
    submitterEnvironment.requestPresentationIndex = [sync = built.sync.get()](const QString& sessions) {
        QMetaObject::invokeMethod(
            sync,
            [sync, sessions] {
                (void)spawnTask([sync = QPointer<RecordsSyncController>(sync), sessions](
                                    CancellationToken) -> QCoro::Task<> {
                    if (!sync)
                        co_return;
                    QCoro::Task<> publishing = sync->publishPresentationIndexIfEnabled(sessions);
                    co_await std::move(publishing);
                });
            },
            Qt::QueuedConnection);
    };
    // The window on the record reloads it (and says so when the edit was
    // kept aside); posted from a drain's thread, delivered on the window's.
    submitterEnvironment.outsideEditsMet = LongRecordSubmitter::postingOutsideEdits(*app.notifications);
    // The record file refused the publication (removed, or no longer read as
    // the record): said once, on the record when it is on screen.
    submitterEnvironment.archiveRefused = LongRecordSubmitter::postingArchiveRefusals(*app.notifications);
    // And that it is over, which takes the message off the record's card.
    submitterEnvironment.archiveRefusalEnded
        = LongRecordSubmitter::postingArchiveRefusalEnds(*app.notifications);
    // A record made again after its journal did not read: its card says so.
    submitterEnvironment.recordRebuilt = LongRecordSubmitter::postingRecordRebuilds(*app.notifications);
    built.submitter = std::make_unique<LongRecordSubmitter>(std::move(submitterEnvironment));
    built.startup = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.RecordsStartup"));
    return built;
}

QString longSubmitJournalDirectory()
{
    return QDir(AppFolders(AppFolderRoots::fromSystem()).applicationDataFolderPath())
        .filePath(QStringLiteral("Records Submit/Long"));
}

} // namespace velmora::RecordsAssembly
