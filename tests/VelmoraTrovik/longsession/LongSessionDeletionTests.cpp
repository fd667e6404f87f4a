/*
 * Exercises deletion of stored sessions, the mark for a deleted shared record and the rule that
 * tells file sessions from live ones. The deletion tests hand the static `deleteSession` a folder,
 * the base it must lie in and a file manager, then compare the disk and the captured log with the
 * outcome. The gate's log lines act as the receipt, so a refusal ahead of the gate shows as their
 * absence. The origin test needs no folders and runs without the fixture.
 */
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"

#include "VelmoraBase/files/FileError.h"

#include "support/LogCapture.h"

namespace velmora::test {
namespace {

// A file system whose move to the trash fails.
class FailingTrash final : public GateFileManager {
public:
    // The language callback is fixed to English, so the manager depends on no settings.
    FailingTrash() : GateFileManager([] { return AppLanguage::en; }) { }
    std::expected<void, FileError> trashItem(const QString& path) override
    {
        // EXDEV is the errno of a rename across file systems. Nothing is touched on disk, so the
        // session folder is still there to be checked afterwards.
        return std::unexpected(FileError::fromErrno(EXDEV, FileAccess::write, path));
    }
};

using LongSessionDeletion = StoreTest;

TEST_F(LongSessionDeletion, TheBaseIsLongSessionsInTheDataFolder)
{
    EXPECT_EQ(SessionArtifactRetention::longSessionBaseDirectory(home.dataHome()), base());
}

TEST_F(LongSessionDeletion, ASessionFolderGoesToTheTrashWithAReceipt)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("words")) }));
    const QString name = QFileInfo(store.directory()).fileName();
    LogCapture log;
    ASSERT_TRUE(Store::deleteSession(store.directory(), base(), files));
    EXPECT_FALSE(QFileInfo::exists(store.directory()));
    // The trash keeps the folder's own name, which is how the trashed copy is found again.
    const QString trashed = home.dataHome() + QStringLiteral("/Trash/files/") + name;
    EXPECT_EQ(entriesOf(trashed), QStringList({ "manifest.json", "raw.txt" }));
    EXPECT_EQ(log.count(QStringLiteral("ExecuteSafetyGate: ok mode=trash outcome=trashed")), 1);
}

TEST_F(LongSessionDeletion, AnythingButASessionFolderInsideTheBaseIsRefusedWithoutAReceipt)
{
    const Store inside = createdStore();
    // This folder has a session's name and gets a manifest, so its place outside the base is what
    // must get it refused.
    const QString outside
        = home.root() + QStringLiteral("/elsewhere/") + QFileInfo(inside.directory()).fileName();
    writeBytes(outside + QStringLiteral("/manifest.json"), "{}");
    const QString bare = base() + QStringLiteral("/no-manifest");
    QDir().mkpath(bare);
    const QString link = base() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), link));
    // As text this path lies inside the base, but the link leads to the folder outside. Comparing
    // path strings alone would let it through.
    const QString throughLink = link + u'/' + QFileInfo(outside).fileName();

    for (const QString& directory :
        { base(), base() + u'/', home.root() + QStringLiteral("/elsewhere"), outside, bare, throughLink,
            base() + QStringLiteral("/../LongSessions"), base() + QStringLiteral("/gone") }) {
        SCOPED_TRACE(directory.toStdString());
        // A new capture per folder keeps the log of one case out of the next.
        LogCapture log;
        const Result<void> refused = Store::deleteSession(directory, base(), files);
        ASSERT_FALSE(refused);
        ASSERT_TRUE(refused.error().as<FileError>());
        EXPECT_EQ(refused.error().as<FileError>()->fileCode(), FileErrorCode::NSFileNoSuchFileError);
        EXPECT_FALSE(log.contains(QStringLiteral("ExecuteSafetyGate:")));
    }
    // The refusals must also leave both real session folders in place, whichever path led towards
    // them.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/manifest.json")));
    EXPECT_TRUE(QFileInfo::exists(inside.manifestURL()));
}

TEST_F(LongSessionDeletion, TheGatesRefusalsAndFailuresAreErrors)
{
    // The move itself fails: the folder stays and the receipt says so.
    const Store store = createdStore();
    FailingTrash failing;
    LogCapture log;
    const Result<void> failed = Store::deleteSession(store.directory(), base(), failing);
    ASSERT_FALSE(failed);
    // The caller gets the gate's own error, not the file error that `trashItem` returned.
    EXPECT_EQ(failed.error().domain(), ExecuteSafetyGateError::kDomain);
    EXPECT_EQ(failed.error().code(), ExecuteSafetyGateError::kTrashFailed);
    EXPECT_TRUE(QFileInfo::exists(store.manifestURL()));
    EXPECT_TRUE(log.contains(QStringLiteral("trashItem-failed")));

    // A secret place is refused even when it is the base.
    const QString secretBase = home.home() + QStringLiteral("/.ssh/sessions");
    // The manifest rules out a refusal for want of one; the error code below differs from that of
    // a folder that is no session.
    writeBytes(secretBase + QStringLiteral("/s/manifest.json"), "{}");
    const Result<void> secret = Store::deleteSession(secretBase + QStringLiteral("/s"), secretBase, files);
    ASSERT_FALSE(secret);
    ASSERT_TRUE(secret.error().as<FileError>());
    EXPECT_EQ(secret.error().as<FileError>()->fileCode(), FileErrorCode::NSFileWriteNoPermissionError);
    EXPECT_TRUE(QFileInfo::exists(secretBase + QStringLiteral("/s/manifest.json")));
}

TEST_F(LongSessionDeletion, TheSharedRecordMarkIsWrittenOnlyWhenItChanges)
{
    const Store store = createdStore();
    // The result tells whether the manifest was changed: clearing a mark that is not set gives
    // false.
    EXPECT_EQ(store.setSharedRecordDeleted(false, utc(2026, 5, 1)), false);
    const Manifest before = loaded(store);
    EXPECT_EQ(store.setSharedRecordDeleted(true, utc(2026, 5, 1)), true);
    const QByteArray marked = readBytes(store.manifestURL());
    EXPECT_EQ(loaded(store).sharedRecordDeletedAt, utc(2026, 5, 1));
    // The mark leaves `updatedAt` as it was.
    EXPECT_EQ(loaded(store).updatedAt, before.updatedAt);
    // Marking again with a later date keeps 1 May and rewrites nothing, so the bytes stay equal.
    EXPECT_EQ(store.setSharedRecordDeleted(true, utc(2026, 6, 1)), false);
    EXPECT_EQ(readBytes(store.manifestURL()), marked);
    EXPECT_EQ(store.setSharedRecordDeleted(false, utc(2026, 6, 1)), true);
    // Clearing the mark brings back a manifest equal to the one before it was set.
    EXPECT_EQ(loaded(store), before);

    const Store missing = storeAt(newSessionDirectory());
    EXPECT_FALSE(missing.setSharedRecordDeleted(true, utc(2026, 5, 1)));
}

TEST(LongSessionStoredOrigin, FileWhenAudioDurationOrTimedSegmentsSaySo)
{
    Manifest manifest;
    // The first argument settles the case by itself, even without a manifest.
    EXPECT_EQ(Store::inferredSessionOrigin(true, std::nullopt), LongSessionSessionOrigin::file);
    EXPECT_EQ(Store::inferredSessionOrigin(false, std::nullopt), LongSessionSessionOrigin::live);
    EXPECT_EQ(Store::inferredSessionOrigin(false, manifest), LongSessionSessionOrigin::live);
    Segment started = segment(0, QStringLiteral("x"));
    // A start alone does not make a segment timed. Start 0 counts as a time once the end, 4, is
    // set too.
    started.startSec = 0;
    manifest.segments = { started };
    EXPECT_EQ(Store::inferredSessionOrigin(false, manifest), LongSessionSessionOrigin::live);
    manifest.segments[0].endSec = 4;
    EXPECT_EQ(Store::inferredSessionOrigin(false, manifest), LongSessionSessionOrigin::file);
    manifest.segments.clear();
    // The segments are cleared first, so the duration of 30 is the one sign left that this is a
    // file.
    manifest.sourceDurationSeconds = 30;
    EXPECT_EQ(Store::inferredSessionOrigin(false, manifest), LongSessionSessionOrigin::file);
}

} // namespace
} // namespace velmora::test
