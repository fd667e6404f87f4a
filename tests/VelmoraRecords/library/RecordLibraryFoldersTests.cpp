/*
 * Tests listing, creating and above all deleting folders, where a deletion moves the folder's
 * records into another folder and then saves a changed folder configuration. The usual course is
 * to store a configuration, write records past the library, run the deletion with the stored
 * revision, and compare the whole tree, the configuration file and the number of notices. In a
 * cloud root the deletion first waits for the drive's metadata, which the tests hold back or
 * release through fake.publish; that pause is where they let something else happen. One fixture
 * calls the library directly, the other goes through the handle and its thread.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"
#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include <QDirIterator>

#include <cstdlib>
#include <map>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;
using Result = RecordLibrary::FolderDeletionResult;

// What is not given gets a fixed value, so configurations built by separate calls with the same
// arguments compare equal. The tests rely on this when they check what was stored.
RecordFolderConfiguration folders(
    QStringList names, bool showsDefault = true, std::map<QString, QString> icons = {})
{
    RecordFolderConfiguration configuration;
    configuration.folders = std::move(names);
    configuration.showsDefaultRecordFolder = showsDefault;
    configuration.icons = std::move(icons);
    return configuration;
}

// The id is random, so two notes with the same text still differ in their bytes. A test that wants
// to recognise a record after a move has to keep the bytes it wrote.
QByteArray note(const QString& text)
{
    return recordBytes(QUuid::createUuid(), "Note", text);
}

// Another program's file below `root`.
void put(const QString& root, const QString& relativePath, const QByteArray& bytes)
{
    // Takes the root as an argument because the case tables call it from lambdas that have no
    // fixture at hand.
    const QString path = root + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    writeBytes(path, bytes);
}

class RecordLibraryFolders : public LibraryTest {
protected:
    // A fresh library over an empty root.
    void reopen(
        LibraryLocation::Kind kind = LibraryLocation::Kind::local, const CloudDrive* through = nullptr)
    {
        // The library is closed before its root is removed. store() keeps an access it has already
        // opened, so a test that has used it resets access before coming here.
        library.reset();
        QDir(kind == LibraryLocation::Kind::local ? localRoot() : cloudRoot()).removeRecursively();
        open(kind, through);
    }

    // Gives the configuration store direct access to the root, apart from the library. The access
    // is opened on first use and kept for later calls.
    RecordFolderConfigurationStore store()
    {
        if (!access) {
            auto opened = RootAccess::open(root, { locks() });
            if (!opened) {
                // Nothing of the case goes on without the root: it says why
                // and stops here.
                ADD_FAILURE() << "the root did not open: " << opened.error().logDescription().toStdString();
                std::abort();
            }
            access = std::make_unique<RootAccess>(std::move(*opened));
        }
        return RecordFolderConfigurationStore(location, drive, *access);
    }

    // Saved as the settings would, over `over`; returns the new revision.
    QString storeConfiguration(
        const RecordFolderConfiguration& configuration, const std::optional<QString>& over = std::nullopt)
    {
        // Without `over` the save expects no stored file yet. If a save fails, the test is marked
        // as failed and the revision comes back empty.
        const auto saved = store().save(configuration, over);
        EXPECT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
        return saved ? saved->revision : QString();
    }

    // Loading can fail, or succeed with nothing stored. Both give an empty result, but only the
    // failure counts against the test.
    std::optional<RecordFolderConfiguration> storedConfiguration()
    {
        const auto loaded = store().load();
        EXPECT_TRUE(loaded);
        if (!loaded || !*loaded)
            return std::nullopt;
        return (*loaded)->configuration;
    }

    // Blocks until the deletion has ended. Tests that need to act while it is waiting call the
    // library's deleteFolder themselves and keep the task.
    Result deleteFolder(const QString& named, const QString& to,
        const RecordFolderConfiguration& configuration, const std::optional<QString>& expected)
    {
        return QCoro::waitFor(library->deleteFolder(named, to, configuration, expected));
    }

    // Every file and folder below the root with its bytes ("/" for a
    // folder), the configuration file left out.
    std::map<QString, QByteArray> tree() const
    {
        std::map<QString, QByteArray> items;
        // Hidden entries are included so that leftovers such as .DS_Store show up, and the System
        // flag brings in links whose target is missing. Linked folders are listed but not entered.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Cuts off the root and the slash after it.
            const QString relative = path.mid(root.size() + 1);
            if (relative == ".velmora-folders.md")
                continue;
            const QFileInfo info(path);
            // isDir follows links, so a link to a folder needs the second check to keep it from
            // passing for a real one.
            items[relative] = info.isDir() && !info.isSymLink() ? QByteArray("/") : readBytes(path);
        }
        return items;
    }

    // Counts the library's announcements by the revision of its metadata checkpoint. The absolute
    // value means nothing to the tests; they compare it before and after a call.
    quint64 notices()
    {
        const auto checkpoint = library->metadataCheckpoint();
        EXPECT_TRUE(checkpoint);
        return checkpoint.value_or(LibraryMetadataCheckpoint {}).revision;
    }

    // Sets the modification time in whole seconds since the epoch, so that the order of records by
    // age does not hang on how fast the test wrote them.
    void setModified(const QString& relativePath, qint64 seconds)
    {
        shell(R"(touch -m -d "@$2" "$1")", { at(relativePath), QString::number(seconds) });
    }

    // Null until store() first needs it, and tied to the root that was open at that moment.
    std::unique_ptr<RootAccess> access;
};

// Parents count as folders of their own, so "A/B" yields both A and A/B. The hidden folder, the
// link and the record file are left out.
TEST_F(RecordLibraryFolders, FolderNamesAreTheFoldersOnDiskAndThoseTheDriveKnows)
{
    open();
    for (const char* folder : { "A/B", ".hidden/C", "Folder 10", "Folder 2", "b" })
        QDir().mkpath(at(folder));
    write("A/B/x.md", "x");
    makeLink(at("A"), at("Linked"));
    const auto names = library->folderNames();
    ASSERT_TRUE(names) << names.error().message(AppLanguage::en).toStdString();
    // As a file browser orders them: case aside, numbers by value.
    EXPECT_EQ(*names, QStringList({ "A", "A/B", "b", "Folder 2", "Folder 10" }));

    // One name no folder name may be stops the listing.
    QDir().mkpath(at("bad\\name"));
    // The whole call fails instead of skipping the folder, so a caller never gets a list that is
    // quietly incomplete.
    EXPECT_EQ(errorKind(library->folderNames()), Kind::invalidPath);

    reopen(LibraryLocation::Kind::iCloud);
    QDir().mkpath(at("A"));
    // This record is known to the drive but not on disk. Its path alone must contribute X and X/Y,
    // while the deleted item below must contribute nothing.
    CloudDriveItem remote;
    remote.path = at("X/Y/z.md");
    remote.isDownloaded = false;
    CloudDriveItem deleted;
    deleted.path = at(".RecentlyDeleted/D/q.md");
    fake.publish({ remote, deleted });
    // X and X/Y exist only in the metadata, so the names are asked for after it has been gathered.
    auto gathered = library->awaitInitialMetadata(5);
    ASSERT_TRUE(waitUntil([&] { return gathered.isReady(); }));
    EXPECT_EQ(library->folderNames(), QStringList({ "A", "X", "X/Y" }));
}

// The rows run in order in one library, which is what lets the second "a/b" find the folder there
// already. "file" is refused because a regular file has the name.
TEST_F(RecordLibraryFolders, CreatingAFolderMakesEveryLevelAndRefusesBadNames)
{
    open();
    write("file", "not a folder");
    const struct {
        QString name;
        std::optional<Kind> error;
    } cases[] = {
        { "", Kind::invalidPath },
        { "a//b", Kind::invalidPath },
        { "/a", Kind::invalidPath },
        { ".x", Kind::invalidPath },
        { "a/.b", Kind::invalidPath },
        { "a\\b", Kind::invalidPath },
        { "a/../b", Kind::invalidPath },
        { "file", Kind::invalidPath },
        { "a/b", std::nullopt },
        // Already there: fine, and announced all the same.
        { "a/b", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const quint64 before = notices();
        const auto made = library->createFolder(c.name);
        EXPECT_EQ(errorKind(made), c.error);
        // A refusal is silent and a success counts once, even when there was nothing left to
        // create.
        EXPECT_EQ(notices(), before + (c.error ? 0 : 1));
    }
    EXPECT_TRUE(QFileInfo(at("a/b")).isDir());
    // "a/../b" would resolve to b, so this shows that the refused name was not tidied up and used.
    EXPECT_FALSE(QFileInfo::exists(at("b")));
    EXPECT_EQ(readBytes(at("file")), "not a folder");
}

// Covers the renaming of records that collide, nested folders, and the clean-up of what remains. A
// name that is free in the receiving folder is kept.
TEST_F(RecordLibraryFolders, ANamedFolderGoesIntoAnotherUnderFreeNames)
{
    open();
    // The revision returned is what the deletion must present later, as proof that the caller
    // knows the configuration now stored.
    const QString revision = storeConfiguration(folders({ "A", "B" }, true, { { "A", "📁" }, { "B", "⭐" } }));
    const std::map<QString, QByteArray> records = {
        { "A/Note.md", note("a note") },
        { "A/Plan.md", note("a plan") },
        { "A/sub/Note.md", note("a sub note") },
        { "B/Note.md", note("b note") },
        { "B/Plan.md", note("b plan") },
        { "B/Plan (2).md", note("b plan 2") },
    };
    for (const auto& [path, bytes] : records)
        write(path, bytes);
    // Nothing but records, folders and the desktop's own files: all goes.
    write("A/.DS_Store", "finder");
    write("A/empty/.DS_Store", "finder");
    // Fills the summary cache, so that finding it empty afterwards means the deletion dropped it.
    ASSERT_TRUE(library->list(false));
    const quint64 before = notices();

    // Differs from the stored configuration by A and its icon and by nothing else; a further
    // difference would be refused as a conflict.
    const RecordFolderConfiguration after = folders({ "B" }, true, { { "B", "⭐" } });
    const Result deleted = deleteFolder("A", "B", after, revision);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(deleted->configuration, after);
    // The result carries the digest of the file just saved, ready to be presented for the next
    // change.
    EXPECT_EQ(deleted->revision, RecordDigest::revision(readBytes(at(".velmora-folders.md"))));
    EXPECT_FALSE(deleted->hasUnresolvedConflicts);
    EXPECT_EQ(storedConfiguration(), after);

    // Plan.md and Plan (2).md are taken in B, so A's plan becomes Plan (3).md, while its note
    // needs only (2). The nested note keeps its name because B had no sub. A/empty held no record,
    // so it vanishes without a counterpart in B.
    const std::map<QString, QByteArray> expected = {
        { "B", "/" },
        { "B/Note.md", records.at("B/Note.md") },
        { "B/Note (2).md", records.at("A/Note.md") },
        { "B/Plan.md", records.at("B/Plan.md") },
        { "B/Plan (2).md", records.at("B/Plan (2).md") },
        { "B/Plan (3).md", records.at("A/Plan.md") },
        { "B/sub", "/" },
        { "B/sub/Note.md", records.at("A/sub/Note.md") },
    };
    EXPECT_EQ(tree(), expected);
    EXPECT_TRUE(library->cachedSummaries().empty());
    // One notice for the deletion as a whole, not one for each of the three records moved.
    EXPECT_EQ(notices(), before + 1);
}

// An empty name means the default folder, which is the root's own records and those in the two
// _Velmora folders. Deleting it means that it is no longer shown.
TEST_F(RecordLibraryFolders, TheDefaultFolderTakesItsLegacyFoldersAlong)
{
    open();
    const QString revision = storeConfiguration(folders({ "B" }));
    const std::map<QString, QByteArray> records = {
        { "x.md", note("x") },
        { "Meeting_Velmora/m.md", note("m") },
        { "Personal_Velmora/p.md", note("p") },
        { "B/b.md", note("b") },
        { "C/c.md", note("c") },
    };
    for (const auto& [path, bytes] : records)
        write(path, bytes);

    // B stays listed and only the flag changes to false, which is the one difference from the
    // stored configuration that this deletion allows.
    const Result deleted = deleteFolder("", "B", folders({ "B" }, false), revision);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_FALSE(storedConfiguration()->showsDefaultRecordFolder);
    // Records from the _Velmora folders keep that folder name below B. C is not in the
    // configuration, yet it is a folder of its own and not part of the default one, so its record
    // stays.
    const std::map<QString, QByteArray> expected = {
        { "B", "/" },
        { "B/b.md", records.at("B/b.md") },
        { "B/x.md", records.at("x.md") },
        { "B/Meeting_Velmora", "/" },
        { "B/Meeting_Velmora/m.md", records.at("Meeting_Velmora/m.md") },
        { "B/Personal_Velmora", "/" },
        { "B/Personal_Velmora/p.md", records.at("Personal_Velmora/p.md") },
        // The root's own folders stay, emptied or not.
        { "C", "/" },
        { "C/c.md", records.at("C/c.md") },
        { "Meeting_Velmora", "/" },
        { "Personal_Velmora", "/" },
    };
    EXPECT_EQ(tree(), expected);
}

// One record that cannot be moved by name must neither fail the deletion nor be lost. x.md beside
// it moves as usual.
TEST_F(RecordLibraryFolders, ARecordWhoseNameIsNotUtf8StaysWhereItIsWhenItsFolderGoes)
{
    open();
    const QString revision = storeConfiguration(folders({ "B" }));
    const QByteArray x = note("x");
    write("x.md", x);
    write("B/b.md", note("b"));
    // These bytes are not valid UTF-8, so the name has no exact QString form. Hence the helper
    // that works with raw names in place of write().
    const RawNamedFile unnamed(root, "\xD6\xD0\xCE\xC4.md", note("gbk"));
    ASSERT_EQ(library->list(false)->size(), 3u);

    const Result deleted = deleteFolder("", "B", folders({ "B" }, false), revision);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(readBytes(at("B/x.md")), x);
    EXPECT_FALSE(QFileInfo::exists(at("x.md")));
    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // Found by the replacement character that takes the place of undecodable bytes, since the real
    // name cannot be written as a QString to compare with.
    const auto stayed = std::find_if(listed->begin(), listed->end(),
        [](const RecordSummary& summary) { return summary.title.contains(QChar::ReplacementCharacter); });
    ASSERT_NE(stayed, listed->end());
    EXPECT_EQ(stayed->folder, "") << "still in the root";
}

// A folder can be listed in the configuration without existing on disk, and deleting it must still
// work.
TEST_F(RecordLibraryFolders, AListedFolderWithoutItsDirectoryGoesByItsConfiguration)
{
    open();
    // Neither directory exists: the receiving one is made, the other is
    // only taken out of the configuration.
    const QString revision = storeConfiguration(folders({ "A", "B" }));
    const Result deleted = deleteFolder("A", "B", folders({ "B" }), revision);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(storedConfiguration(), folders({ "B" }));
    EXPECT_EQ(tree(), (std::map<QString, QByteArray> { { "B", "/" } }));
}

// The checks run before anything is moved, so a refusal leaves the tree, the configuration file
// and the notice count as they were. Conflict means that the revision is not the stored one or
// that the new configuration changes more than the deletion does. invalidPath means that the
// names, or what lies in the folder, do not allow it.
TEST_F(RecordLibraryFolders, ARefusedDeletionChangesNothing)
{
    const RecordFolderConfiguration stored = folders({ "A", "B", "C" });
    const struct {
        const char* name;
        QString named;
        QString to;
        // The configuration the caller wants stored afterwards, not the one stored at the start.
        RecordFolderConfiguration after;
        // Given the revision of the stored file, what the caller presents.
        std::function<std::optional<QString>(const QString& revision)> presented;
        // More in the library (below the root given) than A/Note.md,
        // B/Note.md and C/.
        std::function<void(const QString& root)> setUp;
        // A file that is not a record, a hidden record and a link each block the deletion, because
        // the folder could not be removed without losing them or moving something unexpected.
        Kind error;
    } cases[] = {
        { "another folder renamed too", "A", "B", folders({ "B", "Renamed" }), [](auto& r) { return r; }, {},
            Kind::conflict },
        { "an icon changed too", "A", "B", folders({ "B", "C" }, true, { { "B", "⭐" } }),
            [](auto& r) { return r; }, {}, Kind::conflict },
        { "a stale revision", "A", "B", folders({ "B", "C" }),
            [](auto&) { return RecordDigest::revision("older"); }, {}, Kind::conflict },
        { "no revision for a stored file", "A", "B", folders({ "B", "C" }),
            [](auto&) { return std::optional<QString>(); }, {}, Kind::conflict },
        { "into itself", "A", "A", folders({ "B", "C" }), [](auto& r) { return r; }, {}, Kind::invalidPath },
        { "still listed afterwards", "A", "B", stored, [](auto& r) { return r; }, {}, Kind::invalidPath },
        { "into a folder not listed afterwards", "A", "B", folders({ "C" }), [](auto& r) { return r; }, {},
            Kind::invalidPath },
        { "the default folder still shown", "", "B", stored, [](auto& r) { return r; }, {},
            Kind::invalidPath },
        { "a name not in its normal form", " A", "B", folders({ "B", "C" }), [](auto& r) { return r; }, {},
            Kind::invalidPath },
        { "a nested folder", "A/sub", "B", stored, [](auto& r) { return r; }, {}, Kind::invalidPath },
        { "a folder the stored file does not list", "D", "B", stored, [](auto& r) { return r; },
            [](const QString& root) { QDir().mkpath(root + "/D"); }, Kind::invalidPath },
        { "a text file in the folder", "A", "B", folders({ "B", "C" }), [](auto& r) { return r; },
            [](const QString& root) { put(root, "A/notes.txt", "notes"); }, Kind::invalidPath },
        { "a hidden record in the folder", "A", "B", folders({ "B", "C" }), [](auto& r) { return r; },
            [](const QString& root) { put(root, "A/.draft.md", "draft"); }, Kind::invalidPath },
        { "a link in the folder", "A", "B", folders({ "B", "C" }), [](auto& r) { return r; },
            [](const QString& root) { makeLink(root + "/B/Note.md", root + "/A/alias.md"); },
            Kind::invalidPath },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new root, so the access to the previous one is dropped before the folder
        // is removed.
        access.reset();
        reopen();
        const QString revision = storeConfiguration(stored);
        const QByteArray storedBytes = readBytes(at(".velmora-folders.md"));
        write("A/Note.md", note("a"));
        write("B/Note.md", note("b"));
        QDir().mkpath(at("C"));
        // Runs after the common files are written, since the link case points at B/Note.md.
        if (c.setUp)
            c.setUp(root);
        // Taken last, after both the common files and the row's own, so any difference later is
        // the deletion's doing.
        const auto before = tree();
        const quint64 announced = notices();

        EXPECT_EQ(errorKind(deleteFolder(c.named, c.to, c.after, c.presented(revision))), c.error);
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(readBytes(at(".velmora-folders.md")), storedBytes);
        EXPECT_EQ(notices(), announced);
    }
}

// The save of the configuration is the last step and can fail after all records have moved. They
// must then return to their old paths with their old bytes.
TEST_F(RecordLibraryFolders, AFailedConfigurationSaveMovesEveryRecordBack)
{
    open(LibraryLocation::Kind::iCloud);
    const QString revision = storeConfiguration(folders({ "A", "B" }));
    const std::map<QString, QByteArray> records = {
        { "A/Note.md", note("a note") },
        { "A/sub/Plan.md", note("a plan") },
        { "B/Note.md", note("b note") },
    };
    for (const auto& [path, bytes] : records)
        write(path, bytes);
    write("A/empty/.DS_Store", "finder");

    // The wait for metadata sets a timer on the test clock. A count above this one tells that the
    // deletion has got as far as waiting.
    const size_t timers = clock.pendingCalls();
    auto deletion = library->deleteFolder("A", "B", folders({ "B" }), revision);
    // It waits for the cloud metadata; meanwhile the folder file changes on
    // another device, so the save at the end no longer holds.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCalls() > timers; }));
    ASSERT_FALSE(deletion.isReady());
    // A proper save over the current revision, so it succeeds and makes the revision held by the
    // deletion stale.
    storeConfiguration(folders({ "A", "B", "Other" }), revision);
    const QByteArray theirs = readBytes(at(".velmora-folders.md"));
    // An empty set of items still counts as metadata having arrived, so it lets the deletion go
    // on.
    fake.publish({});
    ASSERT_TRUE(waitUntil([&] { return deletion.isReady(); }));

    EXPECT_EQ(errorKind(QCoro::waitFor(deletion)), Kind::conflict);
    // The other device's configuration stands; the failed deletion must not overwrite it.
    EXPECT_EQ(readBytes(at(".velmora-folders.md")), theirs);
    const std::map<QString, QByteArray> expected = {
        // The folder is back, made again by the first record moved back.
        { "A", "/" },
        { "A/Note.md", records.at("A/Note.md") },
        { "A/sub", "/" },
        { "A/sub/Plan.md", records.at("A/sub/Plan.md") },
        { "B", "/" },
        { "B/Note.md", records.at("B/Note.md") },
        // What the moves made stays; the emptied folder without records
        // stays removed.
        { "B/sub", "/" },
    };
    EXPECT_EQ(tree(), expected);
    // The cache is dropped on failure too, as the records were at other paths for a while.
    EXPECT_TRUE(library->cachedSummaries().empty());
}

// A drive whose download status of one file, asked for the second time (by
// the deletion's re-check of its records, right before the first move), lets
// another program act.
struct SecondLook {
    // Left empty until the root is known; until then a real path does not match it and nothing is
    // counted.
    QString path;
    std::function<void()> act;
    // Counts the questions about this path alone; other files pass through uncounted.
    int looks = 0;

    // Wraps the drive's own status function, which is copied into the lambda before being
    // replaced. The lambda also keeps a pointer to this object, so the object has to stay in place
    // and outlive the drive returned.
    CloudDrive over(CloudDrive base)
    {
        base.downloadStatus = [this, inner = base.downloadStatus](const QString& asked) {
            // The change is made before the real answer is fetched, so the answer already
            // describes the changed state.
            if (asked == path && ++looks == 2)
                act();
            return inner(asked);
        };
        return base;
    }
};

// The deletion plans first and checks again before it moves. A change in between must be noticed,
// and moves already made must be undone without touching what the other program wrote.
TEST_F(RecordLibraryFolders, AChangeBetweenPlanAndMovesUndoesTheMovesMade)
{
    const struct {
        const char* name;
        std::function<void(const QString& root)> act;
    } cases[] = {
        { "the last record edited",
            [](const QString& root) { put(root, "A/last.md", note("edited meanwhile")); } },
        { "a file put in the folder", [](const QString& root) { put(root, "A/stray.txt", "stray"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        access.reset();
        // The path stays empty here because the root is set only by reopen(). The lambda reads
        // root when it is called, so it gets the right one.
        SecondLook look { {}, [&] { c.act(root); } };
        const CloudDrive scripted = look.over(drive);
        reopen(LibraryLocation::Kind::iCloud, &scripted);
        look.path = at("A/last.md");
        const QString revision = storeConfiguration(folders({ "A", "B" }));
        write("A/first.md", note("first"));
        write("A/last.md", note("last"));
        QDir().mkpath(at("B"));
        // Moved newest first: the edited record is the last to go.
        setModified("A/first.md", 1700000200);
        setModified("A/last.md", 1700000100);
        // Published ahead of the deletion, so that no test step is needed to release it while it
        // runs.
        fake.publish({});
        const auto before = tree();

        auto deletion = library->deleteFolder("A", "B", folders({ "B" }), revision);
        ASSERT_TRUE(waitUntil([&] { return deletion.isReady(); }));
        EXPECT_EQ(errorKind(QCoro::waitFor(deletion)), Kind::conflict);
        // One look for the plan and one for the re-check. Another count would mean that the change
        // was made at a different moment from the one meant here.
        EXPECT_EQ(look.looks, 2);
        auto now = tree();
        // The stray file is not part of the earlier snapshot; taking it out lets both cases share
        // one comparison. In the other case this does nothing.
        now.erase("A/stray.txt");
        auto expected = before;
        // Read from disk because in the first case the other program's text is what should be
        // there now, not the bytes written at the start.
        expected["A/last.md"] = readBytes(at("A/last.md"));
        EXPECT_EQ(now, expected) << "every record where it was";
        EXPECT_EQ(storedConfiguration(), folders({ "A", "B" }));
        // The library uses the scripted drive, which in turn points to look. Both are local to
        // this pass, so the library has to go first.
        library.reset();
    }
}

// The library on its own thread, as the application has it.
class RecordLibraryFolderDeletionOnItsThread : public LibraryTest {
protected:
    // Builds the handle without open(), as the library is to live on the handle's thread and not
    // on the test's. The configuration is saved through a separate access to the same root.
    void SetUp() override
    {
        root = cloudRoot();
        QDir().mkpath(root);
        location = LibraryLocation::make(
            root, LibraryLocation::Kind::iCloud, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        handle = std::make_unique<RecordLibraryHandle>(
            location, std::nullopt, drive, clock, RootAccessOptions { locks() });
        auto opened = RootAccess::open(root, { locks() });
        ASSERT_TRUE(opened);
        access = std::make_unique<RootAccess>(std::move(*opened));
        // The empty second argument says that no configuration file is expected to exist yet.
        auto saved = RecordFolderConfigurationStore(location, drive, *access).save(folders({ "A", "B" }), {});
        ASSERT_TRUE(saved);
        revision = saved->revision;
        write("A/Note.md", note("a"));
        QDir().mkpath(at("B"));
    }

    std::unique_ptr<RootAccess> access;
    std::unique_ptr<RecordLibraryHandle> handle;
    // Revision of the configuration saved in SetUp, which both tests present with their deletion.
    QString revision;
};

// A waiting deletion must not block the library's thread, or each call here would hang until the
// metadata came. Creating a folder meanwhile does not spoil the deletion either, as the
// configuration file stays the same.
TEST_F(RecordLibraryFolderDeletionOnItsThread, OtherCallsRunWhileItWaits)
{
    auto deletion = handle->deleteFolder("A", "B", folders({ "B" }), revision);
    // Waiting for the cloud metadata, which has not come yet.
    const auto listed = handle->list(false);
    ASSERT_TRUE(listed) << listed.error().message(AppLanguage::en).toStdString();
    // The one record is A/Note.md, which has not been moved yet.
    EXPECT_EQ(listed->size(), 1u);
    EXPECT_TRUE(handle->createFolder("Other"));
    // Nothing has been published so far, so a deletion that was ready here would have skipped its
    // wait.
    EXPECT_FALSE(deletion.isReady());

    fake.publish({});
    ASSERT_TRUE(waitUntil([&] { return deletion.isReady(); }));
    const Result deleted = QCoro::waitFor(deletion);
    ASSERT_TRUE(deleted) << deleted.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(QFileInfo::exists(at("B/Note.md")));
    EXPECT_FALSE(QFileInfo::exists(at("A")));
}

// Closing the library must end the pending task with an error; a task left waiting for ever would
// hang its caller. The wait comes before the moves, so there is nothing to undo.
TEST_F(RecordLibraryFolderDeletionOnItsThread, ClosingTheLibraryEndsAWaitingDeletionBeforeAnyMove)
{
    auto deletion = handle->deleteFolder("A", "B", folders({ "B" }), revision);
    ASSERT_FALSE(deletion.isReady());
    // No metadata is ever published in this test, so closing is the only thing that can end the
    // wait.
    handle.reset();
    ASSERT_TRUE(waitUntil([&] { return deletion.isReady(); }));
    EXPECT_EQ(errorKind(QCoro::waitFor(deletion)), Kind::unavailable);
    EXPECT_TRUE(QFileInfo::exists(at("A/Note.md")));
    EXPECT_FALSE(QFileInfo::exists(at("B/Note.md")));
}

} // namespace
} // namespace velmora
