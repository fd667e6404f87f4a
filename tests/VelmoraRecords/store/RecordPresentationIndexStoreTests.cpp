/*
 * Exercises the store that reads and writes the presentation index file, using a temporary library
 * and a fake cloud drive. A save has to name the revision of the bytes now on disk, or none when
 * there is no file, and otherwise fails with a conflict and leaves the file as it is. The tests go
 * around the store to put links, directories, foreign bytes or conflict versions in the file's
 * place, then look at both the reported error and the bytes left behind. Byte order mark, line
 * ends, account and download state are covered in the same way.
 */
#include "VelmoraRecords/store/RecordPresentationIndexStore.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/json/JsonReader.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Entry = RecordPresentationIndex::Entry;
using test::libraryError;

// The result depends on nothing but the titles and their order, so two calls with the same titles
// compare equal and encode to the same bytes. Tests rely on this to predict revisions.
RecordPresentationIndex indexOf(std::initializer_list<const char*> titles)
{
    RecordPresentationIndex index;
    int n = 0;
    for (const char* title : titles) {
        ++n;
        // The first title gets an identity ending in 000000000001, the path notes/1.md and the
        // time 1'700'000'001. Identities and paths cannot clash within one index.
        index.records.push_back(Entry(
            QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
            QStringLiteral("notes/%1.md").arg(n), QString::fromUtf8(title),
            QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, QTimeZone::utc())));
    }
    return index;
}

// The library folder is a base class, so its location, drive, access and fake are at hand in each
// test, and a test may call open again for another kind of library.
class RecordPresentationIndexStoreTest : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { open(); }

    // Built from the fixture's members as they are at the time of the call, so a test that reopens
    // the library must do so first.
    RecordPresentationIndexStore store() { return { location, drive, *access }; }

    QString indexPath() const { return pathOf(".velmora-records.md"); }

    // No value means the file could not be opened, which keeps a missing file apart from an empty
    // one.
    std::optional<QByteArray> fileBytes() const
    {
        QFile file(indexPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // Writes past the store and replaces the whole content. The bytes are flushed when the QFile
    // goes out of scope, so a load right after the call sees them.
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(indexPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
};

TEST_F(RecordPresentationIndexStoreTest, WritesOnlyOverTheRevisionTheCallerRead)
{
    auto s = store();
    // A missing file is a successful load without a snapshot, not an error.
    const auto nothing = s.load();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    const RecordPresentationIndex first = indexOf({ "One" });
    const RecordPresentationIndex second = indexOf({ "One", "Two" });
    // The revisions are worked out from the encoded bytes before anything is saved, so the steps
    // can name a revision that the file does not have yet.
    const QString r1 = RecordDigest::revision(*first.encoded());
    const QString r2 = RecordDigest::revision(*second.encoded());
    struct Step {
        const char* name;
        RecordPresentationIndex index;
        std::optional<QString> expected;
        // The file's revision afterwards; the save fails with conflict when
        // it is not the revision of `index`.
        std::optional<QString> after;
    };
    // The steps share one file and build on each other, so their order matters. The file is
    // absent, then at r1 for three steps, then at r2 for three, and at r1 again at the end.
    const Step steps[] = {
        { "a revision for a missing file", first, r1, std::nullopt },
        { "no revision creates the file", first, std::nullopt, r1 },
        { "no revision over an existing file", second, std::nullopt, r1 },
        { "upper-case revision", second, r1.toUpper(), r1 },
        { "the revision read", second, r1, r2 },
        { "an earlier revision", first, r1, r2 },
        { "the same index again", second, r2, r2 },
        { "back to the first", first, r2, r1 },
    };
    for (const Step& step : steps) {
        const auto saved = s.save(step.index, step.expected);
        const QString written = RecordDigest::revision(*step.index.encoded());
        // A step succeeds exactly when the file is expected to end at the revision of the index
        // being saved. For the upper-case step that revision is r2 but the file stays at r1, so a
        // conflict is expected.
        if (step.after == written) {
            ASSERT_TRUE(saved) << step.name;
            EXPECT_EQ(*saved, (RecordPresentationIndexSnapshot { step.index, written, false })) << step.name;
        } else {
            ASSERT_FALSE(saved) << step.name;
            EXPECT_EQ(libraryError(saved.error()), RecordLibraryError::conflict()) << step.name;
        }
        // Read from disk and not from the store's answer, so that a refused save which still
        // touched the file would show.
        const std::optional<QByteArray> bytes = fileBytes();
        EXPECT_EQ(bytes.has_value(), step.after.has_value()) << step.name;
        if (bytes) {
            EXPECT_EQ(RecordDigest::revision(*bytes), step.after) << step.name;
            const auto loaded = s.load();
            ASSERT_TRUE(loaded && *loaded) << step.name;
            EXPECT_EQ((*loaded)->revision, *step.after) << step.name;
        }
    }
}

TEST_F(RecordPresentationIndexStoreTest, AFileAnEditorSavedWithAMarkAndCrLfKeepsThemOnSave)
{
    auto s = store();
    const auto created = s.save(indexOf({ "One" }), std::nullopt);
    ASSERT_TRUE(created.has_value());
    QByteArray edited = *fileBytes();
    edited.replace("\n", "\r\n");
    // The mark goes in after the line ends are replaced. It is the three-byte UTF-8 byte order
    // mark, and loading must skip it.
    writeFile("\xEF\xBB\xBF" + edited);

    const auto loaded = s.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->index, indexOf({ "One" }));
    const auto saved = s.save(indexOf({ "One", "Two" }), (*loaded)->revision);
    ASSERT_TRUE(saved.has_value());
    // The encoder yields plain line feeds and no mark, so the store has to put both back to match
    // these bytes.
    QByteArray expected = *indexOf({ "One", "Two" }).encoded();
    expected.replace("\n", "\r\n");
    EXPECT_EQ(fileBytes(), "\xEF\xBB\xBF" + expected);
    EXPECT_EQ(saved->revision, RecordDigest::revision(*fileBytes()));
}

TEST_F(RecordPresentationIndexStoreTest, AFileThatCannotBeReadIsReportedAndNeverReplaced)
{
    const QByteArray broken = "# Velmora record presentation index\n\n```json\n{\"records\":[\n```\n";
    const QByteArray otherHeading
        = "# Velmora record presentation Index\n\n```json\n{\"records\":[],\"version\":1}\n```\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<RecordLibraryError> error; // none: the JSON reader's
    };
    const Case cases[] = {
        { "broken JSON", broken, std::nullopt },
        { "another heading", otherHeading, RecordLibraryError::invalidDocument() },
        { "not UTF-8", "\xFF\xFE", RecordLibraryError::invalidDocument() },
    };
    auto s = store();
    for (const Case& c : cases) {
        writeFile(c.bytes);
        const auto loaded = s.load();
        ASSERT_FALSE(loaded) << c.name;
        // The revision given is that of the bytes on disk, so the save cannot fail as a conflict.
        // It fails with the same kind of error as the load, and the unreadable content stays.
        const auto saved = s.save(indexOf({ "New" }), RecordDigest::revision(c.bytes));
        ASSERT_FALSE(saved) << c.name;
        for (const Error& error : { loaded.error(), saved.error() }) {
            if (c.error)
                EXPECT_EQ(libraryError(error), c.error) << c.name;
            else
                EXPECT_NE(error.as<JsonReadError>(), nullptr) << c.name;
        }
        EXPECT_EQ(fileBytes(), c.bytes) << c.name;
    }
}

TEST_F(RecordPresentationIndexStoreTest, RefusesWhatIsNoRegularFileOrTooLarge)
{
    auto s = store();
    // The link's target is a valid index, so the refusal is about the link and not about the
    // content.
    const QString outside = home.root() + "/outside.md";
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*indexOf({}).encoded());
    }
    ASSERT_TRUE(QFile::link(outside, indexPath()));
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::invalidPath());
    EXPECT_EQ(libraryError(s.save(indexOf({}), std::nullopt).error()), RecordLibraryError::invalidPath());
    // Removes the link itself, which frees the path for the next case.
    ASSERT_TRUE(QFile::remove(indexPath()));

    ASSERT_TRUE(QDir().mkdir(indexPath()));
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::invalidPath());
    ASSERT_TRUE(QDir().rmdir(indexPath()));

    {
        QFile file(indexPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit is enough. The size is reported before the content counts, since
        // these bytes would not decode as an index either.
        ASSERT_TRUE(file.resize(kRecordMaximumByteCount + 1));
    }
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::documentTooLarge());
    ASSERT_TRUE(QFile::remove(indexPath()));

    // A root that is a link is not used, even to a real library.
    const QString linkedRoot = home.root() + "/linked";
    ASSERT_TRUE(QFile::link(location.rootPath, linkedRoot));
    LibraryLocation linkedLocation = location;
    linkedLocation.rootPath = linkedRoot;
    // Same drive and access as before and a root that leads to the real library, so the link is
    // the sole difference.
    RecordPresentationIndexStore linked(linkedLocation, drive, *access);
    EXPECT_EQ(libraryError(linked.load().error()), RecordLibraryError::invalidPath());
    EXPECT_EQ(
        libraryError(linked.save(indexOf({}), std::nullopt).error()), RecordLibraryError::invalidPath());
    // Looks through the real root, where a save through the link would have left a file.
    EXPECT_FALSE(fileBytes());
}

TEST_F(RecordPresentationIndexStoreTest, ConflictVersionsAreReportedAndResolvedByTheNextSave)
{
    auto s = store();
    const auto first = s.save(indexOf({ "One" }), std::nullopt);
    ASSERT_TRUE(first);
    // Both versions are readable index files, so the load succeeds and the caller can choose what
    // to save.
    fake.setConflictVersions(indexPath(),
        { version("v1", *indexOf({ "Other" }).encoded()), version("v2", *indexOf({}).encoded()) });

    const auto loaded = s.load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_TRUE((*loaded)->hasUnresolvedConflicts);
    EXPECT_EQ((*loaded)->index, indexOf({ "One" })) << "versions are reported, not merged";
    const auto saved = s.save(indexOf({ "Merged" }), (*loaded)->revision);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->hasUnresolvedConflicts);
    // One save settles both versions, in the order in which they were given.
    EXPECT_EQ(
        fake.resolved(), (std::map<QString, std::vector<QByteArray>> { { indexPath(), { "v1", "v2" } } }));
    EXPECT_FALSE((*s.load())->hasUnresolvedConflicts);

    // A version that is no index file cannot be settled by writing.
    fake.setConflictVersions(indexPath(), { version("v3", "plain text") });
    // A readable version just sets a flag on the snapshot, but this one makes the load itself
    // fail, and the save fails even with the right revision.
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::conflict());
    EXPECT_EQ(libraryError(s.save(indexOf({}), saved->revision).error()), RecordLibraryError::conflict());
    EXPECT_EQ(RecordDigest::revision(*fileBytes()), saved->revision);
}

TEST_F(RecordPresentationIndexStoreTest, CloudLibrariesNeedTheirAccountAndADownloadedFile)
{
    // Replaces the local library that SetUp opened. The store is made afterwards so that it works
    // on the cloud library.
    open(LibraryLocation::Kind::iCloud);
    auto s = store();
    fake.setIdentity(QByteArray("account-2"));
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::accountChanged());
    EXPECT_EQ(libraryError(s.save(indexOf({}), std::nullopt).error()), RecordLibraryError::accountChanged());
    // Having no account at all is reported in the same way as having another one.
    fake.setIdentity(std::nullopt);
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::accountChanged());
    EXPECT_FALSE(fileBytes());

    fake.setIdentity(QByteArray("account-1"));
    const auto saved = s.save(indexOf({ "One" }), std::nullopt);
    ASSERT_TRUE(saved);
    // The bytes are still on disk, so the reported status alone has to stop both the load and the
    // save.
    fake.setDownloadStatus(indexPath(), CloudDownloadStatus::notDownloaded);
    EXPECT_EQ(libraryError(s.load().error()), RecordLibraryError::documentNotDownloaded());
    EXPECT_EQ(libraryError(s.save(indexOf({ "Two" }), saved->revision).error()),
        RecordLibraryError::documentNotDownloaded());
    // One request comes from the refused load and one from the refused save.
    EXPECT_EQ(fake.downloadRequests(), std::vector<QString>({ indexPath(), indexPath() }));
    fake.setDownloadStatus(indexPath(), CloudDownloadStatus::current);
    const auto loaded = s.load();
    ASSERT_TRUE(loaded && *loaded);
    // Equal to the snapshot of the first save, so the refused save of Two changed nothing.
    EXPECT_EQ(**loaded, *saved);
}

} // namespace
} // namespace velmora
