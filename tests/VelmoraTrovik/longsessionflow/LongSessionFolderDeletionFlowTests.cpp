// Deleting a record folder whose records the coordinator wrote: the records
// go into the chosen folder with their sessions' states, and a failure on
// the third move puts every record and state back. Records keep their
// place below the folder.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderDeletion.h"

#include "support/FakeCloudDrive.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>

namespace velmora::test {
namespace {

// Runs a real coordinator against a fake cloud drive, so the records under test are moved by the
// coordinator's own path and then handed to the folder deletion. Both read and write the session
// states that trackedPath() loads.
class LongSessionFolderDeletionFlow : public CoordinatorTest {
protected:
    // A catalog load may still be running when the test ends. This body runs before any member or
    // base is destroyed, so waiting here keeps the task from outliving the view model. The handle
    // is a coroutine parameter, not a capture, so it lives in the coroutine's own frame.
    ~LongSessionFolderDeletionFlow() override
    {
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
    }

    Store::HistoryItem row(const QString& raw, const QString& title)
    {
        return finishedRow(raw, [&](Manifest& m) { m.displayTitle = title; });
    }

    // Loads the state afresh on each call, so a result shows what is stored now. An item without a
    // state yields an empty string.
    QString trackedPath(const Store::HistoryItem& item) const
    {
        const auto state = LongSessionRecordArchive::loadState(item.directory);
        return state ? state->filePath : QString();
    }

    // Members initialise in declaration order and later ones use earlier ones, so keep
    // driveOperations above folders and writer.
    QString records = home.root() + QStringLiteral("/Records");
    QString recovery = home.root() + QStringLiteral("/support/folder-delete-recovery-v1");
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    LongSessionRecordArchive::FolderOperationEnvironment folders
        = LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base());
    // Gets its own folder operations, so a fault set on folders does not reach the coordinator's
    // moves.
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        test::unusedFinishedPublisher(),
        LongSessionRecordArchiveBindings::archiveWriter(driveOperations, files, environment, base()),
        LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base()) };
    // Holds a plain pointer to writer. Being declared after it, the coordinator is destroyed
    // first.
    std::unique_ptr<LongSessionRoadCoordinator> real = [this] {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, operations());
        deps.archiveHooks = &writer;
        return LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
    }();
};

TEST_F(LongSessionFolderDeletionFlow, RecordsGoToTheChosenFolderOrAllComeBackAfterAFailedThirdMove)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(records));
    for (const QString& name : { QStringLiteral("Clients"), QStringLiteral("Archive") })
        ASSERT_TRUE(LongSessionRecordArchive::createConfiguredFolder(name, records, folders));
    QList<Store::HistoryItem> items;
    for (const QString& title :
        { QStringLiteral("Budget"), QStringLiteral("Hiring"), QStringLiteral("Roadmap") })
        items.append(row(QStringLiteral("We talk about ") + title + u'.', title));
    ASSERT_TRUE(QCoro::waitFor(real->moveHistoricalSessionsAsync(items, QStringLiteral("Clients"), records)));
    QStringList before;
    for (const Store::HistoryItem& item : items) {
        before.append(trackedPath(item));
        // Also rules out an empty path, which would otherwise let the later before-and-after
        // comparisons match on nothing.
        ASSERT_TRUE(before.last().startsWith(records + QStringLiteral("/Clients/")))
            << before.last().toStdString();
    }

    // The third record's state write fails: everything goes back.
    int writes = 0;
    // Calls one and two return 0, the third returns EIO, and later calls return 0 again, so the
    // fault hits once and does not block the rollback.
    folders.stateWriteFault = [&](const QString&) { return ++writes == 3 ? EIO : 0; };
    const auto failed = LongSessionRecordArchive::deleteConfiguredFolder(
        QStringLiteral("Clients"), QStringLiteral("Archive"), records, base(), folders, recovery);
    ASSERT_FALSE(failed);
    const LongSessionRecordArchive::MoveFailure* failure
        = failed.error().as<LongSessionRecordArchive::MoveFailure>();
    ASSERT_NE(failure, nullptr) << failed.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(failure->rollbackFailures.isEmpty());
    // State and file are checked separately, since a restored state could still name a file that
    // was not moved back.
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(trackedPath(items[i]), before[i]);
        EXPECT_TRUE(QFile::exists(before[i])) << before[i].toStdString();
    }
    EXPECT_TRUE(QDir(records + QStringLiteral("/Archive")).entryList({ QStringLiteral("*.md") }).isEmpty());

    // The retry uses the same arguments and recovery path, so it also shows that the rolled-back
    // attempt does not block a later one.
    folders.stateWriteFault = {};
    const auto deleted = LongSessionRecordArchive::deleteConfiguredFolder(
        QStringLiteral("Clients"), QStringLiteral("Archive"), records, base(), folders, recovery);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(deleted->documentCount, 3);
    EXPECT_FALSE(QFileInfo::exists(records + QStringLiteral("/Clients")));
    for (int i = 0; i < items.size(); ++i) {
        const QString now = trackedPath(items[i]);
        // Only the folder part may change: "/Clients/a.md" must become "/Archive/a.md". replace()
        // edits in place, hence the copy of before[i].
        EXPECT_EQ(now, QString(before[i]).replace(QStringLiteral("/Clients/"), QStringLiteral("/Archive/")));
        EXPECT_TRUE(QFile::exists(now));
    }
}

} // namespace
} // namespace velmora::test
