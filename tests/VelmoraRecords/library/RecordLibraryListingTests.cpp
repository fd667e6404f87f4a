/*
 * Runs a record library over real files in a temporary home and checks the summaries it returns. A
 * full list reads records and fills a cache of summaries, while a catalog answers from that cache
 * and from file names, so many tests call the list first and the catalog second. The cache is
 * trusted by modification time and size, and summaries kept on disk between starts by
 * status-change time as well, so the tests set file times by hand after each write. Further tests
 * cover sort order, preview length, unreadable names and contents, cloud placeholders, and files
 * other programs hold open while the list runs.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "support/RawFileNames.h"

#include "VelmoraRecords/library/LibraryObservers.h"
#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/text/Graphemes.h"

#include <chrono>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {
namespace {

using namespace test;

// A third identity beside kA and kB, so that three records can stand in one library without
// counting as duplicates of each other.
const QUuid kC = QUuid::fromString(QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003"));

// The placeholder texts are spelled out here and not taken from the library, so a change of
// wording there makes these tests fail.
const QString kUnreadable = QStringLiteral("无法读取此文档，原文件已保留");
const QString kNotDownloaded = QStringLiteral("正文尚未下载");

// Sets a file's modification time to the nanosecond.
void setModified(const QString& path, qint64 seconds, long nanoseconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time. The call still moves the file's status-change time, which no program can
    // set, and the test of kept summaries relies on that.
    const timespec times[2] = { { 0, UTIME_OMIT }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, PosixFile::encode(path).constData(), times, 0), 0);
}

// Keeps the order of the listing, so a test of sorting can compare the result directly; a test
// that does not care about order sorts it first.
QStringList pathsOf(const std::vector<RecordSummary>& summaries)
{
    QStringList paths;
    for (const RecordSummary& summary : summaries)
        paths << summary.relativePath;
    return paths;
}

// Compares the whole relative path, case included, and gives null when nothing matches. The
// pointer leads into the vector passed in, so the listing must be held in a variable for as long
// as the result is used.
const RecordSummary* find(const std::vector<RecordSummary>& summaries, const QString& path)
{
    for (const RecordSummary& summary : summaries) {
        if (summary.relativePath == path)
            return &summary;
    }
    return nullptr;
}

class RecordLibraryListing : public LibraryTest { };

TEST_F(RecordLibraryListing, ListsRecordsWithTheirFolderAndLeavesHiddenFilesOut)
{
    open();
    const auto empty = library->list(false);
    ASSERT_TRUE(empty);
    // A library without records is a successful listing with nothing in it, not an error.
    EXPECT_TRUE(empty->empty());

    write("Work/plan.md", recordBytes(kA, "Plan", "body"));
    // The upper-case extension must count as Markdown too. Of the files below, only the deleted
    // record may ever appear: the others have a hidden name, a hidden folder above them or another
    // extension.
    write("CAPS.MD", recordBytes(kB, "Caps", "body"));
    write(".RecentlyDeleted/Work/old.md", recordBytes(kC, "Old", "body"));
    write(".hidden.md", "x");
    write(".cache/inside.md", "x");
    write("notes.txt", "x");

    for (const bool includeDeleted : { false, true }) {
        SCOPED_TRACE(includeDeleted);
        // The elements of a braced list are evaluated from left to right, so the list has filled
        // the cache before the catalog runs. Both must name the same files.
        for (const auto& listing : { library->list(includeDeleted), library->catalog(includeDeleted) }) {
            ASSERT_TRUE(listing);
            QStringList paths = pathsOf(*listing);
            // Order has its own test, so the paths are sorted here. The dot sorts before the
            // capitals, which is why the deleted path is put at the front of the expected ones.
            paths.sort();
            QStringList expected { "CAPS.MD", "Work/plan.md" };
            if (includeDeleted)
                expected.prepend(".RecentlyDeleted/Work/old.md");
            EXPECT_EQ(paths, expected);
            if (const RecordSummary* deleted = find(*listing, ".RecentlyDeleted/Work/old.md")) {
                EXPECT_TRUE(deleted->isDeleted);
                // The folder of a deleted record is the one it was deleted from, without the
                // .RecentlyDeleted part of its path.
                EXPECT_EQ(deleted->folder, "Work");
            }
        }
    }
    const auto listed = library->list(false);
    const RecordSummary* plan = find(*listed, "Work/plan.md");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->recordID, kA);
    EXPECT_EQ(plan->title, "Plan");
    EXPECT_EQ(plan->preview, "body");
    EXPECT_EQ(plan->folder, "Work");
    // The file was written just now, so this date can only have come from the record's own
    // metadata and not from the file's modification time.
    EXPECT_EQ(plan->modifiedAt, utcMs(1700000000000));
    EXPECT_TRUE(plan->isDownloaded);
    EXPECT_TRUE(plan->isIndexed);
    EXPECT_FALSE(plan->isUploaded) << "a local library uploads nothing";
}

TEST_F(RecordLibraryListing, ACachedSummaryIsReusedOnlyWhileTimeAndSizeAreTheSame)
{
    open();
    write("a.md", recordBytes(kA, "First", "body"));
    // Has to follow the write, since writing moves the modification time to the present.
    setModified(at("a.md"), 1700000000, 100);
    ASSERT_EQ(library->list(false)->front().title, "First");

    // Same size, same time to the nanosecond: the file is not read again,
    // so the old title stays although the bytes changed.
    write("a.md", recordBytes(kA, "Other", "body"));
    // "First" and "Other" both have five letters, so with the time put back neither size nor time
    // shows that the bytes differ.
    setModified(at("a.md"), 1700000000, 100);
    EXPECT_EQ(library->list(false)->front().title, "First");

    // One nanosecond later, within the same millisecond.
    setModified(at("a.md"), 1700000000, 101);
    EXPECT_EQ(library->list(false)->front().title, "Other");

    // Another size at the same time.
    write("a.md", recordBytes(kA, "Longer title", "body"));
    setModified(at("a.md"), 1700000000, 101);
    EXPECT_EQ(library->list(false)->front().title, "Longer title");

    // A file that went drops its entry.
    QFile::remove(at("a.md"));
    // The listing itself prunes the cache: an entry whose file is no longer found goes during this
    // call, as the next check shows.
    EXPECT_TRUE(library->list(false)->empty());
    EXPECT_TRUE(library->cachedSummaries().empty());
}

TEST_F(RecordLibraryListing, ASummaryKeptByAnEarlierStartServesOnlyTheVeryFileItWasMadeFrom)
{
    open();
    const QString kept = home.root() + "/kept";
    // Stands for a restart of the application. The old library is destroyed before the new one is
    // built, so its cache in memory is gone and the folder of kept summaries is what the next one
    // can draw on.
    const auto start = [&] {
        library.reset();
        library = std::make_unique<RecordLibrary>(
            location, std::nullopt, drive, clock, RootAccessOptions { locks() }, std::nullopt, kept);
        return library->list(true);
    };
    write("a.md", recordBytes(kA, "Alpha", "first"));
    write("Work/b.md", recordBytes(kB, "Beta", "second"));
    write("plain.md", "# Plain\n\njust text\n");
    // Deletion asks for the revision of the current bytes. The file leaves the normal listing but
    // stays among the deleted ones, so a listing that includes those still has three records.
    ASSERT_TRUE(library->deleteRecord("plain.md", RecordDigest::revision(readBytes(at("plain.md")))));
    const auto first = start();
    ASSERT_TRUE(first);
    // The count starts anew with each library, so three means that every record was read once by
    // this start.
    EXPECT_EQ(library->summaryReads(), 3u);

    // Nothing changed: a new start reads no record, and lists the same.
    const auto unchanged = start();
    EXPECT_EQ(unchanged, first);
    EXPECT_EQ(library->summaryReads(), 0u);
    // Deleted records a listing left out stay kept for the next start.
    ASSERT_TRUE(start()->size() == 3);
    // Built without the helper, because the helper lists the deleted records at once, and here a
    // listing without them has to come first.
    library.reset();
    library = std::make_unique<RecordLibrary>(
        location, std::nullopt, drive, clock, RootAccessOptions { locks() }, std::nullopt, kept);
    ASSERT_EQ(library->list(false)->size(), 2u);
    EXPECT_EQ(library->list(true), first);
    // Covers both listings above: the one that left the deleted record out did not discard its
    // kept summary, so the second had no need to read the file.
    EXPECT_EQ(library->summaryReads(), 0u);

    // Rewritten outside with the same size and the same time to the
    // nanosecond: only its status-change time tells, and it is read again.
    setModified(at("a.md"), 1700000000, 100);
    // Lets the library keep a summary for the new time. Otherwise the old time would already
    // differ, and the rewrite below would be noticed without the status-change time.
    ASSERT_TRUE(start());
    const auto changedAt = [&] { return FileStamp::read(at("a.md")).value_or(FileStamp {}).statusChangeNs; };
    // Taken after that start, so it is the status-change time the kept summary was made with.
    const qint64 keptChange = changedAt();
    // The kernel's file times move in ticks of the coarse clock: rewritten
    // until the tick shows.
    do {
        write("a.md", recordBytes(kA, "Omega", "first"));
        setModified(at("a.md"), 1700000000, 100);
    } while (changedAt() == keptChange);
    // "Alpha" and "Omega" are equally long, so size and modification time match the kept summary.
    // One read is expected for a.md, and none for the two records left alone.
    const auto rewritten = start();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(library->summaryReads(), 1u);
    ASSERT_TRUE(find(*rewritten, "a.md"));
    EXPECT_EQ(find(*rewritten, "a.md")->title, "Omega");

    // A damaged or foreign file of kept summaries is not used: all is read.
    for (const QString& file : QDir(kept).entryList(QDir::Files)) {
        QByteArray bytes = readBytes(kept + "/" + file);
        // Flips one bit in the middle of the file and leaves its length as it was, so the damage
        // has to be found in the content.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        writeBytes(kept + "/" + file, bytes);
    }
    // Unusable kept summaries cost time and not correctness: the listing is the same as before,
    // and all three records are read again.
    EXPECT_EQ(start(), rewritten);
    EXPECT_EQ(library->summaryReads(), 3u);
    writeBytes(kept + "/" + QDir(kept).entryList(QDir::Files).front(), "not kept summaries");
    EXPECT_EQ(start(), rewritten);
    EXPECT_EQ(library->summaryReads(), 3u);
}

TEST_F(RecordLibraryListing, TheCatalogOpensNoFileAndUsesWhatTheListCached)
{
    open();
    write("a.md", recordBytes(kA, "Title", "preview text"));
    // Asked before any list, so the cache is empty. The title then comes from the file name
    // without its extension, and preview and identity stay unset.
    const auto light = library->catalog(false);
    ASSERT_TRUE(light);
    ASSERT_EQ(light->size(), 1u);
    EXPECT_EQ(light->front().title, "a");
    EXPECT_EQ(light->front().preview, "");
    EXPECT_FALSE(light->front().isIndexed);
    EXPECT_EQ(light->front().recordID, std::nullopt);

    ASSERT_TRUE(library->list(false));
    const auto cached = library->catalog(false);
    EXPECT_EQ(cached->front().title, "Title");
    EXPECT_EQ(cached->front().preview, "preview text");
    EXPECT_TRUE(cached->front().isIndexed);

    // The longer text changes the size, so the entry is stale even if both writes fell on the same
    // modification time.
    write("a.md", recordBytes(kA, "Title", "preview text, longer"));
    const auto changed = library->catalog(false);
    EXPECT_EQ(changed->front().preview, "");
    // The catalog cannot refill the entry, because it reads no record, but it drops the one that
    // no longer fits. The next list has to read the file.
    EXPECT_TRUE(library->cachedSummaries().empty()) << "a stale entry goes";
}

TEST_F(RecordLibraryListing, DuplicateIdentitiesAreConflictsInTheListAndInACatalogOfCachedOnes)
{
    open();
    write("one.md", recordBytes(kA, "One", "x"));
    write("two.md", recordBytes(kA, "Two", "x"));
    write("three.md", recordBytes(kB, "Three", "x"));

    EXPECT_FALSE(library->catalog(false)->front().hasConflict) << "nothing cached, nothing known";
    // The list must come first here: it reads the identities into the cache, and from them the
    // catalog can tell that two files carry kA.
    for (const auto& listing : { library->list(false), library->catalog(false) }) {
        ASSERT_TRUE(listing);
        EXPECT_TRUE(find(*listing, "one.md")->hasConflict);
        EXPECT_TRUE(find(*listing, "two.md")->hasConflict);
        // Only the files that share an identity are marked, not the whole listing.
        EXPECT_FALSE(find(*listing, "three.md")->hasConflict);
    }
}

TEST_F(RecordLibraryListing, NewestFirstAndEqualDatesByPathInCodePointOrder)
{
    open();
    // Five records share this date, so only their paths can order them.
    const QDateTime same = utcMs(1700000000000);
    // In UTF-16 the emoji begins with the surrogate D83D, which is below FF5E, so comparing code
    // units would put it before the fullwidth tilde. By code point 1F600 is above FF5E and it
    // comes after.
    const QString emoji = QString::fromUtf8("😀.md"); // beyond the basic plane
    const QString fullwidth = QString::fromUtf8("～.md"); // U+FF5E, below it
    // Decomposed "é" sorts as its composed form U+00E9, after "z" (its "e" would sort before).
    const QString decomposed = QString::fromUtf8("e\u0301.md");
    // Written in an order other than the expected one, and each with a fresh identity, so that
    // none is a duplicate of another.
    for (const QString& name : { QString("z.md"), emoji, QString("b.md"), fullwidth, decomposed })
        write(name, recordBytes(QUuid::createUuid(), name, "x", same));
    // One second to either side of the shared date. By path alone "new.md" and "old.md" would both
    // stand between "b.md" and "z.md", so their places at the two ends come from the date.
    write("new.md", recordBytes(QUuid::createUuid(), "new", "x", same.addSecs(1)));
    write("old.md", recordBytes(QUuid::createUuid(), "old", "x", same.addSecs(-1)));

    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    EXPECT_EQ(
        pathsOf(*listed), QStringList({ "new.md", "b.md", "z.md", decomposed, fullwidth, emoji, "old.md" }));
}

TEST_F(RecordLibraryListing, APreviewKeepsAtMost240Characters)
{
    open();
    // One character to the reader, but five code points and eight UTF-16 units: three emoji of two
    // units each and two joiners. Cutting at 240 units would keep 30 families where 240 are
    // expected.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QByteArray withOverview
        = "# T\n\n## 总览\n\n" + QString(300, QChar(u'字')).toUtf8() + "\n\n## 原文\n\nraw text\n";
    write("emoji.md", recordBytes(kA, "E", family.repeated(300)));
    // One character below the limit, so it must come through whole.
    write("chinese.md", recordBytes(kB, "C", QString(239, QChar(u'字'))));
    write("overview.md", withOverview);

    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    // The cut falls between whole families and nothing is added to mark it, neither an ellipsis
    // nor a stray joiner.
    EXPECT_EQ(find(*listed, "emoji.md")->preview, family.repeated(240));
    EXPECT_EQ(find(*listed, "chinese.md")->preview, QString(239, QChar(u'字')));
    const QString overview = find(*listed, "overview.md")->preview;
    EXPECT_EQ(Graphemes::count(overview), 240);
    EXPECT_TRUE(overview.startsWith(u'字')) << "the overview comes before the raw text";
}

TEST_F(RecordLibraryListing, AFileThatCannotBeReadStillHasASummaryAndStaysAsItIs)
{
    open();
    // One byte above the limit, the smallest size that must be refused.
    const QByteArray tooLarge(RecordLibrary::sizeLimit + 1, 'a');
    write("large.md", tooLarge);
    // In UTF-8 the byte E9 opens a sequence of three bytes, and none follows, so the text cannot
    // be decoded.
    write("latin1.md", "caf\xe9");
    // The comments carry the library's markers, but their contents do not parse. Such a file is
    // reported as unreadable and is not taken for plain text without metadata.
    const QByteArray badMetadata
        = "# T\n\n<!-- velmora-record-metadata:!!! -->\n<!-- velmora-session:nope -->\n";
    write("bad.md", badMetadata);

    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    for (const QString name : { "large.md", "latin1.md", "bad.md" }) {
        SCOPED_TRACE(name.toStdString());
        const RecordSummary* summary = find(*listed, name);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->preview, kUnreadable);
        // Cuts off ".md", so "large.md" must be listed as "large": the title falls back to the
        // file name when the content gives none.
        EXPECT_EQ(summary->title, name.chopped(3));
        EXPECT_FALSE(summary->isIndexed);
        EXPECT_EQ(summary->recordID, std::nullopt);
    }
    EXPECT_TRUE(library->cachedSummaries().empty()) << "placeholders are not cached";
    EXPECT_EQ(readBytes(at("large.md")).size(), tooLarge.size());
    EXPECT_EQ(readBytes(at("latin1.md")), "caf\xe9");
    EXPECT_EQ(readBytes(at("bad.md")), badMetadata);
}

// Another program appended a paragraph after the identity comment (echo
// "..." >> plan.md): the record is listed as itself, and its raw text ends
// with the paragraph. Listing and loading write nothing.
TEST_F(RecordLibraryListing, ARecordAppendedToAfterItsIdentityIsListedAsItself)
{
    open();
    const QByteArray appended = recordBytes(kA, "Plan", "body") + "A paragraph.\n";
    write("Work/plan.md", appended);

    // The list comes first again, so the catalog answers from what it cached, and the two must
    // agree on every field below.
    for (const auto& listing : { library->list(false), library->catalog(false) }) {
        ASSERT_TRUE(listing);
        const RecordSummary* plan = find(*listing, "Work/plan.md");
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->recordID, kA);
        EXPECT_EQ(plan->title, "Plan");
        // The appended paragraph is joined to the raw text by a blank line, and the comments
        // between the two parts do not show in the preview.
        EXPECT_EQ(plan->preview, "body\n\nA paragraph.");
        EXPECT_EQ(plan->modifiedAt, utcMs(1700000000000)) << "the metadata comment is read";
        EXPECT_TRUE(plan->isIndexed);
    }
    const auto loaded = library->load("Work/plan.md");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.rawText(), "body\n\nA paragraph.");
    EXPECT_EQ(readBytes(at("Work/plan.md")), appended);
}

TEST_F(RecordLibraryListing, ARecordWhoseNameIsNotUtf8IsListedAsUnreadableInTheInterfaceLanguage)
{
    open();
    write("Work/plain.md", recordBytes(kA, "Plain", "text"));
    // "中文笔记.md" in GBK, as an archive from another system unpacks it.
    const QByteArray gbk = "\xD6\xD0\xCE\xC4\xB1\xCA\xBC\xC7.md";
    const QByteArray bytes = recordBytes(kB, "GBK", "text");
    // Made from raw bytes, since a QString path would be encoded as UTF-8 and could not produce
    // this name on disk.
    const RawNamedFile unnamedFile(at("Work"), gbk, bytes);

    struct Case {
        QStringList preferred;
        AppLanguage language;
    };
    for (const Case& c : { Case { { "en-US" }, AppLanguage::en }, Case { { "zh-CN" }, AppLanguage::zhCN },
             Case { { "zh-Hant-TW" }, AppLanguage::zhTW } }) {
        SCOPED_TRACE(c.preferred.join(",").toStdString());
        // The language source is handed over at construction, so each case needs a library of its
        // own.
        library = std::make_unique<RecordLibrary>(location, std::nullopt, drive, clock,
            RootAccessOptions { locks() }, RecordsLanguageSource { nullptr, c.preferred });
        const auto listed = library->list(false);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 2u);
        const RecordSummary* unnamed = nullptr;
        // Found by elimination: the path shown holds replacement characters in place of the real
        // bytes, and the test does not rely on how many.
        for (const RecordSummary& summary : *listed) {
            if (summary.relativePath != "Work/plain.md")
                unnamed = &summary;
        }
        ASSERT_TRUE(unnamed);
        EXPECT_TRUE(unnamed->relativePath.startsWith("Work/"));
        EXPECT_TRUE(unnamed->title.contains(QChar::ReplacementCharacter)) << unnamed->title.toStdString();
        EXPECT_FALSE(unnamed->title.endsWith(".md"));
        EXPECT_EQ(unnamed->folder, "Work");
        EXPECT_EQ(unnamed->preview, RecordLibrary::unreadableNamePreview(c.language));
        EXPECT_FALSE(unnamed->isIndexed);
        EXPECT_EQ(unnamed->recordID, std::nullopt);
        // The path shown is not the name on disk, so nothing can be opened through it and the load
        // finds no such record.
        EXPECT_EQ(errorKind(library->load(unnamed->relativePath)), RecordLibraryError::Kind::missingDocument);
    }
    // If the two Chinese texts were equal, the cases above could not tell whether the right one
    // was chosen.
    EXPECT_NE(RecordLibrary::unreadableNamePreview(AppLanguage::zhCN),
        RecordLibrary::unreadableNamePreview(AppLanguage::zhTW));
    const auto urls = library->localMarkdownURLs();
    ASSERT_TRUE(urls);
    EXPECT_EQ(*urls, std::vector<QString>({ at("Work/plain.md") })) << "no path names it";
}

// A folder whose name is not UTF-8 is listed (its name with U+FFFD), and so
// are its records, as unreadable until it is renamed; nothing is written
// under the name it shows, which would make another folder beside it.
TEST_F(RecordLibraryListing, AFolderWhoseNameIsNotUtf8AndItsRecordsAreListedAsUnreadable)
{
    open();
    write("Work/plain.md", recordBytes(kA, "Plain", "text"));
    RawFileNames raw;
    // "笔记" in GBK.
    raw.folder(root, "\xB1\xCA\xBC\xC7");
    raw.folder(root, "\xB1\xCA\xBC\xC7/inner");
    raw.file(root, "\xB1\xCA\xBC\xC7/inner/deep.md");
    raw.file(root, "\xB1\xCA\xBC\xC7/top.md");
    library = std::make_unique<RecordLibrary>(location, std::nullopt, drive, clock,
        RootAccessOptions { locks() }, RecordsLanguageSource { nullptr, { "en-US" } });

    const auto folders = library->folderNames();
    ASSERT_TRUE(folders) << folders.error().message(AppLanguage::en).toStdString();
    // The readable folder, the one with the GBK name, and the folder inside it.
    ASSERT_EQ(folders->size(), 3);
    QStringList unnamed;
    for (const QString& name : *folders) {
        // The inner folder has a plain name of its own but counts as well, because its path
        // includes the name of its parent.
        if (name.contains(QChar::ReplacementCharacter))
            unnamed << name;
    }
    ASSERT_EQ(unnamed.size(), 2) << folders->join(", ").toStdString();
    EXPECT_EQ(library->unnamedFolders(), std::set<QString>(unnamed.begin(), unnamed.end()));
    EXPECT_TRUE(folders->contains("Work"));

    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    int inside = 0;
    for (const RecordSummary& summary : *listed) {
        if (summary.relativePath == "Work/plain.md")
            continue;
        ++inside;
        EXPECT_TRUE(summary.folder.contains(QChar::ReplacementCharacter)) << summary.folder.toStdString();
        EXPECT_EQ(summary.preview, RecordLibrary::unreadableNamePreview(AppLanguage::en));
        EXPECT_EQ(summary.recordID, std::nullopt);
    }
    EXPECT_EQ(inside, 2);
    // The shorter of the two is the outer folder, as the other is the same path with "/inner"
    // added.
    const QString shown = *std::ranges::min_element(unnamed, {}, &QString::size);
    // Encoding the shown name would give the bytes of U+FFFD and not those on disk, so both calls
    // have to refuse the path before they create anything.
    EXPECT_EQ(errorKind(library->create("New", "text", shown)), RecordLibraryError::Kind::invalidPath);
    EXPECT_EQ(errorKind(library->createFolder(shown)), RecordLibraryError::Kind::invalidPath);
    EXPECT_FALSE(QFileInfo::exists(at(shown))) << "no folder made under the name shown";
}

TEST_F(RecordLibraryListing, ACloudFileKnownOnlyFromMetadataIsListedAsNotDownloaded)
{
    open(LibraryLocation::Kind::iCloud);
    // Only this file exists on disk. The other one is known from the drive's metadata alone, which
    // is how a file that was not downloaded appears here.
    write("here.md", recordBytes(kA, "Here", "x"));
    CloudDriveItem remote;
    remote.path = at("Work/remote.md");
    remote.modifiedAt = utcMs(1700000500000);
    remote.isDownloaded = false;
    remote.downloadProgress = 0.42;
    CloudDriveItem here;
    here.path = at("here.md");
    here.modifiedAt = utcMs(1700000000000);
    here.isDownloaded = true;
    here.isUploaded = true;
    fake.publish({ remote, here });
    auto waiting = library->awaitInitialMetadata(5);
    // Runs the event loop until the wait has finished, so the call after it merely fetches the
    // result.
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    ASSERT_TRUE(QCoro::waitFor(waiting));

    const auto listed = library->list(false);
    ASSERT_TRUE(listed);
    const RecordSummary* placeholder = find(*listed, "Work/remote.md");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title, "remote");
    EXPECT_EQ(placeholder->preview, kNotDownloaded);
    EXPECT_FALSE(placeholder->isDownloaded);
    EXPECT_FALSE(placeholder->isIndexed);
    EXPECT_EQ(placeholder->downloadProgress, 0.42);
    // There is no content to take a date from, so the date is the one the drive's metadata gives.
    EXPECT_EQ(placeholder->modifiedAt, utcMs(1700000500000));
    EXPECT_TRUE(fake.downloadRequests().empty()) << "listing starts no download";
    EXPECT_TRUE(find(*listed, "here.md")->isUploaded);

    const auto catalog = library->catalog(false);
    // The catalog leaves the preview empty even for a placeholder; only the list puts the notice
    // there.
    EXPECT_EQ(find(*catalog, "Work/remote.md")->preview, "");
}

// The change notice a stream holds once the folder's notices are in (the
// presenter's batching interval passed on the fake clock); none when it
// holds none.
std::optional<LibraryEvent> noticeAfterBatching(const RecordLibrary::Events& events, FakeClock& clock)
{
    // Delivers pending file notices before the clock moves, so that the batching interval is
    // already running when it is advanced. The second pump hands on what the interval released.
    pump();
    clock.advance(LibraryFilePresenter::kBatchingInterval);
    pump();
    // An empty stream answers at once here instead of being waited on.
    if (!events.next().await_ready())
        return std::nullopt;
    return QCoro::waitFor(nextEvent(&events));
}

// Other programs keep records open for writing while the list runs: an
// editor half way through a save in place (the file emptied and half
// written), or one that merely has the file open. The list waits for none of
// them: such a record is summarised from the cache while its date and size
// are those cached, else as unreadable for now, never from the half written;
// a load of another record asked for behind the list is not held up; and the
// writer's close is a change notice after which the list reads it whole.
TEST(RecordLibraryListingBesideWriters, AListWaitsForNoFileHeldOpenForWriting)
{
    struct Case {
        const char* name;
        int halfSaved; // emptied and half written, still open
        int merelyOpen; // open for writing, unchanged
    };
    const Case cases[] = {
        { "nothing held open", 0, 0 },
        { "one save half written", 1, 0 },
        { "ten held open, five half written", 5, 5 },
    };
    // Any wait for a writer shows: the read's default patience.
    constexpr auto kPatience = kDefaultWriterPatience;
    // Equal to the largest number held open below, so in the last case every record in the folder
    // has a writer.
    constexpr int kRecords = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestHome home;
        FakeCloudDrive fake;
        const CloudDrive drive = fake.operations();
        FakeClock clock;
        const QString root = home.root() + "/library";
        QDir().mkpath(root + "/Notes");
        QDir().mkpath(home.root() + "/locks");
        const auto idOf = [](int n) {
            // Pads the number to twelve decimal digits, so 3 ends the identity as 000000000003.
            return QUuid::fromString(
                QStringLiteral("DDDDDDDD-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
        };
        const auto pathOf = [](int n) { return QStringLiteral("Notes/r%1.md").arg(n); };
        for (int n = 0; n < kRecords; ++n)
            writeBytes(root + "/" + pathOf(n), recordBytes(idOf(n), QStringLiteral("R%1").arg(n), "first"));
        writeBytes(root + "/other.md", recordBytes(kA, "Other", "text"));
        const LibraryLocation location = LibraryLocation::make(
            root, LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        RecordLibrary library(
            location, std::nullopt, drive, clock, RootAccessOptions { home.root() + "/locks" });
        const RecordLibrary::Events events = library.events();
        // Fills the cache with the first contents, which the records merely held open are later
        // expected to show.
        ASSERT_TRUE(library.list(false));

        // The half-written saves first, then the files merely open.
        const QByteArray second = recordBytes(kB, "Second", QString(4096, QLatin1Char('s')));
        std::vector<UniqueFd> writers;
        for (int n = 0; n < c.halfSaved + c.merelyOpen; ++n) {
            const bool half = n < c.halfSaved;
            const QString file = root + "/" + pathOf(n);
            // O_TRUNC empties the file for a half save. Opening without it changes neither size
            // nor date, so the cached summary of such a record still holds.
            writers.emplace_back(
                ::open(PosixFile::encode(file).constData(), O_WRONLY | O_CLOEXEC | (half ? O_TRUNC : 0)));
            ASSERT_TRUE(writers.back());
            if (half) {
                ASSERT_TRUE(PosixFile::writeAll(writers.back().get(), second.left(second.size() / 2), file));
            }
        }
        // Takes out the notices caused by the setup, so that the one awaited further down comes
        // from closing the files. The bound keeps a steady flow of notices from holding the test
        // here.
        for (int drained = 0; drained < 10 && noticeAfterBatching(events, clock); ++drained) { }

        const auto started = std::chrono::steady_clock::now();
        const auto listed = library.list(false);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(listed);
        // Half the patience leaves room for a slow machine, while a single full wait for a writer
        // would still exceed it.
        EXPECT_LT(took, kPatience / 2) << "the list waited for a writer";
        for (int n = 0; n < kRecords; ++n) {
            SCOPED_TRACE(pathOf(n).toStdString());
            const RecordSummary* summary = find(*listed, pathOf(n));
            ASSERT_TRUE(summary);
            if (n < c.halfSaved) {
                EXPECT_EQ(summary->preview, kUnreadable) << "made from the half written";
                EXPECT_EQ(summary->recordID, std::nullopt);
                EXPECT_FALSE(summary->isIndexed);
                continue;
            }
            // Merely open, or not held at all: from the cache.
            EXPECT_EQ(summary->recordID, std::optional(idOf(n)));
            EXPECT_EQ(summary->preview, "first");
        }

        // The library's one thread, as the application reaches it: a load
        // asked for once a list has begun there waits for that list only.
        RecordLibraryHandle handle(
            location, std::nullopt, drive, clock, RootAccessOptions { home.root() + "/locks" });
        // Released from inside the job, so once it is acquired the list holds the library's thread
        // and the load must queue behind it.
        std::binary_semaphore listing(0);
        std::thread lister([&] {
            (void)handle.run([&](RecordLibrary& behind) {
                listing.release();
                return behind.list(false);
            });
        });
        listing.acquire();
        const auto asked = std::chrono::steady_clock::now();
        const auto other = handle.load("other.md");
        const auto waited = std::chrono::steady_clock::now() - asked;
        // Joined before the next assertion, which may leave the test early: destroying a thread
        // that is still joinable ends the program.
        lister.join();
        ASSERT_TRUE(other);
        EXPECT_LT(waited, kPatience / 2) << "the load was held up behind the list";

        // Each writer finishes and closes: a change notice, and the next list
        // reads those records whole.
        for (int n = 0; n < c.halfSaved + c.merelyOpen; ++n) {
            // The descriptor stands where the first half ended, so the rest completes the record.
            // Files that were merely open are closed without a write.
            if (n < c.halfSaved) {
                ASSERT_TRUE(PosixFile::writeAll(
                    writers[size_t(n)].get(), second.mid(second.size() / 2), root + "/" + pathOf(n)));
            }
            writers[size_t(n)].reset();
        }
        if (c.halfSaved + c.merelyOpen > 0) {
            EXPECT_EQ(noticeAfterBatching(events, clock), LibraryEvent::changed);
        }
        const auto again = library.list(false);
        ASSERT_TRUE(again);
        for (int n = 0; n < kRecords; ++n) {
            SCOPED_TRACE(pathOf(n).toStdString());
            const RecordSummary* summary = find(*again, pathOf(n));
            ASSERT_TRUE(summary);
            // With five half saves, r0 to r4 now carry kB and r5 to r9 keep their own identities.
            EXPECT_EQ(summary->recordID, std::optional(n < c.halfSaved ? kB : idOf(n)));
            EXPECT_TRUE(summary->isIndexed);
        }
    }
}

} // namespace
} // namespace velmora
