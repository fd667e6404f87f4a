// The record archive as the application runs it: the records root inside the
// cloud drive named by VELMORA_CLOUD_DRIVE_ROOT, records written by the
// coordinator, then changed from a shell the way a user would, and the
// monitor's next tick taking the changes in.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderDeletion.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"
#include "support/WaitUntil.h"
#include "support/CloudDriveRootVariable.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <cerrno>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
namespace Archive = LongSessionRecordArchive;
using Keys = RecordsSyncConfiguration;

// Runs the real archive writer and folder operations against a drive folder under the test's
// temporary home, with real files changed by real shell tools. SetUp points the defaults at that
// drive, `archivedSession` has the coordinator `real` write a record, and the tests then compare
// the state stored in each session with the files on disk. Time comes from the fixture's `clock`,
// so a monitor tick happens only when a test advances it. The members depend on one another in
// declaration order.
class LongSessionRecordArchiveEndToEnd : public CoordinatorTest {
protected:
    void SetUp() override
    {
        // Records sync on with the drive's own account: the archive finds
        // its root inside the drive.
        const std::optional<QByteArray> account = LocalCloudDrive::identityData();
        // The account is dereferenced below, so set-up has to stop here when the drive reports
        // none.
        ASSERT_TRUE(account);
        UserDefaults& standard = UserDefaults::standard();
        ASSERT_TRUE(standard.remove(Keys::localRootKey));
        ASSERT_TRUE(standard.set(Keys::cloudEnabledKey, true));
        ASSERT_TRUE(standard.set(Keys::cloudRootKey, recordsRoot() + u'/'));
        ASSERT_TRUE(standard.set(Keys::cloudIdentityKey, *account));
        ASSERT_TRUE(settings->defaults().set(Keys::cloudEnabledKey, true));
        settings->setAppLanguageRaw(QStringLiteral("en"));
    }

    void TearDown() override
    {
        // A history load may still be reading on a worker, so it ends before the defaults change.
        // The lambda captures nothing and takes the task by value, which keeps the handle alive in
        // the coroutine frame.
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        UserDefaults& standard = UserDefaults::standard();
        // The standard defaults are shared by the whole process, so the values SetUp stored must
        // not reach the next test. The local root key was only removed there and needs no undoing.
        for (const QString& key : { Keys::cloudEnabledKey, Keys::cloudRootKey, Keys::cloudIdentityKey })
            (void)standard.remove(key);
    }

    QString driveRoot() const { return home.root() + QStringLiteral("/Drive"); }
    QString recordsRoot() const
    {
        // Has no trailing slash: SetUp adds one for the stored key, and the tests append
        // "/Clients/" and the like.
        return driveRoot() + u'/' + QString(LocalCloudDrive::kContainerFolderName) + QStringLiteral("/Records");
    }

    // A stored session whose record the coordinator writes into `folder`.
    QString archivedSession(const QString& title, const QString& raw, const QString& folder)
    {
        const Store::HistoryItem item = finishedRow(raw, [&](Manifest& m) { m.displayTitle = title; });
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this helper returns a path.
        EXPECT_TRUE(QCoro::waitFor(real->moveHistoricalSessionsAsync({ item }, folder, std::nullopt)))
            << viewModel.historyError().value_or(QString()).toStdString();
        return item.directory;
    }

    // Loads the state anew on each call, so it can be polled while a pass runs. A session without
    // a state gives an empty string, which matches no record path.
    static QString recordOf(const QString& session)
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    // Gives an empty string for an unreadable file as well as for an empty one.
    static QString text(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The arguments go to the program as a list, with no shell in between, so spaces in a path
    // need no quoting. A failed ASSERT leaves only this helper; the calling test goes on.
    static void run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Declared first so that the variable is set before the drive operations below are built, and
    // is still set while the later members are destroyed.
    CloudDriveRootVariable variable { driveRoot() };
    CloudDrive drive = LocalCloudDrive::operations(clock);
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        test::unusedFinishedPublisher(),
        LongSessionRecordArchiveBindings::archiveWriter(drive, files, environment, base()),
        LongSessionRecordArchiveBindings::folderOperations(drive, files, environment, base()) };
    // The coordinator gets a plain pointer to `writer`. Being declared after it, the coordinator
    // is destroyed first and never outlives its hooks.
    std::unique_ptr<LongSessionRoadCoordinator> real = [this] {
        LongSessionCoordinator::Dependencies deps = dependencies(viewModel, initialAsr, whisper, operations());
        deps.archiveHooks = &writer;
        return LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
    }();
};

TEST_F(LongSessionRecordArchiveEndToEnd, TheNextTickRelinksAMovedRecordAndMergesAnEditedOne)
{
    const QString moved = archivedSession(
        QStringLiteral("Budget review"), QStringLiteral("We start with the budget."), QStringLiteral("Clients"));
    const QString edited = archivedSession(
        QStringLiteral("Weekly sync"), QStringLiteral("Hello everyone, let us start."), QStringLiteral("Team"));
    const QString movedRecord = recordOf(moved);
    const QString editedRecord = recordOf(edited);
    ASSERT_TRUE(movedRecord.startsWith(recordsRoot() + QStringLiteral("/Clients/")));
    ASSERT_TRUE(editedRecord.startsWith(recordsRoot() + QStringLiteral("/Team/")));

    real->startRecordArchiveMonitoring(300, std::nullopt, base());
    // The target folder must exist before the move, since `mv` fails on a path ending in a slash
    // that names no directory.
    ASSERT_TRUE(QDir().mkpath(recordsRoot() + QStringLiteral("/Archive")));
    run(QStringLiteral("mv"), { movedRecord, recordsRoot() + QStringLiteral("/Archive/") });
    // In the sed replacement, & stands for the matched line and \n starts a new one, so the
    // greeting stays and "A line added." follows it.
    editWithSed(
        editedRecord, QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line added./"));

    // Nothing happens before the interval is up.
    clock.advance(299s);
    // Lets queued work run, so that a pass started too early would get a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(recordOf(moved), movedRecord);

    clock.advance(1s);
    const QString relinked = recordsRoot() + QStringLiteral("/Archive/") + QFileInfo(movedRecord).fileName();
    // True once the hash in the session's state equals that of the file as it is now, added line
    // included.
    const auto merged = [&] {
        const auto state = Archive::loadState(edited);
        return state && state->contentSHA256 == LongSessionStableSHA256::hexDigest(text(editedRecord));
    };
    // The clock is not advanced again, so the tick at 299 + 1 = 300 seconds has to bring in both
    // changes.
    ASSERT_TRUE(waitUntil([&] { return recordOf(moved) == relinked && merged(); }));

    // The edit is the session's transcript now, and the record is its last
    // known state.
    const auto snapshot = Archive::loadPresentationSnapshot(edited);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->rawText.value_or(QString()).contains(QStringLiteral("A line added.")));
    const auto state = Archive::loadState(edited);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->filePath, editedRecord);
    real->cancelRecordArchiveMonitoring();
}

// Deleting a folder of the drive's root moves its records into the chosen
// folder; a failure on the third move puts every record back first.
TEST_F(LongSessionRecordArchiveEndToEnd, DeletingAFolderMovesItsRecordsOrPutsThemAllBack)
{
    for (const QString& name : { QStringLiteral("Work"), QStringLiteral("Done") })
        ASSERT_TRUE(Archive::createConfiguredFolder(name, std::nullopt,
            LongSessionRecordArchiveBindings::folderOperations(drive, files, environment, base())));
    QStringList sessions;
    // With four sessions, a failure on the third leaves two finished moves to undo and one not yet
    // begun.
    for (int i = 1; i <= 4; ++i)
        sessions << archivedSession(QStringLiteral("Talk %1").arg(i), QStringLiteral("Point %1.").arg(i),
            QStringLiteral("Work"));
    ASSERT_TRUE(QFile::exists(recordsRoot() + QStringLiteral("/Work/.velmora-record-folder")));
    QStringList before;
    for (const QString& session : sessions)
        before << recordOf(session);
    const QString recovery = home.root() + QStringLiteral("/support/folder-delete-recovery-v1");

    Archive::FolderOperationEnvironment failing
        = LongSessionRecordArchiveBindings::folderOperations(drive, files, environment, base());
    int writes = 0;
    // Only the third state write fails. The first two return 0, and so does every write from the
    // fourth on, so writes made while putting records back are not refused.
    failing.stateWriteFault = [&](const QString&) { return ++writes == 3 ? ENOSPC : 0; };
    const auto refused = Archive::deleteConfiguredFolder(
        QStringLiteral("Work"), QStringLiteral("Done"), std::nullopt, base(), failing, recovery);
    ASSERT_FALSE(refused);
    for (int i = 0; i < sessions.size(); ++i) {
        // Both sides are checked: the state must name the old path again, and the file must be
        // back there.
        EXPECT_EQ(recordOf(sessions[i]), before[i]);
        EXPECT_TRUE(QFile::exists(before[i]));
    }
    EXPECT_TRUE(QFile::exists(recordsRoot() + QStringLiteral("/Work/.velmora-record-folder")));

    // The same deletion with the same recovery path but no injected fault, so the refused attempt
    // must not have left anything that blocks a second one.
    const auto deleted = Archive::deleteConfiguredFolder(QStringLiteral("Work"), QStringLiteral("Done"),
        std::nullopt, base(), LongSessionRecordArchiveBindings::folderOperations(drive, files, environment, base()),
        recovery);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_FALSE(QFileInfo::exists(recordsRoot() + QStringLiteral("/Work")));
    for (int i = 0; i < sessions.size(); ++i) {
        const QString now = recordOf(sessions[i]);
        QString expected = before[i];
        // Only the folder part changes: a record at Records/Work/x is expected at Records/Done/x,
        // with its file name kept.
        expected.replace(recordsRoot() + QStringLiteral("/Work/"), recordsRoot() + QStringLiteral("/Done/"));
        EXPECT_EQ(now, expected);
        EXPECT_TRUE(QFile::exists(now));
    }
}

} // namespace
} // namespace velmora::test
