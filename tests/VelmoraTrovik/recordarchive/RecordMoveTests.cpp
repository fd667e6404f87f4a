/*
 * Tests moving records between folders, sending them to the trash and deleting the default folder.
 * Each session has a saved state that holds the path of its record, and the record carries the
 * session's marker, so most tests check the file and the state together. The fixture builds such
 * pairs and an environment whose case sensitivity and state writes the tests control. Injected
 * write faults drive the rollback, and bad records placed in a batch check that a refused
 * operation leaves the rest where it was. The last fixture adds a default folder with records and
 * a session that has none yet.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMoves.h"
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::marker;

// Sessions with records in a records root, and the folder environment the
// moves and the trash run in.
class RecordMoveTest : public ArchiveWriteFixture {
protected:
    // A non-zero return from the fault callback makes that state write fail with it as the errno,
    // and zero lets the write go on. Without a callback no fault is injected.
    Archive::FolderOperationEnvironment environment(std::function<int(const QString&)> fault = {})
    {
        Archive::FolderOperationEnvironment e = folders();
        // Reads the member when it is called, not when the environment is built, and ignores the
        // path. Both kinds of volume can thus be tested on whatever disk runs the tests.
        e.isCaseSensitive
            = [this](const QString&) -> std::expected<bool, FileError> { return caseSensitive; };
        e.stateWriteFault = std::move(fault);
        return e;
    }

    // A session whose record at `relative` below the root carries its marker.
    QString sessionWithRecord(const QString& relative, const QString& id)
    {
        // The file is written before the session's state is made to point at it. The returned
        // value is the session's folder, which is what the Archive calls take.
        const QString path = inRoot(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        writeText(path, QStringLiteral("# Record\n\nText.\n\n") + marker(id) + u'\n');
        return trackedSession(path, std::nullopt, id);
    }

    // An unreadable state gives an empty path, so a comparison with an expected path fails instead
    // of crashing the test.
    static QString trackedPath(const QString& session)
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    // Makes the folder one of the configured record folders by writing the marker file with the
    // content the archive expects. The bytes are flushed when the QFile goes out of scope. A
    // failed ASSERT returns from this helper but does not stop the test that called it.
    void markFolder(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(inRoot(name)));
        QFile marker(inRoot(name) + QStringLiteral("/.velmora-record-folder"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(Archive::configuredFolderMarkerContent());
    }

    // Gives a valid UUID for a single digit only: id(1) ends in 000000000001, while a two-digit
    // number would make the last group 13 characters long. The digits-only form also has no letter
    // case to worry about.
    static QString id(int n) { return QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(n); }

    bool caseSensitive = true;
};

TEST_F(RecordMoveTest, BatchMovesEveryRecordAndRewritesOnlyThePath)
{
    const QString first = sessionWithRecord(QStringLiteral("First.md"), id(1));
    const QString second = sessionWithRecord(QStringLiteral("Second.md"), id(2));
    // Kept so that the state after the move can be compared field by field.
    const auto before = Archive::loadState(first);
    ASSERT_TRUE(before);

    // A repeated session counts once.
    const auto moved = Archive::moveArchivedDocuments(
        { first, second, first + u'/' }, QStringLiteral("  Work  "), root(), environment());
    ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
    // Three paths were passed, but the one with the trailing slash names the first session again,
    // so two records count. The blanks around "  Work  " are trimmed, as the paths below show.
    EXPECT_EQ(moved->documentCount, 2);
    for (const QString& session : { first, second }) {
        const QString now = trackedPath(session);
        EXPECT_TRUE(now.startsWith(inRoot(QStringLiteral("Work/")))) << now.toStdString();
        EXPECT_TRUE(QFile::exists(now));
    }
    EXPECT_FALSE(QFile::exists(inRoot(QStringLiteral("First.md"))));
    const auto after = Archive::loadState(first);
    ASSERT_TRUE(after);
    // Takes the new path over into the old state and compares the whole. Any other field the move
    // had rewritten would make the two differ.
    Archive::ArchiveState expected = *before;
    expected.filePath = after->filePath;
    EXPECT_EQ(*after, expected);

    // Moving into the folder they are in changes nothing.
    const auto again
        = Archive::moveArchivedDocuments({ first, second }, QStringLiteral("Work"), root(), environment());
    ASSERT_TRUE(again);
    // Success with a count of zero: a record already in the destination is no error and is not
    // renamed to a numbered copy of itself.
    EXPECT_EQ(again->documentCount, 0);
}

TEST_F(RecordMoveTest, BatchDestinationsCollidingByLetterCaseAreNumberedOnAnInsensitiveVolume)
{
    markFolder(QStringLiteral("Old"));
    struct Case {
        bool caseSensitive;
        QString secondName;
    };
    // Plan.md and Old/plan.md both go to Work. On a volume that ignores case they would be one
    // file, so the second becomes "plan (2).md". Where case counts, both keep their names.
    for (const Case& c :
        { Case { false, QStringLiteral("plan (2).md") }, Case { true, QStringLiteral("plan.md") } }) {
        SCOPED_TRACE(c.caseSensitive);
        // Clears what the previous pass moved, since a leftover Plan.md or plan.md would change
        // the numbering. The move that follows has to create Work again.
        QDir(inRoot(QStringLiteral("Work"))).removeRecursively();
        caseSensitive = c.caseSensitive;
        const QString a = sessionWithRecord(QStringLiteral("Plan.md"), id(1));
        const QString b = sessionWithRecord(QStringLiteral("Old/plan.md"), id(2));
        const auto moved
            = Archive::moveArchivedDocuments({ a, b }, QStringLiteral("Work"), root(), environment());
        ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
        // The first session in the batch keeps its name, and the number goes to the later one.
        EXPECT_EQ(QFileInfo(trackedPath(a)).fileName(), QStringLiteral("Plan.md"));
        EXPECT_EQ(QFileInfo(trackedPath(b)).fileName(), c.secondName);
        EXPECT_TRUE(QFile::exists(trackedPath(b)));
        // The next pass creates sessions with the same two ids, so the old folders have to go
        // first.
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
    }
}

TEST_F(RecordMoveTest, PlanningFailuresMoveNothing)
{
    const QString tracked = sessionWithRecord(QStringLiteral("Kept.md"), id(1));
    const QString untracked = sessionNamed(id(2));
    const QString missing = trackedSession(inRoot(QStringLiteral("Gone.md")), std::nullopt, id(3));
    // Starts as a normal record inside the root. Its state is then overwritten to point at a file
    // outside, which exists and carries the right marker, so the location is the one thing left to
    // refuse.
    const QString outside = sessionWithRecord(QStringLiteral("Inside.md"), id(4));
    writeText(home.root() + QStringLiteral("/Outside.md"), marker(id(4)));
    Archive::ArchiveState escaped;
    escaped.filePath = home.root() + QStringLiteral("/Outside.md");
    ASSERT_TRUE(Archive::saveState(escaped, QDir(outside).filePath(Archive::stateFileName())));

    struct Case {
        QString session;
        Archive::ArchiveError error;
    };
    // The valid session comes first in each batch. Code that moved records one by one while still
    // checking would already have moved Kept.md when it met the bad one.
    for (const Case& c : { Case { untracked, Archive::ArchiveError::notYetArchived },
             Case { missing, Archive::ArchiveError::archivedDocumentMissing },
             Case { outside, Archive::ArchiveError::unsafeArchivePath } }) {
        const auto moved = Archive::moveArchivedDocuments(
            { tracked, c.session }, QStringLiteral("Work"), root(), environment());
        ASSERT_FALSE(moved);
        EXPECT_TRUE(isArchiveError(moved.error(), c.error))
            << moved.error().message(AppLanguage::en).toStdString();
        // The state and the file are checked separately, because a half-done move could change one
        // without the other.
        EXPECT_EQ(trackedPath(tracked), inRoot(QStringLiteral("Kept.md")));
        EXPECT_TRUE(QFile::exists(inRoot(QStringLiteral("Kept.md"))));
    }
}

TEST_F(RecordMoveTest, FailureOnTheThirdMovePutsEverythingBack)
{
    const QStringList sessions { sessionWithRecord(QStringLiteral("A.md"), id(1)),
        sessionWithRecord(QStringLiteral("B.md"), id(2)), sessionWithRecord(QStringLiteral("C.md"), id(3)) };
    // Counts the state writes of this move alone, as the sessions were saved before the callback
    // existed. Writes one and two succeed, the third fails with ENOSPC, and any later write made
    // by the rollback goes through again.
    int writes = 0;
    const auto moved = Archive::moveArchivedDocuments(sessions, QStringLiteral("Work"), root(),
        environment([&](const QString&) { return ++writes == 3 ? ENOSPC : 0; }));
    ASSERT_FALSE(moved);
    const Archive::MoveFailure* failure = moved.error().as<Archive::MoveFailure>();
    ASSERT_NE(failure, nullptr);
    // An empty list means that every move was undone. The error code is then 1; the next test gets
    // 2 for a rollback that stayed incomplete.
    EXPECT_TRUE(failure->rollbackFailures.isEmpty());
    EXPECT_EQ(Archive::errorCode(*failure), 1);
    for (const QString& name : { QStringLiteral("A.md"), QStringLiteral("B.md"), QStringLiteral("C.md") })
        EXPECT_TRUE(QFile::exists(inRoot(name))) << name.toStdString();
    // The states have to point at the old places again, not just the files be back there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(trackedPath(sessions[i]), inRoot(QStringList { "A.md", "B.md", "C.md" }[i]));
    // No copy may stay behind in the destination.
    EXPECT_TRUE(markdownFiles(inRoot(QStringLiteral("Work"))).isEmpty());
}

TEST_F(RecordMoveTest, RollbackThatCannotUndoAMoveSaysSo)
{
    const QStringList sessions { sessionWithRecord(QStringLiteral("A.md"), id(1)),
        sessionWithRecord(QStringLiteral("B.md"), id(2)), sessionWithRecord(QStringLiteral("C.md"), id(3)) };
    int writes = 0;
    // While the third state is written, something takes the first record's old place.
    const auto moved = Archive::moveArchivedDocuments(
        sessions, QStringLiteral("Work"), root(), environment([&](const QString&) {
            // Only the third write triggers the intrusion. By then A.md has been moved away, so
            // its old place is free for the other file, and the rollback's own writes are not
            // disturbed.
            if (++writes != 3)
                return 0;
            writeText(inRoot(QStringLiteral("A.md")), QStringLiteral("someone else"));
            return EIO;
        }));
    ASSERT_FALSE(moved);
    const Archive::MoveFailure* failure = moved.error().as<Archive::MoveFailure>();
    ASSERT_NE(failure, nullptr);
    // One blocked record must not stop the rollback of the others: B and C are still put back.
    ASSERT_EQ(failure->rollbackFailures.size(), 1);
    EXPECT_EQ(failure->rollbackFailures[0].sourceURL, inRoot(QStringLiteral("A.md")));
    // The rollback refuses to overwrite the file that took the place. Doing so would destroy
    // somebody else's data to restore a name.
    EXPECT_EQ(fileCodeOf(failure->rollbackFailures[0].error), FileErrorCode::NSFileWriteFileExistsError);
    EXPECT_EQ(Archive::errorCode(*failure), 2);
    // The same underlying error with an empty rollback list must read differently, so that the
    // user learns that something was left in the new folder.
    EXPECT_NE(moved.error().message(AppLanguage::en),
        Archive::errorMessage(Archive::MoveFailure { failure->underlyingError, {} }, AppLanguage::en));
    // The others are back; the first stays where it was moved and its state says so.
    EXPECT_EQ(trackedPath(sessions[1]), inRoot(QStringLiteral("B.md")));
    EXPECT_EQ(trackedPath(sessions[2]), inRoot(QStringLiteral("C.md")));
    // The state follows the file to where it really is, so the record stays tracked after the
    // failed rollback.
    EXPECT_TRUE(QFile::exists(trackedPath(sessions[0])));
    EXPECT_EQ(recordText(inRoot(QStringLiteral("A.md"))), QStringLiteral("someone else"));
}

TEST_F(RecordMoveTest, DeletionTargetOutcomes)
{
    const QString present = sessionWithRecord(QStringLiteral("Present.md"), id(1));
    const QString untracked = sessionNamed(id(2));
    const QString gone = trackedSession(inRoot(QStringLiteral("Gone.md")), std::nullopt, id(3));
    // The state names Was.md, which does not exist, but Elsewhere/Now.md carries this session's
    // marker. The record was moved, not deleted, so the answer must not be "already missing" as it
    // is for Gone.md.
    const QString movedAway = trackedSession(inRoot(QStringLiteral("Was.md")), std::nullopt, id(4));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Elsewhere"))));
    writeText(
        inRoot(QStringLiteral("Elsewhere/Now.md")), QStringLiteral("# Moved\n\n") + marker(id(4)) + u'\n');
    // Something does exist at the tracked path, but its marker names session 6. Deleting by path
    // alone would remove another session's record.
    const QString foreign = trackedSession(inRoot(QStringLiteral("Foreign.md")), std::nullopt, id(5));
    writeText(inRoot(QStringLiteral("Foreign.md")), QStringLiteral("# Other\n\n") + marker(id(6)) + u'\n');
    const QString broken = sessionNamed(id(7));
    writeText(QDir(broken).filePath(Archive::stateFileName()), QStringLiteral("{not json"));
    // Out.md is never written, so the error shows that the location is judged before the file is
    // looked for.
    const QString escaped = trackedSession(home.root() + QStringLiteral("/Out.md"), std::nullopt, id(8));

    // Each row sets either a result or an error, and the loop branches on the error.
    struct Case {
        QString session;
        std::optional<Archive::TrashResult> result;
        std::optional<Archive::ArchiveError> error;
    };
    using R = Archive::TrashResult;
    using E = Archive::ArchiveError;
    for (const Case& c : { Case { present, R::trashed, {} }, Case { untracked, R::notTracked, {} },
             Case { gone, R::alreadyMissing, {} }, Case { movedAway, {}, E::documentIdentityUnverified },
             Case { foreign, {}, E::documentIdentityUnverified }, Case { broken, {}, E::invalidArchiveState },
             Case { escaped, {}, E::unsafeArchivePath } }) {
        SCOPED_TRACE(c.session.toStdString());
        // The lock is held around deletionTarget, while trashArchivedDocument further down is
        // called without it. The guard lasts for one pass, so the block after the loop can take
        // the lock again.
        std::lock_guard guard(Archive::synchronizationLock());
        const auto target = Archive::deletionTarget(c.session, root(), environment());
        if (c.error) {
            ASSERT_FALSE(target);
            EXPECT_TRUE(isArchiveError(target.error(), *c.error))
                << target.error().message(AppLanguage::en).toStdString();
            continue;
        }
        ASSERT_TRUE(target) << target.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(target->result, *c.result);
        // A file comes with the target only when there is something to trash. The other two
        // outcomes are successes with nothing to do.
        EXPECT_EQ(target->file.has_value(), *c.result == R::trashed);
    }
    {
        std::lock_guard guard(Archive::synchronizationLock());
        const auto target = Archive::deletionTarget(present, root(), environment());
        ASSERT_TRUE(target && target->file);
        EXPECT_EQ(target->file->url, inRoot(QStringLiteral("Present.md")));
        EXPECT_EQ(target->file->sessionID, id(1));
        const auto missingRoot
            = Archive::deletionTarget(present, home.root() + QStringLiteral("/NoSuchRoot"), environment());
        // When the root itself is gone, nothing can be said about its records. Answering "already
        // missing" would let a caller carry on as if the record had been deleted.
        ASSERT_FALSE(missingRoot);
        EXPECT_TRUE(isArchiveError(missingRoot.error(), E::recordsUnavailableForDeletion));
    }
}

TEST_F(RecordMoveTest, TrashMovesTheRecordToTheTrashAndLeavesTheState)
{
    const QString session = sessionWithRecord(QStringLiteral("Trash me.md"), id(1));
    const auto before = Archive::loadState(session);
    const auto trashed = Archive::trashArchivedDocument(session, root(), environment());
    ASSERT_TRUE(trashed) << trashed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*trashed, Archive::TrashResult::trashed);
    EXPECT_FALSE(QFile::exists(inRoot(QStringLiteral("Trash me.md"))));
    // The desktop trash keeps the file under files/ and its origin under info/ with the suffix
    // .trashinfo. Both are needed to restore it from a file manager.
    EXPECT_TRUE(QFile::exists(home.dataHome() + QStringLiteral("/Trash/files/Trash me.md")));
    EXPECT_TRUE(QFile::exists(home.dataHome() + QStringLiteral("/Trash/info/Trash me.md.trashinfo")));
    // The state still names the old path. That is why the second call below finds a tracked record
    // that is no longer there and answers alreadyMissing, not notTracked.
    EXPECT_EQ(Archive::loadState(session), before);

    const auto again = Archive::trashArchivedDocument(session, root(), environment());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, Archive::TrashResult::alreadyMissing);
}

TEST_F(RecordMoveTest, SharedLibraryRecordGoesToRecentlyDeletedMirroringItsFolder)
{
    // The root counts as the shared library through these settings together: the cloud is switched
    // on, its root is this records root, and the stored identity equals the one the drive reports.
    drive.setContainerPath(home.root() + QStringLiteral("/container"));
    drive.setIdentity(QByteArrayLiteral("account-1"));
    using Keys = RecordsSyncConfiguration;
    ASSERT_TRUE(defaults.set(Keys::cloudEnabledKey, true));
    ASSERT_TRUE(defaults.set(Keys::cloudRootKey, root()));
    ASSERT_TRUE(defaults.set(Keys::cloudIdentityKey, QByteArrayLiteral("account-1")));
    markFolder(QStringLiteral("Work"));
    const QString session = sessionWithRecord(QStringLiteral("Work/Note.md"), id(1));
    // An earlier deletion of a record of that name is already there.
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral(".RecentlyDeleted/Work"))));
    writeText(inRoot(QStringLiteral(".RecentlyDeleted/Work/Note.md")), QStringLiteral("older"));

    const auto trashed = Archive::trashArchivedDocument(session, root(), environment());
    ASSERT_TRUE(trashed) << trashed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*trashed, Archive::TrashResult::trashed);
    EXPECT_FALSE(QFile::exists(inRoot(QStringLiteral("Work/Note.md"))));
    // The earlier deletion keeps its name and content, and the new arrival takes the number
    // instead.
    EXPECT_EQ(recordText(inRoot(QStringLiteral(".RecentlyDeleted/Work/Note.md"))), QStringLiteral("older"));
    EXPECT_TRUE(
        recordText(inRoot(QStringLiteral(".RecentlyDeleted/Work/Note (2).md"))).contains(marker(id(1))));
    // The record goes to one place or the other, so it must not turn up in the desktop trash as
    // well.
    EXPECT_FALSE(QDir(home.dataHome() + QStringLiteral("/Trash/files")).exists(QStringLiteral("Note.md")));
}

class DefaultFolderDeletionTest : public RecordMoveTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, as the folders and sessions below are created
        // in its root.
        RecordMoveTest::SetUp();
        markFolder(QStringLiteral("Work"));
        markFolder(QStringLiteral("Other"));
        loose = sessionWithRecord(QStringLiteral("Loose.md"), id(1));
        // Meeting_Velmora gets no folder marker here, and its record still counts as part of the
        // default folder, unlike the one in the marked folder Other.
        meeting = sessionWithRecord(QStringLiteral("Meeting_Velmora/Standup.md"), id(2));
        elsewhere = sessionWithRecord(QStringLiteral("Other/Kept.md"), id(3));
        // Filed in the default folder, no record yet.
        unarchived = sessionNamed(id(4));
    }

    Result<Archive::FolderMutationResult> deleteDefault(
        const std::optional<QString>& to = QStringLiteral("Work"))
    {
        return Archive::deleteDefaultFolder(to, root(), base(), environment());
    }

    // An empty string stands for a manifest without a folder name, which is how a session filed in
    // the default folder looks.
    QString folderOf(const QString& session)
    {
        return loaded(storeAt(session)).recordFolderName.value_or(QString());
    }

    QString loose, meeting, elsewhere, unarchived;
};

TEST_F(DefaultFolderDeletionTest, MovesEveryDefaultRecordAndReassignsTheManifestsWithoutOne)
{
    // Hidden files (the library's own, a file manager's) do not count.
    writeText(inRoot(QStringLiteral(".directory")), QStringLiteral("[Desktop Entry]"));

    const auto deleted = deleteDefault();
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    // Loose.md and Standup.md make two. The session without a record is reassigned too but is not
    // counted, as no document moved for it.
    EXPECT_EQ(deleted->documentCount, 2);
    for (const QString& session : { loose, meeting })
        EXPECT_TRUE(trackedPath(session).startsWith(inRoot(QStringLiteral("Work/"))))
            << trackedPath(session).toStdString();
    EXPECT_EQ(trackedPath(elsewhere), inRoot(QStringLiteral("Other/Kept.md")));
    // With no file to move, the folder name in the manifest is the one thing that says where the
    // session belongs.
    EXPECT_EQ(folderOf(unarchived), QStringLiteral("Work"));
    EXPECT_TRUE(Archive::regularFiles(inRoot(QStringLiteral("Meeting_Velmora"))).isEmpty());
}

TEST_F(DefaultFolderDeletionTest, AFileThatIsNoTrackedRecordStopsItBeforeAnythingMoves)
{
    // The strays cover the root itself, a nested subfolder and a Markdown file that no session's
    // state points to. The file's extension makes no difference.
    const QStringList strays { QStringLiteral("notes.txt"), QStringLiteral("Meeting_Velmora/deep/todo.txt"),
        // A record whose session lost its state is no longer tracked.
        QStringLiteral("Personal_Velmora/Orphan.md") };
    for (const QString& stray : strays) {
        SCOPED_TRACE(stray.toStdString());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(inRoot(stray)).path()));
        writeText(inRoot(stray), QStringLiteral("mine"));
        const auto deleted = deleteDefault();
        ASSERT_FALSE(deleted);
        EXPECT_TRUE(isArchiveError(deleted.error(), Archive::ArchiveError::folderContainsUnmanagedItems));
        // One record at the top level, one in a subfolder and the manifest are all checked, so a
        // deletion that stopped halfway would be noticed.
        EXPECT_EQ(trackedPath(loose), inRoot(QStringLiteral("Loose.md")));
        EXPECT_TRUE(QFile::exists(inRoot(QStringLiteral("Meeting_Velmora/Standup.md"))));
        EXPECT_EQ(folderOf(unarchived), QString());
        // Each stray is removed again so that the next pass fails because of its own file. The
        // emptied subfolders stay, and the final deletion succeeds in spite of them.
        ASSERT_TRUE(QFile::remove(inRoot(stray)));
    }
    // With the strays gone the folder empties.
    EXPECT_TRUE(deleteDefault());
}

TEST_F(DefaultFolderDeletionTest, RefusesADestinationThatIsNoFolderOfTheRoot)
{
    // No destination, a blank name, a folder that does not exist and a name that climbs out of the
    // root are refused alike. A missing folder is not created here, whereas moveArchivedDocuments
    // does create its destination.
    for (const std::optional<QString>& to : { std::optional<QString>(), std::optional<QString>(u"   "_qs),
             std::optional<QString>(u"Missing"_qs), std::optional<QString>(u"../Records"_qs) }) {
        SCOPED_TRACE(to.value_or(u"<none>"_qs).toStdString());
        const auto deleted = deleteDefault(to);
        ASSERT_FALSE(deleted);
        EXPECT_TRUE(isArchiveError(deleted.error(), Archive::ArchiveError::invalidFolderDestination));
    }
    // The refusal comes before the first move, so the record and its state are as SetUp left them.
    EXPECT_EQ(trackedPath(loose), inRoot(QStringLiteral("Loose.md")));
}

} // namespace
} // namespace velmora::test
