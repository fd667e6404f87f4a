/*
 * Tests how the index of archived records is built and published into a records root. Publications
 * go through a bridge whose snapshot loader the test supplies, so it can hold, change or fail the
 * index being published, and the outcome is read back through a separate store. Other tests
 * archive real sessions and call the static snapshot directly. A file's inode and change time show
 * whether a publication wrote the index or left it alone. The root's access is opened in SetUp and
 * must exist before a bridge or store is made.
 */
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordPresentationIndexBridge.h"

#include "VelmoraRecords/store/RecordPresentationIndexStore.h"

#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/Sha256.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QScopeGuard>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <semaphore>

namespace velmora::test {
namespace {

using Bridge = RecordPresentationIndexBridge;
using Index = RecordPresentationIndex;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything but the title is fixed, so two calls with the same title give equal indexes; the
// tests rely on that to compare a loaded index with a freshly built one.
Index indexOf(const QString& title)
{
    return Index(1,
        { Index::Entry(QUuid(kArchiveSessionID), "Meeting_Velmora/a.md", title,
            QDateTime(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC), QString(64, u'a')) });
}

class PresentationIndexBridge : public ArchiveWriteFixture {
protected:
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        // The base class's SetUp has to run first, because the location and the access are both
        // made from the root it prepares.
        location = LibraryLocation::make(
            root(), LibraryLocation::Kind::local, std::nullopt, std::nullopt, nullptr, AppLanguage::en);
        auto opened = RootAccess::open(root());
        ASSERT_TRUE(opened);
        access.emplace(std::move(*opened));
    }

    // The loader stands in for the real snapshot, so a publication test decides what is published
    // without archiving any session.
    std::unique_ptr<Bridge> bridgeWith(Bridge::SnapshotLoader loader)
    {
        return std::make_unique<Bridge>(
            Bridge::Environment { location, driveOperations, *access, std::move(loader) });
    }
    Bridge::SnapshotSources sources()
    {
        // The calendar is pinned to UTC and en_US so that the machine's time zone and locale do
        // not reach the snapshot.
        return { environment, defaults, driveOperations,
            Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")) };
    }
    std::optional<RecordPresentationIndexSnapshot> library()
    {
        // A store of its own reads the index, so the checks see what reached the disk and not what
        // the bridge remembers. A failed load is recorded as a test failure and then returned as
        // an empty optional.
        RecordPresentationIndexStore store(location, driveOperations, *access);
        auto loaded = store.load();
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::nullopt;
    }
    // The index file as an item: a rewrite with the same bytes is a new one.
    std::pair<ino_t, qint64> indexFileIdentity() const
    {
        // A file replaced by a new one gets another inode, and one written in place gets a later
        // change time, so either way of writing alters the pair. Seconds are scaled to
        // nanoseconds: 2 s and 5 ns give 2000000005.
        struct stat st { };
        EXPECT_EQ(::stat(QFile::encodeName(root() + "/.velmora-records.md").constData(), &st), 0);
        return { st.st_ino, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec };
    }
    // A session archived into the records root with `title`.
    QString archivedSession(const QString& id, const QString& title)
    {
        // The fixture already has a session folder for the standard id; another id gets a folder
        // of its own.
        const QString directory = id == kArchiveSessionID ? session : sessionNamed(id);
        // A finished session with a transcript: one the history lists.
        const Store store = storeAt(directory);
        auto manifest = store.load();
        EXPECT_TRUE(manifest);
        manifest->terminal = true;
        EXPECT_TRUE(store.writeManifest(*manifest));
        writeText(store.rawURL(), QStringLiteral("Hello everyone, let us start."));
        Archive::ArchiveRequest r = request();
        r.sessionDirectory = directory;
        r.title = title;
        const auto written = write(r);
        EXPECT_TRUE(written) << (written ? "" : written.error().message(AppLanguage::en).toStdString());
        // An empty path tells the caller that archiving failed, which is why tests check it before
        // opening the file.
        return written ? written->fileURL : QString();
    }

    LibraryLocation location;
    std::optional<RootAccess> access;
};

// The task may be dropped by the caller: a QCoro coroutine starts at once and runs on without it.
// The sessions path is taken by value so that it lives in the coroutine, while the bridge and the
// outcome are references and must outlive the publication.
QCoro::Task<> publishInto(Bridge& bridge, QString sessions, std::optional<Result<void>>& outcome)
{
    outcome = co_await bridge.publish(std::move(sessions), AppLanguage::en);
}

TEST_F(PresentationIndexBridge, ANewerPublicationWinsOverAnOlderOneStillBuilding)
{
    // The held snapshot keeps one worker busy; the newer publication needs
    // another, however few cores the machine has.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(std::max(threads, 4));
    // The pool is shared by the whole process, so its old limit is put back on whichever path the
    // test leaves by.
    const auto restore = qScopeGuard([&] { pool.setMaxThreadCount(threads); });
    std::binary_semaphore releaseFirst { 0 };
    std::atomic<int> calls { 0 };
    std::atomic<bool> firstEntered { false };
    auto bridge = bridgeWith([&](const QString&, const QString&, AppLanguage) -> Result<Index> {
        // The call count decides the role: the first call blocks its worker and later yields
        // "Older", and later calls return "Newer" at once.
        if (calls.fetch_add(1) == 0) {
            firstEntered = true;
            releaseFirst.acquire();
            return indexOf("Older");
        }
        return indexOf("Newer");
    });
    std::optional<Result<void>> older, newer;
    (void)publishInto(*bridge, base(), older);
    // The second publication must not start before the first is inside the loader, or it could
    // make the first call and take the blocked role itself.
    ASSERT_TRUE(waitUntil([&] { return firstEntered.load(); }));
    (void)publishInto(*bridge, base(), newer);
    ASSERT_TRUE(waitUntil([&] { return newer.has_value(); }));
    ASSERT_TRUE(*newer);
    ASSERT_TRUE(library());
    EXPECT_EQ(library()->index, indexOf("Newer"));
    // Taken while the older publication is still blocked, so that a write by it after the release
    // would show as a changed identity even if the content matched.
    const auto written = indexFileIdentity();

    releaseFirst.release();
    ASSERT_TRUE(waitUntil([&] { return older.has_value(); }));
    EXPECT_TRUE(*older) << "a stale publication ends quietly";
    EXPECT_EQ(library()->index, indexOf("Newer"));
    EXPECT_EQ(indexFileIdentity(), written);
}

TEST_F(PresentationIndexBridge, AnUnchangedIndexIsNotWrittenAgainAndAChangedOneIs)
{
    // The loader captures this by reference, so assigning to it changes what the next publication
    // finds.
    Index next = indexOf("First");
    auto bridge
        = bridgeWith([&](const QString&, const QString&, AppLanguage) -> Result<Index> { return next; });
    ASSERT_TRUE(QCoro::waitFor(bridge->publish(base(), AppLanguage::en)));
    const auto written = indexFileIdentity();
    ASSERT_TRUE(QCoro::waitFor(bridge->publish(base(), AppLanguage::en)));
    EXPECT_EQ(indexFileIdentity(), written);

    // The same index over a file with conflict versions is written again,
    // which settles them.
    const QString indexPath = root() + "/.velmora-records.md";
    const QString versionPath = home.root() + "/versions/v1";
    QDir().mkpath(home.root() + "/versions");
    {
        QFile version(versionPath);
        ASSERT_TRUE(version.open(QIODevice::WriteOnly));
        version.write(*indexOf("Theirs").encoded());
    }
    drive.setConflictVersions(indexPath, { { "v1", versionPath, true } });
    ASSERT_TRUE(QCoro::waitFor(bridge->publish(base(), AppLanguage::en)));
    // The content is equal to what was there, so the new identity is the sole sign that the file
    // was written; the resolved list then shows that v1 was settled.
    EXPECT_NE(indexFileIdentity(), written);
    EXPECT_EQ(library()->index, indexOf("First"));
    EXPECT_EQ(drive.resolved(), (std::map<QString, std::vector<QByteArray>> { { indexPath, { "v1" } } }));

    // An index without records is a change like another and replaces the one with an entry.
    next = Index(1, {});
    ASSERT_TRUE(QCoro::waitFor(bridge->publish(base(), AppLanguage::en)));
    EXPECT_EQ(library()->index, Index(1, {}));

    // The loader's failure reaches the caller and leaves the index.
    auto failing = bridgeWith([](const QString&, const QString&, AppLanguage) -> Result<Index> {
        return std::unexpected(Error(RecordLibraryError::invalidPath()));
    });
    const Result<void> failed = QCoro::waitFor(failing->publish(base(), AppLanguage::en));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(RecordLibraryError::invalidPath()));
    EXPECT_EQ(library()->index, Index(1, {}));
}

TEST_F(PresentationIndexBridge, TheSnapshotListsArchivedRecordsInIdOrderAndSkipsOnesOverTheCap)
{
    const QString lowID = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const QString bigID = QStringLiteral("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    // Archived in an order that differs from the order of the ids, so a snapshot listing records
    // as they were made would fail the checks below.
    const QString main = archivedSession(kArchiveSessionID, "Weekly sync");
    const QString low = archivedSession(lowID, "Budget review");
    const QString big = archivedSession(bigID, "Long one");
    ASSERT_FALSE(big.isEmpty());
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // One byte over the cap is the smallest size that must be skipped.
        ASSERT_TRUE(file.resize(Bridge::kMaximumRecordBytes + 1));
    }

    const Result<Index> index = Bridge::snapshot(root(), base(), AppLanguage::en, sources());
    ASSERT_TRUE(index) << index.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(index->records.size(), 2u);
    EXPECT_EQ(index->records[0].recordID, QUuid(lowID));
    EXPECT_EQ(index->records[1].recordID, QUuid(kArchiveSessionID));
    const Index::Entry& entry = index->records[1];
    // Cuts the root and its slash: with root "/r", the file "/r/M/a.md" is cut from position 3 and
    // gives "M/a.md".
    EXPECT_EQ(entry.relativePath, main.mid(root().size() + 1));
    EXPECT_EQ(entry.title, "Weekly sync");
    EXPECT_EQ(entry.documentRevision, Sha256::hexDigest(bytesOf(main)));
    EXPECT_EQ(index->records[0].title, "Budget review");
    EXPECT_FALSE(low.isEmpty());
}

// Another program appended a paragraph after the record's marker: the
// record keeps its entry, under its own title.
TEST_F(PresentationIndexBridge, ARecordAppendedToAfterItsMarkerKeepsItsEntry)
{
    const QString main = archivedSession(kArchiveSessionID, "Weekly sync");
    ASSERT_FALSE(main.isEmpty());
    {
        QFile file(main);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write("A paragraph.\n"), 13);
    }

    const Result<Index> index = Bridge::snapshot(root(), base(), AppLanguage::en, sources());
    ASSERT_TRUE(index) << index.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(index->records.size(), 1u);
    EXPECT_EQ(index->records[0].recordID, QUuid(kArchiveSessionID));
    EXPECT_EQ(index->records[0].title, "Weekly sync");
    // The revision is the hash of the whole file as it now stands, so the appended paragraph
    // changes it although the id and title stay.
    EXPECT_EQ(index->records[0].documentRevision, Sha256::hexDigest(bytesOf(main)));
}

TEST_F(PresentationIndexBridge, AFolderThatIsALinkFailsTheSnapshot)
{
    const QString linked = home.root() + "/sessions-link";
    ASSERT_TRUE(QFile::link(base(), linked));
    // The first pair has the link as the sessions folder and the second as the records folder, so
    // both arguments are checked.
    for (const auto& [records, sessions] : { std::pair(root(), linked), std::pair(linked, base()) }) {
        const Result<Index> index = Bridge::snapshot(records, sessions, AppLanguage::en, sources());
        ASSERT_FALSE(index);
        EXPECT_TRUE(index.error().is(RecordLibraryError::invalidPath()));
    }
}

} // namespace
} // namespace velmora::test
