/*
 * Checks how a library saves an edit when the file may have changed since the editor loaded it. A
 * test writes a record, loads it as the base, lets another program or the fake cloud drive
 * interfere, then calls saveMerging with the edit, the base and its revision. It compares the
 * result with the bytes on disk and the number of change notices, both taken just before the save.
 * The cloud tests also follow the order of recovery copies, write and conflict resolution.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "VelmoraRecords/store/RecordConflictRecovery.h"

#include <QDirIterator>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;


class RecordLibraryMerge : public LibraryTest {
protected:
    // Both sides of a merge are made here with the same fixed date, 100 seconds after the
    // originals' date. Equal title and text therefore give equal bytes, which the case without a
    // write needs.
    static MarkdownRecord edited(const MarkdownRecord& record, const QString& title, const QString& text)
    {
        return record.updating(title, text, utcMs(1700000100000));
    }

    // Another program's edit of the file, made after the editor loaded it.
    void theirs(const QString& path, const MarkdownRecord& record)
    {
        // Writes a file beside the record and renames it over, so the path changes from old to new
        // content in one step. Path and text are passed as arguments, so the shell does not
        // interpret what they contain, and printf adds no line break.
        shell(R"(printf '%s' "$2" > "$1.new" && mv "$1.new" "$1")", { at(path), record.markdown() });
    }

    // Change notices announced so far (a local library counts them without
    // observing; a cloud one once its metadata is gathered).
    quint64 notices()
    {
        // A failed checkpoint is reported as a test failure and then counts as the revision of a
        // default one, so the caller can still go on. Tests compare two readings and do not rely
        // on the number itself.
        const auto checkpoint = library->metadataCheckpoint();
        EXPECT_TRUE(checkpoint);
        return checkpoint.value_or(LibraryMetadataCheckpoint {}).revision;
    }

    void gather()
    {
        // An empty result is enough to complete the first gathering. A cloud library has to be
        // past it before its notices can be compared.
        fake.publish({});
        auto gathered = library->awaitInitialMetadata(5);
        ASSERT_TRUE(waitUntil([&] { return gathered.isReady(); }));
    }

    // The copies the recovery folder holds, by file name ("0-base.md", …).
    static QStringList recoveryCopies()
    {
        QStringList names;
        // Searches the subfolders too and keeps only the file names, so a test need not know where
        // below the folder the copies lie. The names are sorted because the iterator promises no
        // order.
        QDirIterator files(*RecordConflictRecovery::defaultDirectory(), { "*.md" }, QDir::Files,
            QDirIterator::Subdirectories);
        while (files.hasNext())
            names << QFileInfo(files.next()).fileName();
        names.sort();
        return names;
    }
};

TEST_F(RecordLibraryMerge, MergesTheEditIntoWhatTheFileHoldsNow)
{
    open();
    const MarkdownRecord original(kA, "Note", "text", utcMs(1690000000000), utcMs(1700000000000), false, {});
    // In the second case the base is Note/text, the file holds Retitled/text and the edit is
    // Note/mine. Each side changed one field, so both changes survive as Retitled/mine.
    const struct {
        const char* name;
        // What another program made of the file after the editor loaded it;
        // none: nothing.
        std::optional<MarkdownRecord> other;
        QString localTitle;
        QString localText;
        // What the file must hold afterwards: title and raw text.
        QString title;
        QString text;
        // False when the merged record equals what the file already holds: the save then succeeds
        // without touching the file or announcing anything.
        bool writes;
    } cases[] = {
        { "file unchanged since the load", std::nullopt, "Note", "mine", "Note", "mine", true },
        { "title changed there, text here", edited(original, "Retitled", "text"), "Note", "mine", "Retitled",
            "mine", true },
        { "the edit is what the file now holds", edited(original, "Note", "mine"), "Note", "mine", "Note",
            "mine", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same content, whatever the previous one left behind.
        write("a.md", original.markdown().toUtf8());
        const RecordSnapshot base = loaded("a.md");
        if (c.other)
            theirs("a.md", *c.other);
        // Read after the other program's change, so a later difference is the work of the save
        // alone.
        const QByteArray before = readBytes(at("a.md"));
        const quint64 announced = notices();

        const auto saved = library->saveMerging(
            edited(base.record, c.localTitle, c.localText), base.record, "a.md", base.revision);
        ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
        const QByteArray after = readBytes(at("a.md"));
        // The revision returned must describe the bytes now on disk, since the editor presents it
        // with its next save.
        EXPECT_EQ(saved->revision, RecordDigest::revision(after));
        EXPECT_EQ(saved->record.title(), c.title);
        EXPECT_EQ(saved->record.rawText(), c.text);
        EXPECT_FALSE(library->cachedSummaries().contains("a.md")) << "the save drops what was summarised";
        EXPECT_EQ(loaded("a.md").record.rawText(), c.text);
        EXPECT_EQ(after != before, c.writes);
        EXPECT_EQ(notices(), announced + (c.writes ? 1 : 0)) << "one notice for a write, none without";
    }
}

TEST_F(RecordLibraryMerge, RefusesWithTheFileUntouched)
{
    open();
    const MarkdownRecord original(kA, "Note", "text", utcMs(1690000000000), utcMs(1700000000000), false, {});
    const QString head = "# Big\n\n## 原文\n\n";
    const struct {
        const char* name;
        std::optional<MarkdownRecord> other;
        // A function, because the base is known only once the case has written and loaded the
        // file.
        std::function<MarkdownRecord(const MarkdownRecord& base)> local;
        // The revision presented; empty: the base's own.
        QString presented;
        Kind error;
    } cases[] = {
        { "both sides changed the text", edited(original, "Note", "theirs"),
            [](const MarkdownRecord& base) { return edited(base, "Note", "mine"); }, {}, Kind::conflict },
        { "another record now at the path", MarkdownRecord(kB, "Note", "text", utcMs(1), utcMs(2), false, {}),
            [](const MarkdownRecord& base) { return edited(base, "Note", "mine"); }, {}, Kind::conflict },
        { "a revision that is not the base's", std::nullopt,
            [](const MarkdownRecord& base) { return edited(base, "Note", "mine"); },
            RecordDigest::revision("other"), Kind::conflict },
        { "an edit of another record", std::nullopt,
            [](const MarkdownRecord&) {
                // The base and the file are both kA, so the edit would put a different record in
                // their place.
                return MarkdownRecord(kB, "Note", "mine", utcMs(1), utcMs(2), false, {});
            },
            {}, Kind::conflict },
        { "a merge above the size limit", std::nullopt,
            [](const MarkdownRecord& base) {
                // The text alone is as long as the limit allows, so the heading and the comments
                // around it push the whole document over.
                return edited(base, "Note", QString(int(RecordLibrary::sizeLimit), QChar(u'a')));
            },
            {}, Kind::documentTooLarge },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("a.md", original.markdown().toUtf8());
        const RecordSnapshot base = loaded("a.md");
        if (c.other)
            theirs("a.md", *c.other);
        // Again taken after the other program's change: a refusal must leave that program's
        // version in place, not bring back the base.
        const QByteArray before = readBytes(at("a.md"));
        const quint64 announced = notices();
        const QString presented = c.presented.isEmpty() ? base.revision : c.presented;
        EXPECT_EQ(
            errorKind(library->saveMerging(c.local(base.record), base.record, "a.md", presented)), c.error);
        EXPECT_EQ(readBytes(at("a.md")), before);
        EXPECT_EQ(notices(), announced);
    }
}

TEST_F(RecordLibraryMerge, AStaleRevisionIsRefusedBeforeTheFileIsRead)
{
    open();
    // Built by hand and never written, so whatever the save knows of the base comes from its
    // arguments.
    const MarkdownRecord base(kA, "Note", "text", utcMs(1690000000000), utcMs(1700000000000), false, {});
    // No file at all: the refusal names the revision, not the missing file.
    EXPECT_EQ(errorKind(library->saveMerging(
                  edited(base, "Note", "mine"), base, "gone.md", RecordDigest::revision("other"))),
        Kind::conflict);
    // This revision does fit the base, so the save gets past that check and only then finds that
    // there is no file.
    EXPECT_EQ(errorKind(library->saveMerging(edited(base, "Note", "mine"), base, "gone.md",
                  RecordDigest::revision(base.markdown().toUtf8()))),
        Kind::missingDocument);
    // Neither refusal may leave a new file at the path.
    EXPECT_FALSE(QFileInfo::exists(at("gone.md")));
}

TEST_F(RecordLibraryMerge, ACloudFileStillDownloadingIsAskedForAndNotWritten)
{
    open(LibraryLocation::Kind::iCloud);
    const QByteArray original = recordBytes(kA, "Note", "text");
    write("a.md", original);
    const RecordSnapshot base = loaded("a.md");
    // Both attempts present the same base and revision. That stays right because neither is
    // allowed to write.
    const auto save = [&] {
        return library->saveMerging(edited(base.record, "Note", "mine"), base.record, "a.md", base.revision);
    };

    // Told by the drive's status of the file.
    fake.setDownloadStatus(at("a.md"), CloudDownloadStatus::notDownloaded);
    EXPECT_EQ(errorKind(save()), Kind::documentNotDownloaded);

    // Told by the metadata: the download is asked for first.
    CloudDriveItem item;
    item.path = at("a.md");
    item.modifiedAt = utcMs(1700000000000);
    item.isDownloaded = false;
    fake.publish({ item });
    auto gathered = library->awaitInitialMetadata(5);
    ASSERT_TRUE(waitUntil([&] { return gathered.isReady(); }));
    EXPECT_EQ(errorKind(save()), Kind::documentNotDownloaded);
    // One request after two refused saves: the refusal by status alone asked for nothing, and the
    // one by metadata asked once.
    EXPECT_EQ(fake.downloadRequests(), std::vector<QString>({ at("a.md") }));
    EXPECT_EQ(readBytes(at("a.md")), original);
}

// A drive that notes, each time the conflict versions are read, what the
// file holds and which recovery copies exist, so a test sees the order of
// the steps.
struct VersionReads {
    // What was on disk at one reading: the bytes of the record and the names of the recovery
    // copies.
    struct Seen {
        QByteArray file;
        QStringList copies;
    };
    std::vector<Seen> seen;

    // Wraps one operation of a copy of the drive and passes everything else through. The new
    // function records into this object, which must therefore stay in place while the returned
    // drive is called.
    CloudDrive over(CloudDrive base, std::function<Seen(const QString& path)> look)
    {
        // The inner function is captured before the assignment replaces it, so the wrapper calls
        // the real operation and not itself.
        base.unresolvedConflictVersions
            = [this, look = std::move(look), inner = base.unresolvedConflictVersions](const QString& path) {
                  // Looks before passing the call on, so the entry shows the state the library had
                  // reached when it asked.
                  seen.push_back(look(path));
                  return inner(path);
              };
        return base;
    }
};

TEST_F(RecordLibraryMerge, AConflictVersionOfKnownContentIsKeptBeforeTheWriteAndResolvedAfter)
{
    VersionReads reads;
    const CloudDrive scripted = reads.over(drive, [](const QString& path) {
        return VersionReads::Seen { readBytes(path), recoveryCopies() };
    });
    open(LibraryLocation::Kind::iCloud, &scripted);
    const QByteArray original = recordBytes(kA, "Note", "text");
    write("a.md", original);
    const RecordSnapshot base = loaded("a.md");
    // The drive kept the version the editor started from as a conflict.
    writeBytes(home.root() + "/version-1", original);
    // The version has the same bytes as the base, so its content is known and the save may go
    // ahead and resolve it.
    fake.setConflictVersions(at("a.md"), { { "v1", home.root() + "/version-1", true } });
    // Must come before the count is read, as a cloud library announces nothing until its metadata
    // is gathered.
    gather();
    const quint64 announced = notices();

    const MarkdownRecord mine = edited(base.record, "Note", "mine");
    const auto saved = library->saveMerging(mine, base.record, "a.md", base.revision);
    ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
    // The expected bytes are the edit itself: the file still held the base, so there was nothing
    // from another side to merge in.
    const QByteArray written = mine.ensuringIdentity().markdown().toUtf8();
    EXPECT_EQ(readBytes(at("a.md")), written);
    EXPECT_EQ(saved->revision, RecordDigest::revision(written));

    // The numbers at the front make the sorted order the same as base, current, candidate,
    // conflict.
    const QStringList copies { "0-base.md", "1-current.md", "2-candidate.md", "3-conflict.md" };
    EXPECT_EQ(recoveryCopies(), copies);
    // Read to accept, then again before the write, after it, and to resolve.
    ASSERT_EQ(reads.seen.size(), 4u);
    EXPECT_TRUE(reads.seen[0].copies.isEmpty());
    EXPECT_EQ(reads.seen[1].copies, copies) << "kept before the write";
    EXPECT_EQ(reads.seen[1].file, original);
    // The third reading already sees the new content, so the versions are checked once more after
    // the write and before they are resolved.
    EXPECT_EQ(reads.seen[2].file, written);
    EXPECT_EQ(fake.resolved()[at("a.md")], std::vector<QByteArray>({ "v1" }));
    EXPECT_EQ(notices(), announced + 1);
}

TEST_F(RecordLibraryMerge, AConflictVersionOfUnknownContentStopsTheSaveBeforeAnyCopy)
{
    open(LibraryLocation::Kind::iCloud);
    const QByteArray original = recordBytes(kA, "Note", "text");
    write("a.md", original);
    const RecordSnapshot base = loaded("a.md");
    // These bytes match neither the base nor the edit, so resolving the version would lose text
    // that nobody has merged.
    writeBytes(home.root() + "/version-1", "written on another device");
    fake.setConflictVersions(at("a.md"), { { "v1", home.root() + "/version-1", true } });

    EXPECT_EQ(errorKind(library->saveMerging(
                  edited(base.record, "Note", "mine"), base.record, "a.md", base.revision)),
        Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), original);
    // Not even the folder may exist: the refusal comes before the step that would keep copies.
    EXPECT_FALSE(QFileInfo::exists(*RecordConflictRecovery::defaultDirectory()));
    // The version stays unresolved on the drive, so its content is still there to be dealt with.
    EXPECT_TRUE(fake.resolved().empty());
}

} // namespace
} // namespace velmora
