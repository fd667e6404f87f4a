/*
 * Exercises the ways RecordLibrary moves a file: deleting into .RecentlyDeleted, restoring from
 * there and moving between folders. Each test starts with a library opened by SetUp, writes its
 * files straight to disk, calls deleteRecord, restore or move, and compares the returned snapshot
 * with the paths and bytes on disk. deleteRecord takes the revision the caller last saw, while
 * move and restore take just paths. Refusals are checked together with what they leave behind, so
 * a reported conflict also has to mean that nothing was moved.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;

class RecordLibraryMoves : public LibraryTest {
protected:
    void SetUp() override { open(); }

    // Computes the revision from the bytes now on disk, without loading the record. Take it after
    // the last write to the path, since an older value makes deleteRecord answer with a conflict.
    QString revisionOf(const QString& path) const { return RecordDigest::revision(readBytes(at(path))); }
};

TEST_F(RecordLibraryMoves, DeletingKeepsThePathBelowTheRecentlyDeletedFolderAndRestoringBringsItBack)
{
    const QByteArray bytes = recordBytes(kA, "Plan", "text");
    write("A/x.md", bytes);
    const auto deleted = library->deleteRecord("A/x.md", revisionOf("A/x.md"));
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(deleted->summary.relativePath, ".RecentlyDeleted/A/x.md");
    EXPECT_TRUE(deleted->summary.isDeleted);
    // The summary keeps the folder the record came from, not the .RecentlyDeleted/A it now lies
    // in.
    EXPECT_EQ(deleted->summary.folder, "A");
    EXPECT_EQ(readBytes(at(".RecentlyDeleted/A/x.md")), bytes);
    EXPECT_FALSE(QFileInfo::exists(at("A/x.md")));

    // Already deleted: returned as it is, whatever revision is presented.
    const auto again = library->deleteRecord(".RecentlyDeleted/A/x.md", "stale");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->summary.relativePath, ".RecentlyDeleted/A/x.md");

    // The folder it came from went meanwhile: it comes back with the record.
    ASSERT_TRUE(QDir(at("A")).removeRecursively());
    const auto restored = library->restore(".RecentlyDeleted/A/x.md");
    ASSERT_TRUE(restored) << restored.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(restored->summary.relativePath, "A/x.md");
    EXPECT_FALSE(restored->summary.isDeleted);
    EXPECT_EQ(readBytes(at("A/x.md")), bytes);
    EXPECT_FALSE(QFileInfo::exists(at(".RecentlyDeleted/A/x.md")));

    // A path outside the recently-deleted folder is returned unmoved.
    const auto unmoved = library->restore("A/x.md");
    ASSERT_TRUE(unmoved);
    EXPECT_EQ(unmoved->summary.relativePath, "A/x.md");
}

TEST_F(RecordLibraryMoves, NothingIsEverMovedOverAnotherFile)
{
    // Same title, but different ids and texts, so the bytes at a path tell which of the two files
    // is there.
    const QByteArray first = recordBytes(kA, "Plan", "first");
    const QByteArray second = recordBytes(kB, "Plan", "second");

    // Deleted once; a new A/x.md is deleted while the old one is still there.
    write("A/x.md", first);
    ASSERT_TRUE(library->deleteRecord("A/x.md", revisionOf("A/x.md")));
    write("A/x.md", second);
    // The revision presented is current, so the conflict comes from the file already at
    // .RecentlyDeleted/A/x.md.
    EXPECT_EQ(errorKind(library->deleteRecord("A/x.md", revisionOf("A/x.md"))), Kind::conflict);
    EXPECT_EQ(readBytes(at("A/x.md")), second);
    EXPECT_EQ(readBytes(at(".RecentlyDeleted/A/x.md")), first);

    // Restoring onto the new one.
    EXPECT_EQ(errorKind(library->restore(".RecentlyDeleted/A/x.md")), Kind::conflict);
    EXPECT_EQ(readBytes(at("A/x.md")), second);
    EXPECT_EQ(readBytes(at(".RecentlyDeleted/A/x.md")), first);

    // Moving onto a file of the same name: no other name is tried.
    write("B/x.md", first);
    EXPECT_EQ(errorKind(library->move("A/x.md", "B")), Kind::conflict);
    EXPECT_EQ(readBytes(at("A/x.md")), second);
    EXPECT_EQ(readBytes(at("B/x.md")), first);
    // Comparing the two files would miss a copy stored under a third name, so the whole folder is
    // listed.
    EXPECT_EQ(QDir(at("B")).entryList(QDir::Files), QStringList({ "x.md" }));
}

TEST_F(RecordLibraryMoves, ADeleteOfAChangedFileMovesNothing)
{
    const QByteArray bytes = recordBytes(kA, "Plan", "text");
    write("x.md", bytes);
    const quint64 before = library->metadataCheckpoint()->revision;
    EXPECT_EQ(errorKind(library->deleteRecord("x.md", RecordDigest::revision("what I saw"))), Kind::conflict);
    EXPECT_EQ(readBytes(at("x.md")), bytes);
    // Not even an empty folder may be left: a delete that made its target folder before comparing
    // revisions would fail here.
    EXPECT_FALSE(QFileInfo::exists(at(".RecentlyDeleted")));
    EXPECT_EQ(library->metadataCheckpoint()->revision, before) << "nothing to announce";
    EXPECT_EQ(errorKind(library->move("gone.md", "B")), Kind::missingDocument);
    // x.md is still in place, so it is the dot folder that makes the path invalid.
    EXPECT_EQ(errorKind(library->move("x.md", ".hidden")), Kind::invalidPath);
}

TEST_F(RecordLibraryMoves, MovesGoIntoTheFolderUnderTheFilesOwnName)
{
    // The target is the folder plus the last component of the source path: A/sub/y.md moved to B
    // becomes B/y.md, not B/sub/y.md. An empty folder means the library root. The rows share one
    // library, so each has a file name of its own; a name reused in B would end as a conflict.
    const struct {
        const char* name;
        QString from;
        QString toFolder;
        QString to;
    } cases[] = {
        { "into another folder", "A/x.md", "B", "B/x.md" },
        { "its subfolder is not kept", "A/sub/y.md", "B", "B/y.md" },
        { "into the root", "A/z.md", "", "z.md" },
        { "into a folder made for it", "w.md", "New/Inner", "New/Inner/w.md" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = recordBytes(QUuid::createUuid(), "Plan", c.name);
        write(c.from, bytes);
        const quint64 before = library->metadataCheckpoint()->revision;
        const auto moved = library->move(c.from, c.toFolder);
        ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(moved->summary.relativePath, c.to);
        EXPECT_EQ(readBytes(at(c.to)), bytes);
        EXPECT_FALSE(QFileInfo::exists(at(c.from)));
        EXPECT_FALSE(library->cachedSummaries().contains(c.from));
        // The old path going and the new one appearing count as one change: from 4 the revision
        // goes to 5, not 6.
        EXPECT_EQ(library->metadataCheckpoint()->revision, before + 1);
    }
}

// A file without an identity comment gets its id from its path, so a bare rename would turn it
// into another record. The move therefore has to write the id of the old path into the file.
TEST_F(RecordLibraryMoves, APlainFileTakesItsIdentityAlongWhenMoved)
{
    const struct {
        const char* name;
        QString toFolder;
        QString to;
    } cases[] = {
        { "to another folder", "B", "B/plain.md" },
        // No move, but the identity is written all the same.
        { "to the folder it is in", "A", "A/plain.md" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves B/plain.md carrying the id that A/plain.md is about to derive
        // again. Removing it keeps two files from sharing one identity in the second row.
        QDir(at("B")).removeRecursively();
        write("A/plain.md", "# Plain\n\njust text\n");
        const QUuid identity = loaded("A/plain.md").record.id();
        ASSERT_EQ(identity, RecordDigest::stableID("A/plain.md"));

        const auto moved = library->move("A/plain.md", c.toFolder);
        ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(moved->summary.relativePath, c.to);
        EXPECT_EQ(moved->record.id(), identity);
        EXPECT_TRUE(readBytes(at(c.to)).contains("<!-- velmora-session:"));
        EXPECT_EQ(loaded(c.to).record.id(), identity) << "not the identity of the new path";
        EXPECT_EQ(QFileInfo::exists(at("A/plain.md")), c.to == "A/plain.md");
    }

    // Deleted the same way: still itself in the recently-deleted folder.
    write("C/plain.md", "# Plain\n\njust text\n");
    const auto deleted = library->deleteRecord("C/plain.md", revisionOf("C/plain.md"));
    ASSERT_TRUE(deleted);
    // The id still derives from C/plain.md, not from the path below .RecentlyDeleted.
    EXPECT_EQ(deleted->record.id(), RecordDigest::stableID("C/plain.md"));
}

// load and save refuse a file over sizeLimit, but move, deleteRecord and restore must still carry
// it, with its bytes unchanged.
TEST_F(RecordLibraryMoves, ARecordOverTheEditableLimitMovesAndIsTrashedAsAFile)
{
    // A valid record a little over the limit, its identity comment at the end.
    const QByteArray bytes = recordBytes(kA, "Huge",
        QString(RecordLibrary::sizeLimit, QLatin1Char('x')) + "\n\n" + QString(100, QLatin1Char('y')));
    ASSERT_GT(bytes.size(), RecordLibrary::sizeLimit);
    const QString revision = RecordDigest::revision(bytes);
    write("A/huge.md", bytes);

    // Editing keeps the limit.
    EXPECT_EQ(errorKind(library->load("A/huge.md")), Kind::documentTooLarge);
    // The new text is short and the revision is right; the size of the file already on disk
    // refuses the save.
    EXPECT_EQ(errorKind(library->save(
                  MarkdownRecord(kA, "Huge", "short", utcMs(0), utcMs(0), false, {}), "A/huge.md", revision)),
        Kind::documentTooLarge);
    // fileRevision answers even where load refuses, which gives a caller the revision that
    // deleteRecord asks for.
    EXPECT_EQ(library->fileRevision("A/huge.md"), revision);

    const auto moved = library->move("A/huge.md", "B");
    ASSERT_TRUE(moved) << moved.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(moved->summary.relativePath, "B/huge.md");
    EXPECT_EQ(moved->summary.folder, "B");
    EXPECT_FALSE(moved->summary.isIndexed) << "never parsed";
    // Unchanged bytes keep their revision, so the value known before the move still serves for the
    // delete below.
    EXPECT_EQ(moved->revision, revision);
    EXPECT_FALSE(QFileInfo::exists(at("A/huge.md")));
    EXPECT_EQ(readBytes(at("B/huge.md")), bytes);

    // Trashed only while it holds the revision presented.
    EXPECT_EQ(errorKind(library->deleteRecord("B/huge.md", RecordDigest::revision(QByteArrayView("other")))),
        Kind::conflict);
    const auto deleted = library->deleteRecord("B/huge.md", revision);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(deleted->summary.relativePath, ".RecentlyDeleted/B/huge.md");
    EXPECT_TRUE(deleted->summary.isDeleted);
    EXPECT_EQ(readBytes(at(".RecentlyDeleted/B/huge.md")), bytes);

    const auto restored = library->restore(".RecentlyDeleted/B/huge.md");
    ASSERT_TRUE(restored) << restored.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(restored->summary.relativePath, "B/huge.md");
    EXPECT_EQ(readBytes(at("B/huge.md")), bytes);

    // Changed between the revision read and the move: it stays.
    const QByteArray changed = bytes + "z";
    write("B/huge.md", changed);
    EXPECT_EQ(errorKind(library->deleteRecord("B/huge.md", revision)), Kind::conflict);
    EXPECT_EQ(readBytes(at("B/huge.md")), changed);
}

} // namespace
} // namespace velmora
