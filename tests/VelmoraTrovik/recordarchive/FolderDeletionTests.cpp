/*
 * Runs Archive::deleteConfiguredFolder against real files and checks what it moves, trashes,
 * refuses and rolls back. Tracked records leave the folder first, then the folder's own files go
 * to the trash while a recovery receipt serves as the journal. Most tests mark a folder, plant
 * records tied to sessions, call remove(), and compare the path in each session's state with the
 * files on disk, the marker and the number of receipts left. Failures are injected through a
 * callback on state writes or through a file manager that fails on the marker.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderDeletion.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::marker;
using Recovery = LongSessionFolderDeletionRecovery;

// A records root with a marked folder "Work" holding tracked records, and
// the folder environment the deletion runs in.
class FolderDeletionTest : public ArchiveWriteFixture {
protected:
    // The callback runs on state writes. Returning 0 lets the write go on, and an errno value such
    // as ENOSPC makes it fail. By default nothing is injected.
    Archive::FolderOperationEnvironment environment(std::function<int(const QString&)> fault = {})
    {
        Archive::FolderOperationEnvironment e = folders();
        e.stateWriteFault = std::move(fault);
        return e;
    }

    // Writes a record carrying the marker line for this ID and a session tracking the same path
    // and ID. Returns the session's directory, which looping tests must remove before they use the
    // ID again.
    QString sessionWithRecord(const QString& relative, const QString& id)
    {
        const QString path = inRoot(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        writeText(path, QStringLiteral("# Record\n\nText.\n\n") + marker(id) + u'\n');
        return trackedSession(path, std::nullopt, id);
    }

    // A state that cannot be loaded gives an empty string, so the path comparison in the test
    // fails instead of reading a missing value.
    static QString trackedPath(const QString& session)
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    // Can be called on a folder that already exists: mkpath succeeds and the marker is written
    // afresh.
    void markFolder(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(inRoot(name)));
        writeBytes(markerOf(name), Archive::configuredFolderMarkerContent());
    }

    // WriteOnly truncates, so an existing marker is replaced completely. The file is closed when
    // the function returns.
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The name is spelled out instead of taken from Archive, so renaming the marker file in the
    // code would make these tests fail.
    QString markerOf(const QString& folder) const
    {
        return inRoot(folder) + QStringLiteral("/.velmora-record-folder");
    }

    QString recovery() const { return home.root() + QStringLiteral("/support/folder-delete-recovery-v1"); }

    // Returns -1 when the store cannot be loaded, so expecting 0 also asserts that the store is
    // still readable.
    int pendingReceipts() const
    {
        const auto loaded = Recovery::load(root(), recovery());
        return loaded ? int(loaded->size()) : -1;
    }

    // Without a destination the records go to the root's default area. Root, base and recovery
    // directory are the same for every call.
    Result<Archive::FolderMutationResult> remove(const QString& name,
        const std::optional<QString>& to = std::nullopt, std::function<int(const QString&)> fault = {})
    {
        return Archive::deleteConfiguredFolder(
            name, to, root(), base(), environment(std::move(fault)), recovery());
    }

    // Looks an item up in the home trash by its plain name, so it finds only items that were
    // trashed without being renamed.
    QString trashed(const QString& name) const
    {
        return home.dataHome() + QStringLiteral("/Trash/files/") + name;
    }

    // Only one digit fits. id(1) ends in 000000000001, while id(10) would give a last group of 13
    // digits and no longer be a UUID.
    static QString id(int n) { return QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(n); }
};

TEST_F(FolderDeletionTest, AFolderHoldingOnlyItsOwnFilesIsRemovedWithItsJournal)
{
    markFolder(QStringLiteral("Work"));
    // Desktop metadata such as .directory and .DS_Store counts as belonging to the folder and does
    // not block the deletion, not even inside an otherwise empty subfolder.
    writeText(inRoot(QStringLiteral("Work/.directory")), QStringLiteral("[Desktop Entry]\nIcon=folder\n"));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Work/Empty"))));
    writeText(inRoot(QStringLiteral("Work/Empty/.DS_Store")), QStringLiteral("x"));

    const auto deleted = remove(QStringLiteral("Work"));
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(deleted->documentCount, 0);
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Work"))));
    // The folder's own files, marker included, are moved to the trash and not erased.
    for (const QString& name : { QStringLiteral(".directory"), QStringLiteral(".DS_Store"),
             QStringLiteral(".velmora-record-folder") })
        EXPECT_TRUE(QFile::exists(trashed(name))) << name.toStdString();
    EXPECT_EQ(pendingReceipts(), 0);

    // An empty folder without a marker goes without a journal.
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Bare"))));
    // A folder needs no marker to be deleted as long as it is empty.
    const auto bare = remove(QStringLiteral("Bare"));
    ASSERT_TRUE(bare) << bare.error().message(AppLanguage::en).toStdString();
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Bare"))));
}

TEST_F(FolderDeletionTest, AnItemItDoesNotOwnRefusesBeforeAnythingMoves)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // Each entry plants one thing the deletion may not touch. A nested marker is refused even with
    // the right content, and an unknown dot file gets no exemption like the one for .DS_Store.
    const Case cases[] = {
        { "stray file",
            [&] { writeText(inRoot(QStringLiteral("Work/notes.txt")), QStringLiteral("mine")); } },
        { "untracked record",
            [&] { writeText(inRoot(QStringLiteral("Work/Loose.md")), QStringLiteral("# Loose")); } },
        { "hidden file", [&] { writeText(inRoot(QStringLiteral("Work/.hidden")), QStringLiteral("h")); } },
        { "link", [&] { QFile::link(home.root(), inRoot(QStringLiteral("Work/link"))); } },
        { "foreign marker", [&] { writeBytes(markerOf(QStringLiteral("Work")), "someone else's"); } },
        { "nested marker",
            [&] {
                ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Work/Sub"))));
                writeBytes(inRoot(QStringLiteral("Work/Sub/.velmora-record-folder")),
                    Archive::configuredFolderMarkerContent());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a fresh folder, so an item planted by the previous case cannot
        // cause the refusal.
        QDir(inRoot(QStringLiteral("Work"))).removeRecursively();
        markFolder(QStringLiteral("Work"));
        const QString session = sessionWithRecord(QStringLiteral("Work/Plan.md"), id(1));
        c.plant();
        const auto deleted = remove(QStringLiteral("Work"));
        ASSERT_FALSE(deleted);
        EXPECT_TRUE(isArchiveError(deleted.error(), Archive::ArchiveError::folderContainsUnmanagedItems))
            << deleted.error().message(AppLanguage::en).toStdString();
        // The tracked record could have been moved but was not. The whole folder is checked before
        // the first move, so a refusal needs no rollback.
        EXPECT_EQ(trackedPath(session), inRoot(QStringLiteral("Work/Plan.md")));
        EXPECT_TRUE(QFile::exists(inRoot(QStringLiteral("Work/Plan.md"))));
        EXPECT_TRUE(QFile::exists(markerOf(QStringLiteral("Work"))));
        EXPECT_EQ(pendingReceipts(), 0);
        // The next case uses id(1) again, and two sessions must not track the same record.
        QDir(session).removeRecursively();
    }
}

TEST_F(FolderDeletionTest, RecordsMoveIntoTheDestinationOrTheDefaultArea)
{
    struct Case {
        std::optional<QString> to;
        QString first;
        // The path below the deleted folder is kept. Work/Sub/Deep.md becomes Archive/Sub/Deep.md,
        // or Sub/Deep.md in the default area.
        QString nested;
    };
    for (const Case& c : { Case { QStringLiteral("Archive"), QStringLiteral("Archive/Plan.md"),
                               QStringLiteral("Archive/Sub/Deep.md") },
             // Only spaces mean the default area; a taken name is numbered.
             Case { QStringLiteral("   "), QStringLiteral("Plan (2).md"), QStringLiteral("Sub/Deep.md") } }) {
        SCOPED_TRACE(c.to->toStdString());
        markFolder(QStringLiteral("Work"));
        markFolder(QStringLiteral("Archive"));
        // Takes the name Plan.md in the default area. The record moved there in the second case
        // becomes "Plan (2).md", and this file must keep its text in both cases.
        writeText(inRoot(QStringLiteral("Plan.md")), QStringLiteral("someone's own"));
        const QString plan = sessionWithRecord(QStringLiteral("Work/Plan.md"), id(1));
        const QString deep = sessionWithRecord(QStringLiteral("Work/Sub/Deep.md"), id(2));
        const auto deleted = remove(QStringLiteral("Work"), c.to);
        ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(deleted->documentCount, 2);
        EXPECT_EQ(trackedPath(plan), inRoot(c.first));
        EXPECT_EQ(trackedPath(deep), inRoot(c.nested));
        EXPECT_TRUE(QFile::exists(inRoot(c.first)));
        EXPECT_TRUE(QFile::exists(inRoot(c.nested)));
        EXPECT_EQ(recordText(inRoot(QStringLiteral("Plan.md"))), QStringLiteral("someone's own"));
        EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Work"))));
        EXPECT_EQ(pendingReceipts(), 0);
        // Both cases use the same names and IDs, so sessions, destinations and moved files are all
        // cleared before the next round.
        QDir(plan).removeRecursively();
        QDir(deep).removeRecursively();
        QDir(inRoot(QStringLiteral("Archive"))).removeRecursively();
        QFile::remove(inRoot(QStringLiteral("Plan.md")));
        QDir(inRoot(QStringLiteral("Sub"))).removeRecursively();
        QFile::remove(inRoot(c.first));
    }
}

TEST_F(FolderDeletionTest, RefusalsOfNamesAndDestinations)
{
    markFolder(QStringLiteral("Work"));
    struct Case {
        QString named;
        std::optional<QString> to;
        Archive::ArchiveError error;
    };
    using E = Archive::ArchiveError;
    // Names are trimmed before they are judged. Two spaces leave no name, and " Work " is the
    // folder being deleted, which cannot be its own destination. A destination that does not exist
    // is refused and not created.
    for (const Case& c : { Case { QStringLiteral("  "), std::nullopt, E::invalidFolderName },
             Case { QStringLiteral("Work"), QStringLiteral(" Work "), E::invalidFolderDestination },
             Case { QStringLiteral("Work"), QStringLiteral("Nowhere"), E::invalidFolderDestination },
             Case { QStringLiteral("Gone"), std::nullopt, E::folderNotFound } }) {
        SCOPED_TRACE(c.named.toStdString());
        const auto deleted = remove(c.named, c.to);
        ASSERT_FALSE(deleted);
        EXPECT_TRUE(isArchiveError(deleted.error(), c.error))
            << deleted.error().message(AppLanguage::en).toStdString();
        // Work must survive every refusal, including the one for a folder that does not exist.
        EXPECT_TRUE(QFile::exists(markerOf(QStringLiteral("Work"))));
    }
}

TEST_F(FolderDeletionTest, AFailureOnTheThirdMovePutsEveryRecordBack)
{
    markFolder(QStringLiteral("Work"));
    markFolder(QStringLiteral("Archive"));
    QStringList sessions;
    QStringList names;
    for (int i = 1; i <= 5; ++i) {
        names << QStringLiteral("Work/R%1.md").arg(i);
        sessions << sessionWithRecord(names.last(), id(i));
    }
    int writes = 0;
    // The third state write fails as if the disk were full. The counter equals 3 only once, so the
    // writes the rollback needs to restore earlier records succeed.
    const auto deleted = remove(QStringLiteral("Work"), QStringLiteral("Archive"),
        [&](const QString&) { return ++writes == 3 ? ENOSPC : 0; });
    ASSERT_FALSE(deleted);
    const Archive::MoveFailure* failure = deleted.error().as<Archive::MoveFailure>();
    ASSERT_NE(failure, nullptr);
    // An empty list means that every move already made was undone. A record that could not be put
    // back would be reported here.
    EXPECT_TRUE(failure->rollbackFailures.isEmpty());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(trackedPath(sessions[i]), inRoot(names[i]));
        EXPECT_TRUE(QFile::exists(inRoot(names[i]))) << names[i].toStdString();
    }
    // The rollback must not leave copies behind in the destination.
    EXPECT_TRUE(markdownFiles(inRoot(QStringLiteral("Archive"))).isEmpty());
    EXPECT_TRUE(QFile::exists(markerOf(QStringLiteral("Work"))));
    EXPECT_EQ(pendingReceipts(), 0);
}

TEST_F(FolderDeletionTest, AFileAddedAfterPlanningRollsTheMovesBack)
{
    markFolder(QStringLiteral("Work"));
    const QString a = sessionWithRecord(QStringLiteral("Work/A.md"), id(1));
    const QString b = sessionWithRecord(QStringLiteral("Work/B.md"), id(2));
    int writes = 0;
    const auto deleted = remove(QStringLiteral("Work"), std::nullopt, [&](const QString&) {
        // The file appears during the second state write, after the folder was checked and while
        // records are on the move. Returning 0 keeps the moves themselves successful, so only a
        // second look at the folder can find it.
        if (++writes == 2)
            writeText(inRoot(QStringLiteral("Work/late.txt")), QStringLiteral("new"));
        return 0;
    });
    ASSERT_FALSE(deleted);
    const Archive::MoveFailure* failure = deleted.error().as<Archive::MoveFailure>();
    ASSERT_NE(failure, nullptr);
    // MoveFailure wraps the cause. The caller gets the same unmanaged-items error as in a refusal
    // up front, together with the outcome of the rollback.
    EXPECT_TRUE(isArchiveError(failure->underlyingError, Archive::ArchiveError::folderContainsUnmanagedItems))
        << failure->underlyingError.message(AppLanguage::en).toStdString();
    EXPECT_TRUE(failure->rollbackFailures.isEmpty());
    EXPECT_EQ(trackedPath(a), inRoot(QStringLiteral("Work/A.md")));
    EXPECT_EQ(trackedPath(b), inRoot(QStringLiteral("Work/B.md")));
    // The late file belongs to someone else and stays where it was written.
    EXPECT_TRUE(QFile::exists(inRoot(QStringLiteral("Work/late.txt"))));
    EXPECT_FALSE(QFile::exists(inRoot(QStringLiteral("A.md"))));
}

// Fails the trash move of the folder's marker, before or after the move.
class MarkerTrashFault : public GateFileManager {
public:
    explicit MarkerTrashFault(bool afterMoving)
        : GateFileManager([] { return AppLanguage::en; }), m_afterMoving(afterMoving)
    {
    }

    // Other items go to the trash as usual, so the deletion gets as far as the marker before it
    // fails.
    std::expected<void, FileError> trashItem(const QString& path) override
    {
        if (QFileInfo(path).fileName() != QStringLiteral(".velmora-record-folder"))
            return GateFileManager::trashItem(path);
        // In this mode the marker really is in the trash although the caller is told that the move
        // failed. The error alone therefore does not say whether the marker is still in place.
        if (m_afterMoving) {
            if (auto moved = GateFileManager::trashItem(path); !moved)
                return moved;
        }
        return std::unexpected(FileError::make(FileErrorCode::NSFileWriteUnknownError, path, EIO));
    }

private:
    bool m_afterMoving;
};

TEST_F(FolderDeletionTest, ATrashFailureAfterTheJournalPutsMarkerAndRecordsBackAndClearsIt)
{
    for (const bool afterMoving : { false, true }) {
        SCOPED_TRACE(afterMoving);
        // The retry at the end of the first round leaves its records in Archive, and they would
        // spoil the check for an empty destination in the second.
        QDir(inRoot(QStringLiteral("Archive"))).removeRecursively();
        markFolder(QStringLiteral("Work"));
        markFolder(QStringLiteral("Archive"));
        const QString a = sessionWithRecord(QStringLiteral("Work/A.md"), id(1));
        const QString b = sessionWithRecord(QStringLiteral("Work/Sub/B.md"), id(2));
        writeText(inRoot(QStringLiteral("Work/.directory")), QStringLiteral("[Desktop Entry]"));
        MarkerTrashFault fault(afterMoving);
        const Archive::FolderOperationEnvironment base = environment();
        // Copies the ordinary environment but puts the failing file manager in place of the normal
        // one. No state write fault is passed, so the trash is the only thing that fails.
        const Archive::FolderOperationEnvironment e { base.roots, fault, base.store,
            base.sessionsBaseDirectory, base.recoveryDirectory, base.isCaseSensitive, base.starterGuide };

        // Called directly because remove() builds its own environment. The local variable base
        // hides the fixture's method, hence this->base().
        const auto deleted = Archive::deleteConfiguredFolder(
            QStringLiteral("Work"), QStringLiteral("Archive"), root(), this->base(), e, recovery());
        ASSERT_FALSE(deleted);
        const Archive::MoveFailure* failure = deleted.error().as<Archive::MoveFailure>();
        ASSERT_NE(failure, nullptr) << deleted.error().message(AppLanguage::en).toStdString();
        EXPECT_TRUE(failure->rollbackFailures.isEmpty());
        EXPECT_EQ(trackedPath(a), inRoot(QStringLiteral("Work/A.md")));
        EXPECT_EQ(trackedPath(b), inRoot(QStringLiteral("Work/Sub/B.md")));
        EXPECT_TRUE(QFile::exists(inRoot(QStringLiteral("Work/Sub/B.md"))));
        EXPECT_TRUE(markdownFiles(inRoot(QStringLiteral("Archive"))).isEmpty());
        // The marker must be back with its full content in both modes, whether it never left or
        // had to be written again.
        QFile restored(markerOf(QStringLiteral("Work")));
        ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
        EXPECT_EQ(restored.readAll(), Archive::configuredFolderMarkerContent());
        EXPECT_EQ(pendingReceipts(), 0);

        // Nothing is left to block the next attempt.
        const auto retried = remove(QStringLiteral("Work"), QStringLiteral("Archive"));
        // The retry uses the normal file manager. A receipt left over from the failed attempt, or
        // a record in the wrong place, would show up here.
        ASSERT_TRUE(retried) << retried.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(retried->documentCount, 2);
        EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Work"))));
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
}

TEST_F(FolderDeletionTest, ALeftoverReceiptIsClearedOnlyForTheFolderItRecorded)
{
    struct Case {
        const char* what;
        // What happened after the receipt was written; the folder deleted.
        std::function<void()> after;
        QString deleted;
        // True when the old receipt still fits the folder and the deletion may go ahead. False
        // when the deletion must refuse and leave the receipt alone.
        bool clears;
    };
    const Case cases[] = {
        { "marker intact", [] {}, QStringLiteral("Work"), true },
        { "marker already trashed", [&] { QFile::remove(markerOf(QStringLiteral("Work"))); },
            QStringLiteral("Work"), true },
        { "folder replaced",
            [&] {
                // Renaming keeps the recorded directory alive under the name Old, so the new Work
                // has the right name and marker but is certainly another directory.
                ASSERT_TRUE(QDir().rename(inRoot(QStringLiteral("Work")), inRoot(QStringLiteral("Old"))));
                markFolder(QStringLiteral("Work"));
            },
            QStringLiteral("Work"), false },
        { "another folder in another letter case", [&] { markFolder(QStringLiteral("WORK")); },
            QStringLiteral("WORK"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : { QStringLiteral("Work"), QStringLiteral("WORK"), QStringLiteral("Old") })
            QDir(inRoot(name)).removeRecursively();
        // The refused cases leave their receipt behind on purpose, and it would block the prepare
        // call of the next round.
        QDir(recovery()).removeRecursively();
        markFolder(QStringLiteral("Work"));
        // Writes a receipt without starting a deletion, which leaves the same state as a deletion
        // that stopped right after its journal was written.
        const auto left = Recovery::prepare(root(), inRoot(QStringLiteral("Work")), root(), recovery());
        ASSERT_TRUE(left) << left.error().message(AppLanguage::en).toStdString();
        c.after();

        // For WORK the receipt's name matches once letter case is ignored, yet it records Work. On
        // a file system that tells the two apart they are different folders, so the deletion must
        // refuse.
        const auto deleted = remove(c.deleted);
        if (c.clears) {
            ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
            EXPECT_FALSE(QFileInfo::exists(inRoot(c.deleted)));
            // Neither the old receipt nor one written by this deletion may remain after success.
            EXPECT_EQ(pendingReceipts(), 0);
        } else {
            ASSERT_FALSE(deleted);
            EXPECT_TRUE(isArchiveError(deleted.error(), Archive::ArchiveError::documentIdentityUnverified))
                << deleted.error().message(AppLanguage::en).toStdString();
            // The refusal touches neither side: the folder asked for keeps its marker, and the
            // receipt stays for the folder it recorded.
            EXPECT_TRUE(QFile::exists(markerOf(c.deleted)));
            EXPECT_EQ(pendingReceipts(), 1);
        }
    }
}

} // namespace
} // namespace velmora::test
