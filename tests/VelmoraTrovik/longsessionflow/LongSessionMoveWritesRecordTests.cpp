// Moving stored sessions that have no record yet into a record folder, with
// the application's archive writer and the real store: the record is
// written straight into the folder.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include "support/FakeCloudDrive.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>

namespace velmora::test {
namespace {

// Adds a second coordinator, real, which has the archive hooks set, and moves sessions through it.
// Both coordinators are built over the base fixture's view model, so errors and history are read
// from there.
class LongSessionMoveWritesRecord : public CoordinatorTest {
protected:
    // A move can leave a history listing loading. It is awaited here because this body runs before
    // any member is destroyed. The handle is passed to the lambda by value, so the coroutine owns
    // its copy for as long as it runs.
    ~LongSessionMoveWritesRecord() override
    {
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
    }

    Store::HistoryItem row(const QString& raw)
    {
        return finishedRow(raw, [](Manifest& m) { m.displayTitle = QStringLiteral("Budget review"); });
    }

    bool move(const QList<Store::HistoryItem>& items, const QString& folder = QStringLiteral("Clients"))
    {
        return QCoro::waitFor(real->moveHistoricalSessionsAsync(items, folder, records));
    }

    // Searches all subfolders, so a record left behind in an old folder is counted too. A records
    // folder that does not exist gives an empty list.
    QStringList recordFiles() const
    {
        QStringList files;
        QDirIterator it(records, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    // The members from here on build upon each other, so their order matters: the drive gives its
    // operations, the writer takes those, and the last coordinator keeps the writer's address.
    // Destruction runs in reverse, so that coordinator goes before the writer does.
    QString records = home.root() + QStringLiteral("/Records");
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        test::unusedFinishedPublisher(),
        LongSessionRecordArchiveBindings::archiveWriter(driveOperations, files, environment, base()),
        LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base()) };
    // The lambda runs at once. It is there because the archive hooks have to be set in the
    // dependencies before the coordinator is made from them.
    std::unique_ptr<LongSessionRoadCoordinator> real = [this] {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, operations());
        deps.archiveHooks = &writer;
        return LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
    }();
};

TEST_F(LongSessionMoveWritesRecord, ASessionWithoutARecordIsWrittenIntoTheFolder)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(records));
    const Store::HistoryItem item = row(QStringLiteral("We start with the budget."));

    ASSERT_TRUE(move({ item }));

    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    const QStringList written = recordFiles();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.first().startsWith(records + QStringLiteral("/Clients/")));
    // The link to the record is kept in the session's own directory, and it must name the very
    // file that was found.
    const auto state = LongSessionRecordArchive::loadState(item.directory);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->filePath, written.first());
}

TEST_F(LongSessionMoveWritesRecord, ASessionWithoutContentIsNotYetArchived)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    // Whitespace counts as no content, so there is nothing to export and the move is refused with
    // an error.
    const Store::HistoryItem item = row(QStringLiteral(" \n"));

    EXPECT_FALSE(move({ item }));

    EXPECT_EQ(viewModel.historyError(),
        LongSessionRecordArchive::errorMessage(
            LongSessionRecordArchive::ArchiveError::notYetArchived, AppLanguage::en));
    EXPECT_TRUE(recordFiles().isEmpty());
}

TEST_F(LongSessionMoveWritesRecord, ASessionWithARecordHasItMovedIntoTheNextFolder)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(records));
    const Store::HistoryItem item = row(QStringLiteral("We start with the budget."));
    ASSERT_TRUE(move({ item }));
    const QStringList first = recordFiles();
    ASSERT_EQ(first.size(), 1);
    // Read before the second move, which takes the file away from this path.
    const QString text = [&] {
        QFile file(first.first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The same row is passed again without being reloaded, so the existing record is found through
    // the session's directory.
    ASSERT_TRUE(move({ item }, QStringLiteral("Archive")));

    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    const QStringList moved = recordFiles();
    // Still one file: the record has left the first folder and was not copied.
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(moved.first().startsWith(records + QStringLiteral("/Archive/")));
    QFile file(moved.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    const auto state = LongSessionRecordArchive::loadState(item.directory);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->filePath, moved.first());
}

// A session with a record moves that file as it stands; it is not written
// again from what the history row holds (here nothing left to export).
TEST_F(LongSessionMoveWritesRecord, ARecordIsMovedThroughItsLinkWhateverTheRowHolds)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(records));
    Store::HistoryItem item = row(QStringLiteral("We start with the budget."));
    ASSERT_TRUE(move({ item }));
    const QStringList first = recordFiles();
    ASSERT_EQ(first.size(), 1);
    const QByteArray text = [&] {
        QFile file(first.first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Blank text makes a session without a record fail to move. Success here therefore shows that
    // the existing file was used and the row's text was not.
    item.rawText = QStringLiteral(" \n");
    ASSERT_TRUE(move({ item }, QStringLiteral("Archive")));

    EXPECT_EQ(viewModel.historyError(), std::nullopt);
    const QStringList moved = recordFiles();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(moved.first().startsWith(records + QStringLiteral("/Archive/")));
    QFile file(moved.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    EXPECT_TRUE(writer.hasArchiveLink(item.directory));
    // A fresh session has no link, so the check above does not pass for just any directory.
    EXPECT_FALSE(writer.hasArchiveLink(createdStore().directory()));
}

} // namespace
} // namespace velmora::test
