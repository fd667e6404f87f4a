/*
 * Runs the reconcile pass over a real records folder and checks how it brings a session's stored
 * mapping back in line with the files found there. The fixture archives one session in SetUp; a
 * test then moves, edits, deletes or adds files, calls pass() and looks at the returned result,
 * the stored state and the manifest. Several tests run a further pass that must return an empty
 * result, since a pass has to settle: what it repaired once must not be reported again. Other
 * tests cover choosing among copies, importing unknown records, and a records folder that is gone.
 */
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QDir>

#include <thread>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::RootAvailability;

// The smallest text that still reads as a record: a title, a transcript section and the marker
// that names the session. The body becomes the transcript, which the import test reads back from
// raw.txt.
QString markedText(const QString& id, const QString& body)
{
    return QStringLiteral("# Imported\n\n## Transcript\n\n") + body + QStringLiteral("\n\n")
        + recordarchivetest::marker(id) + u'\n';
}

// A session archived once into the root, and the passes over it.
class ReconcileTest : public ArchiveWriteFixture {
protected:
    // The base fixture has to be set up first, because write() works on what it prepares. record
    // and uuid are filled only after a successful write; if it fails, the assertion ends SetUp and
    // the test body does not run.
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        const auto written = write();
        ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
        record = written->fileURL;
        uuid = *UuidText::parse(kArchiveSessionID);
    }

    // With includeUntracked off, records of sessions without a mapping are not imported and
    // deletion marks are left as they are.
    Archive::ReconcileResult pass(bool includeUntracked = true)
    {
        const Archive::FolderOperationEnvironment f = folders();
        return Archive::reconcileArchivedDocuments(root(), base(), includeUntracked, f, false);
    }

    RootAvailability availability()
    {
        const Archive::FolderOperationEnvironment f = folders();
        return Archive::rootAvailability(root(), base(), f);
    }

    QString mappedPath() const
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    bool markedDeleted() const
    {
        const auto manifest = storeAt(session).load();
        return manifest && manifest->sharedRecordDeletedAt.has_value();
    }

    // The target folder is created first, since QFile::rename does not create it. It also does not
    // replace an existing file, so the target must be free.
    void move(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::rename(from, to));
    }

    QString record;
    QUuid uuid;
};

TEST_F(ReconcileTest, ALinkedUnchangedRecordChangesNothing)
{
    const QString before = recordText(record);
    EXPECT_EQ(pass(), Archive::ReconcileResult {});
    EXPECT_EQ(mappedPath(), record);
    EXPECT_EQ(recordText(record), before);
}

TEST_F(ReconcileTest, AMovedRecordIsRelinkedOnce)
{
    const QString moved = inRoot(QStringLiteral("Clients/Moved name.md"));
    move(record, moved);

    const Archive::ReconcileResult first = pass();
    // Both the folder and the file name have changed, so only the content can tie the file to its
    // session.
    EXPECT_EQ(first.relocatedCount, 1);
    EXPECT_EQ(first.relocatedSessionIDs, QList<QUuid> { uuid });
    EXPECT_EQ(first.missingDocumentCount, 0);
    EXPECT_EQ(mappedPath(), moved);
    const auto state = Archive::loadState(session);
    ASSERT_TRUE(state);
    // The content hash must outlive the move: it is what tells copies apart in a later pass.
    EXPECT_TRUE(state->contentSHA256.has_value());

    EXPECT_EQ(pass(), Archive::ReconcileResult {});
}

// A record moved into another folder, with 4 KiB appended after its marker
// by another program, is still the session's record.
TEST_F(ReconcileTest, AMovedRecordWithMuchAppendedAfterItsMarkerIsRelinked)
{
    const QString moved = inRoot(QStringLiteral("Clients/Moved name.md"));
    move(record, moved);
    {
        // The inner block closes the file before the pass, so the appended bytes are on disk by
        // then.
        QFile file(moved);
        ASSERT_TRUE(file.open(QIODevice::Append));
        const QByteArray appended = QByteArray("A paragraph of notes added later.\n").repeated(128);
        // 34 bytes times 128 gives 4352, just past 4 KiB.
        ASSERT_GT(appended.size(), 4096);
        ASSERT_EQ(file.write(appended), appended.size());
    }

    const Archive::ReconcileResult first = pass();
    EXPECT_EQ(first.relocatedSessionIDs, QList<QUuid> { uuid });
    EXPECT_EQ(first.missingDocumentCount, 0);
    EXPECT_EQ(mappedPath(), moved);
    EXPECT_TRUE(recordText(moved).contains(QStringLiteral("A paragraph of notes added later.")));
}

// What the user does in a shell: one record moved with mv into another
// folder, another edited in place with sed. One pass re-links the first and
// merges the second back into its session.
TEST_F(ReconcileTest, RecordsMovedWithMvAndEditedWithSedAreRelinkedAndMerged)
{
    // The edited session's own files hold the transcript its record shows.
    const QString otherID = QStringLiteral("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const QString other = sessionNamed(otherID);
    const QString raw = QStringLiteral("Hello everyone, let us start.");
    const Store store = storeAt(other);
    ASSERT_TRUE(store.replaceTextFile(QDir(other).filePath(Store::editedRawFileName()), raw));
    ASSERT_TRUE(store.replaceTextFile(QDir(other).filePath(Store::rawFileName()), raw));
    ASSERT_TRUE(store.replaceTextFile(QDir(other).filePath(QStringLiteral("clean.txt")), QStringLiteral("Draft text.")));
    auto manifest = store.load();
    ASSERT_TRUE(manifest);
    manifest->displayTitle = QStringLiteral("Weekly sync");
    manifest->rawEditedAt = utc(2026, 3, 7, 10);
    manifest->structureSourceStale.reset();
    ASSERT_TRUE(store.writeManifest(*manifest));
    Archive::ArchiveRequest r = request();
    r.sessionDirectory = other;
    r.overview.reset();
    r.insights.clear();
    r.configuredFolderName = QStringLiteral("Team");
    const auto written = write(r);
    ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
    const QString edited = written->fileURL;

    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Archive"))));
    QProcess mv;
    // The trailing slash makes mv treat the target as a folder, so the file keeps its name, which
    // is how the new path is put together below.
    mv.start(QStringLiteral("mv"), { record, inRoot(QStringLiteral("Archive/")) });
    ASSERT_TRUE(mv.waitForFinished(30000));
    ASSERT_EQ(mv.exitCode(), 0);
    const QString moved = inRoot(QStringLiteral("Archive/")) + QFileInfo(record).fileName();
    // In the sed replacement & stands for the matched line, so the greeting stays and a second
    // line follows it.
    editWithSed(edited, QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line added./"));

    const Archive::ReconcileResult result = pass();
    EXPECT_EQ(result.relocatedSessionIDs, QList<QUuid> { uuid });
    EXPECT_EQ(result.externallyUpdatedSessionIDs, QList<QUuid> { *UuidText::parse(otherID) });
    EXPECT_EQ(result.missingDocumentCount, 0);
    EXPECT_EQ(mappedPath(), moved);
    const auto merged = Archive::loadState(other);
    ASSERT_TRUE(merged);
    // The stored hash is that of the file as it now stands, including the user's line. With the
    // old hash the next pass would see the same edit again.
    EXPECT_EQ(merged->contentSHA256, LongSessionStableSHA256::hexDigest(recordText(edited)));
    EXPECT_TRUE(recordText(edited).contains(QStringLiteral("A line added.")));

    EXPECT_EQ(pass(), Archive::ReconcileResult {});
}

TEST_F(ReconcileTest, RelocationPicksTheCopyWhoseHashMatches)
{
    const QString original = recordText(record);
    // One more line feed at the end is enough to give a different hash while the marker still
    // names the same session.
    const QString edited = original + QStringLiteral("\n");
    struct Case {
        const char* name;
        QString first;
        QString second;
        // Which copy is re-linked: 0 none (counted missing), 1 or 2.
        int chosen;
    };
    // Both files hold the session's marker in every case, so the stored hash has to decide. One
    // match wins; two matches or none leave the choice open, and the record is counted as missing
    // instead of guessed at.
    const Case cases[] = {
        { "only the second matches", edited, original, 2 },
        { "only the first matches", original, edited, 1 },
        { "both match", original, original, 0 },
        { "neither matches", edited, edited, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies from the previous case would add candidates to this one, so both folders are
        // emptied first.
        QDir(inRoot(QStringLiteral("A"))).removeRecursively();
        QDir(inRoot(QStringLiteral("B"))).removeRecursively();
        // The mapped file must be absent, or the record would still be in its place and nothing
        // would need relocating.
        QFile::remove(record);
        ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("A"))));
        ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("B"))));
        const QString a = inRoot(QStringLiteral("A/copy.md"));
        const QString b = inRoot(QStringLiteral("B/copy.md"));
        writeText(a, c.first);
        writeText(b, c.second);
        // Back to the original mapping for every case.
        auto state = Archive::loadState(session);
        ASSERT_TRUE(state);
        // Only the path is put back; the hash stays as loaded, and the comparison needs it.
        state->filePath = record;
        ASSERT_TRUE(Archive::saveState(*state, QDir(session).filePath(Archive::stateFileName())));

        const Archive::ReconcileResult result = pass(false);
        EXPECT_EQ(result.relocatedCount, c.chosen ? 1 : 0);
        EXPECT_EQ(result.missingDocumentCount, c.chosen ? 0 : 1);
        EXPECT_EQ(mappedPath(), c.chosen == 1 ? a : c.chosen == 2 ? b : record);
    }
}

TEST_F(ReconcileTest, ChoosingAMovedRecordWithoutAHash)
{
    const QString a = inRoot(QStringLiteral("a.md"));
    const QString b = inRoot(QStringLiteral("b.md"));
    writeText(a, QStringLiteral("one"));
    writeText(b, QStringLiteral("two"));
    Archive::ArchiveState hashless;
    Archive::ArchiveState hashed;
    hashed.contentSHA256 = LongSessionStableSHA256::hexDigest(QStringLiteral("two"));
    struct Case {
        const char* name;
        QStringList candidates;
        Archive::ArchiveState state;
        std::optional<QString> expected;
    };
    // A single readable candidate is accepted even when its hash differs, as with a.md against the
    // hash of "two". Among several, a hash is needed to pick one.
    const Case cases[] = {
        { "no hash, one candidate", { a }, hashless, a },
        { "no hash, two candidates", { a, b }, hashless, std::nullopt },
        { "hash picks among two", { a, b }, hashed, b },
        { "hash matches none, one candidate", { a }, hashed, a },
        { "an unreadable candidate is skipped", { inRoot(QStringLiteral("gone.md")), b }, hashed, b },
        { "no candidates", {}, hashed, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::relocatedArchiveURL(c.candidates, c.state), c.expected);
    }
}

TEST_F(ReconcileTest, ARecordThatIsNoLongerMarkdownOrWhoseFolderIsNoSessionIsMissing)
{
    // The file exists and still holds its marker, but its extension is not .md, so it does not
    // count as the session's record.
    const QString moved = inRoot(QStringLiteral("renamed.txt"));
    move(record, moved);
    Archive::ArchiveState state;
    state.filePath = moved;
    ASSERT_TRUE(Archive::saveState(state, QDir(session).filePath(Archive::stateFileName())));
    // A folder that is no session ID but holds a mapping to a live record.
    const QString odd = base() + QStringLiteral("/not-a-session");
    ASSERT_TRUE(QDir().mkpath(odd));
    writeText(inRoot(QStringLiteral("live.md")), markedText(kArchiveSessionID, QStringLiteral("x")));
    state.filePath = inRoot(QStringLiteral("live.md"));
    ASSERT_TRUE(Archive::saveState(state, QDir(odd).filePath(Archive::stateFileName())));
    // Removed again before the pass, so the mapping in the odd folder points at a file that is
    // gone.
    QFile::remove(inRoot(QStringLiteral("live.md")));

    const Archive::ReconcileResult result = pass(false);
    // One comes from the session whose record is now a .txt file, one from the odd folder.
    EXPECT_EQ(result.missingDocumentCount, 2);
    EXPECT_EQ(result.relocatedCount, 0);
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_EQ(mappedPath(), moved);
}

TEST_F(ReconcileTest, RecentlyDeletedMarksAndClearsTheSharedDeletion)
{
    // The folder .RecentlyDeleted lies inside the root, so the record is still found there, but it
    // is treated as deleted and not as moved.
    const QString deleted = inRoot(QStringLiteral(".RecentlyDeleted/record.md"));
    move(record, deleted);

    // Without untracked records no mark changes.
    Archive::ReconcileResult result = pass(false);
    EXPECT_TRUE(result.deletedSessionIDs.isEmpty());
    EXPECT_EQ(result.missingDocumentCount, 1);
    EXPECT_FALSE(markedDeleted());

    result = pass();
    EXPECT_EQ(result.deletedSessionIDs, QList<QUuid> { uuid });
    EXPECT_EQ(result.missingDocumentCount, 0);
    EXPECT_TRUE(markedDeleted());
    // Marked once: the next pass neither lists it nor counts it missing.
    EXPECT_EQ(pass(), Archive::ReconcileResult {});

    move(deleted, record);
    result = pass();
    // The list reports a change of the mark in either direction: the ID appears when the mark is
    // set and again when it is cleared.
    EXPECT_EQ(result.deletedSessionIDs, QList<QUuid> { uuid });
    EXPECT_FALSE(markedDeleted());
    EXPECT_EQ(pass(), Archive::ReconcileResult {});
}

TEST_F(ReconcileTest, AnUntrackedRecordIsImportedOnceByConcurrentPasses)
{
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    writeText(inRoot(QStringLiteral("From the cloud.md")), markedText(id, QStringLiteral("Arrived text")));

    Archive::ReconcileResult tick;
    Archive::ReconcileResult onDemand;
    {
        // Two passes run at the same time over the same folders. Each writes its own result
        // object, and these are read only after join().
        std::thread monitor([&] { tick = pass(); });
        onDemand = pass();
        monitor.join();
    }
    // Which pass gets to import is left open, so the two lists are added: one ID in the sum means
    // that one pass imported it and the other did not.
    QList<QUuid> imported = tick.importedSessionIDs + onDemand.importedSessionIDs;
    EXPECT_EQ(imported, QList<QUuid> { *UuidText::parse(id) });
    EXPECT_EQ(recordText(base() + u'/' + id + QStringLiteral("/raw.txt")), QStringLiteral("Arrived text"));
    EXPECT_TRUE(pass().importedSessionIDs.isEmpty());
    // Without untracked records nothing is imported at all.
    writeText(inRoot(QStringLiteral("Another.md")),
        markedText(QStringLiteral("21111111-2222-4333-8444-555555555555"), QStringLiteral("b")));
    EXPECT_TRUE(pass(false).importedSessionIDs.isEmpty());
}

TEST_F(ReconcileTest, TheUntouchedStarterGuideIsMarkedDeletedOnlyWhereALibraryExists)
{
    const QString id = Archive::starterGuideSessionID();
    struct Case {
        const char* name;
        bool folderConfiguration;
        bool untouched;
        bool includeUntracked;
        bool withMapping;
        bool marked;
    };
    // The fixture's record is itself marked, so a library is always present
    // unless it is moved away.
    const Case cases[] = {
        { "untouched, library present", false, true, true, false, true },
        { "untouched, mapping outside the root", false, true, true, true, true },
        { "edited guide", false, false, true, false, false },
        { "untracked records off", false, true, false, false, false },
        { "no library", false, true, true, false, false },
        { "no records but a folder configuration", true, true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guide's session and the folder file of the previous case are removed, as the cases
        // share one base folder and one root.
        QDir(base() + u'/' + id).removeRecursively();
        QFile::remove(inRoot(QStringLiteral(".velmora-folders.md")));
        // The string_view compares the text of the name; comparing the pointers would compare
        // addresses. A folder configuration also moves the record away, so that the configuration
        // file alone has to stand for the library.
        const bool libraryWanted = !(std::string_view(c.name) == "no library" || c.folderConfiguration);
        // The record carries over from case to case, so it is moved only when it is not yet where
        // this case wants it.
        if (!libraryWanted && QFile::exists(record))
            move(record, home.root() + QStringLiteral("/outside.md"));
        if (libraryWanted && !QFile::exists(record))
            move(home.root() + QStringLiteral("/outside.md"), record);
        if (c.folderConfiguration)
            writeText(inRoot(QStringLiteral(".velmora-folders.md")), QStringLiteral("folders"));
        const QString guide = sessionNamed(id);
        if (c.withMapping) {
            Archive::ArchiveState state;
            state.filePath = home.root() + QStringLiteral("/elsewhere.md");
            ASSERT_TRUE(Archive::saveState(state, QDir(guide).filePath(Archive::stateFileName())));
        }
        starterGuideUnmodified = c.untouched;

        const Archive::ReconcileResult result = pass(c.includeUntracked);
        EXPECT_EQ(result.deletedSessionIDs.contains(*UuidText::parse(id)), c.marked);
        const auto manifest = storeAt(guide).load();
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->sharedRecordDeletedAt.has_value(), c.marked);
    }
}

TEST_F(ReconcileTest, RootAvailabilityAndConfirmedDeletion)
{
    // A second session that is neither archived nor marked terminal, to show that the confirmed
    // deletion passes over it.
    const QString untracked = sessionNamed(QStringLiteral("31111111-2222-4333-8444-555555555555"));
    ASSERT_TRUE(storeAt(session).markTerminal(utc(2026, 3, 7, 10), 60.0, 10, std::nullopt));
    EXPECT_EQ(availability(), RootAvailability::available);
    {
        const Archive::FolderOperationEnvironment f = folders();
        // Confirming is refused while the root exists, and the session folder is left in place.
        const auto refused = Archive::confirmRecordsRootDeletion(root(), base(), f);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isArchiveError(refused.error(), Archive::ArchiveError::recordsRootStillAvailable));
        EXPECT_TRUE(QFileInfo::exists(session));
    }
    ASSERT_TRUE(QDir(root()).removeRecursively());
    EXPECT_EQ(availability(), RootAvailability::unavailableWithTrackedArchives);
    // A missing root must not be taken for deleted records: the pass returns an empty result and
    // counts nothing as missing.
    EXPECT_EQ(pass(), Archive::ReconcileResult {});

    const Archive::FolderOperationEnvironment f = folders();
    const auto cleaned = Archive::confirmRecordsRootDeletion(root(), base(), f);
    ASSERT_TRUE(cleaned) << cleaned.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*cleaned, (Archive::BulkDeleteResult { 1, 0 }));
    EXPECT_FALSE(QFileInfo::exists(session));
    // The session folder is moved to the trash under its ID, not erased.
    EXPECT_TRUE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Trash/files/") + kArchiveSessionID));
    EXPECT_TRUE(QFileInfo::exists(untracked)) << "a session that is not finished stays";

    // With no mapping left the missing root was simply never created.
    EXPECT_EQ(availability(), RootAvailability::notCreated);
}

} // namespace
} // namespace velmora::test
