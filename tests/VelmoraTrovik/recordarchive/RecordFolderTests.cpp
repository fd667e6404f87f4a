/*
 * Checks the rules that decide which folder under a library root counts as a record folder and
 * which folder name a record or session belongs to. The tests build small directory trees in a
 * test root, call the Archive functions, then compare returned names and the files left on disk. A
 * folder's standing comes from an exact marker file, the shared configuration or its own contents,
 * while name rules filter and normalise what is accepted. Later tests follow a folder rename into
 * session manifests, including the lock that must be held while a manifest is rewritten.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordFolderConfiguration.h"

#include "VelmoraBase/files/RootAccess.h"

#include "support/FakeCloudDrive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::test {
namespace {

// Expected results distinguish two answers that are easily confused: an empty string stands for
// the default area, while this marker says that the record belongs to no tracked folder.
const QString kUntracked = Archive::untrackedFolderMarker();

class RecordFolders : public ArchiveFilesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because root() comes from it. A failed assertion in
        // SetUp keeps the test body from running, so tests may dereference access without checking
        // it.
        ArchiveFilesTest::SetUp();
        auto opened = RootAccess::open(root());
        ASSERT_TRUE(opened);
        access.emplace(std::move(*opened));
    }

    // Takes arbitrary bytes so that a test can write a valid, damaged or foreign marker. A failed
    // mkpath leaves only this helper, not the calling test, but the failure is still recorded.
    void folderWithMarker(const QString& name, const QByteArray& marker)
    {
        ASSERT_TRUE(QDir().mkpath(inRoot(name)));
        writeBytes(inRoot(name) + u'/' + Archive::configuredFolderMarkerFileName(), marker);
    }

    std::optional<RootAccess> access;
};

TEST_F(RecordFolders, AFolderIsMarkedOnlyByAMarkerFileWithTheExactContent)
{
    // The literal pins the on-disk format: 28 characters and one line feed make 29 bytes. A
    // changed constant would stop recognising folders that were marked earlier.
    const QByteArray exact = Archive::configuredFolderMarkerContent();
    ASSERT_EQ(exact, QByteArray("velmora-configured-folder-v1\n"));
    ASSERT_EQ(exact.size(), 29);
    folderWithMarker(QStringLiteral("Exact"), exact);
    // Each near miss defeats a looser comparison: this one passes if whitespace is trimmed,
    // "Longer" passes a prefix test, and "Older" has the right 29-byte length but differs in one
    // character.
    folderWithMarker(QStringLiteral("NoLineFeed"), "velmora-configured-folder-v1");
    folderWithMarker(QStringLiteral("Longer"), exact + "x");
    folderWithMarker(QStringLiteral("Older"), "velmora-configured-folder-v0\n");
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Unmarked"))));
    // Here the marker's name is taken by a directory, so mere existence of the entry must not
    // count.
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("MarkerFolder/.velmora-record-folder"))));
    // Following this link would reach a valid marker, yet a linked folder must not count as
    // marked. In LinkedMarker the folder is real and only the marker is a link, which is refused
    // as well.
    ASSERT_TRUE(QFile::link(inRoot(QStringLiteral("Exact")), inRoot(QStringLiteral("LinkToExact"))));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("LinkedMarker"))));
    ASSERT_TRUE(QFile::link(inRoot(QStringLiteral("Exact/.velmora-record-folder")),
        inRoot(QStringLiteral("LinkedMarker/.velmora-record-folder"))));

    const std::pair<const char*, bool> cases[] = { { "Exact", true }, { "NoLineFeed", false },
        { "Longer", false }, { "Older", false }, { "Unmarked", false }, { "MarkerFolder", false },
        { "LinkToExact", false }, { "LinkedMarker", false }, { "Missing", false } };
    for (const auto& [name, marked] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Archive::isMarkedConfiguredFolder(inRoot(QString::fromUtf8(name))), marked);
    }
}

TEST_F(RecordFolders, CreatedFoldersCarryTheMarkerAndNeverReplaceOrHideAnything)
{
    const auto made = Archive::createMarkedConfiguredFolder(*access, QStringLiteral("Work"), files);
    ASSERT_TRUE(made) << made.error().message(AppLanguage::en).toStdString();
    // The file name is spelled out instead of taken from configuredFolderMarkerFileName(), so a
    // changed name fails here.
    EXPECT_EQ(readBytes(inRoot(QStringLiteral("Work/.velmora-record-folder"))),
        Archive::configuredFolderMarkerContent());
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(QStringLiteral("Work"))));

    // A second creation must report that the folder exists, not adopt it silently, even though it
    // already carries a valid marker.
    const auto again = Archive::createMarkedConfiguredFolder(*access, QStringLiteral("Work"), files);
    ASSERT_FALSE(again);
    EXPECT_EQ(fileCodeOf(again.error()), FileErrorCode::NSFileWriteFileExistsError);

    // Only the last path level may be created. A missing parent is an error and must not appear as
    // a side effect.
    const auto orphan
        = Archive::createMarkedConfiguredFolder(*access, QStringLiteral("Missing/Child"), files);
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Missing"))));

    // A hidden folder would be made but never listed.
    const auto hidden = Archive::createMarkedConfiguredFolder(*access, QStringLiteral(".notes"), files);
    ASSERT_FALSE(hidden);
    EXPECT_TRUE(isArchiveError(hidden.error(), Archive::ArchiveError::invalidFolderName));
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral(".notes"))));
}

TEST_F(RecordFolders, AMarkerIsAddedWhereNoneIsAndAForeignOneIsKept)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Plain"))));
    folderWithMarker(QStringLiteral("Foreign"), "someone else's\n");
    // The three calls cover the three states: an existing folder without a marker gains one, a
    // marker with other content stays byte for byte, and an absent folder is not created.
    Archive::writeConfiguredFolderMarkerIfNeeded(*access, QStringLiteral("Plain"));
    Archive::writeConfiguredFolderMarkerIfNeeded(*access, QStringLiteral("Foreign"));
    Archive::writeConfiguredFolderMarkerIfNeeded(*access, QStringLiteral("Absent"));
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(QStringLiteral("Plain"))));
    EXPECT_EQ(
        readBytes(inRoot(QStringLiteral("Foreign/.velmora-record-folder"))), QByteArray("someone else's\n"));
    EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("Absent"))));
}

// Works on path components alone, with no disk access. The last component is the file itself, so a
// lone "Meeting_Velmora" is a file name and not a legacy system folder.
TEST(RecordFolderName, TheFolderOfARecordFollowsItsFirstComponent)
{
    struct Case {
        const char* name;
        QStringList components;
        QString expected;
    };
    const Case cases[] = {
        { "no components", {}, QString() },
        { "directly in the root", { u"a.md"_qs }, QString() },
        { "directly in a legacy system folder", { u"Meeting_Velmora"_qs, u"a.md"_qs }, QString() },
        { "deep in a legacy system folder", { u"personal_velmora"_qs, u"x"_qs, u"a.md"_qs }, QString() },
        { "a file named like a legacy system folder", { u"Meeting_Velmora"_qs }, kUntracked },
        { "directly in a legacy category", { u"会议"_qs, u"a.md"_qs }, QString() },
        { "below a legacy category", { u"会议"_qs, u"x"_qs, u"a.md"_qs }, u"会议"_qs },
        { "in the short records", { u"Short Records"_qs, u"a.md"_qs }, kUntracked },
        { "in the short records in another case", { u"short records"_qs, u"a.md"_qs }, kUntracked },
        { "a record folder", { u"Work"_qs, u"a.md"_qs }, u"Work"_qs },
        { "spaces normalised", { u"  Team   Notes "_qs, u"a.md"_qs }, u"Team Notes"_qs },
        { "an invalid folder name", { u"a:b"_qs, u"a.md"_qs }, QString() },
        { "a hidden folder", { u".drafts"_qs, u"a.md"_qs }, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::recordFolderName(c.components), c.expected);
    }
}

// A record directly in a legacy category normally maps to the empty name. Three things turn the
// category into a record folder, each set up on a different one: a marker, a nested folder, or an
// entry in the shared configuration.
TEST_F(RecordFolders, ALegacyCategoryKeepsItsNameOnceItBecameARecordFolder)
{
    folderWithMarker(QStringLiteral("Meeting"), Archive::configuredFolderMarkerContent());
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("Personal/Trips"))));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("个人"))));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("会议"))));
    // The library's shared configuration names "会议" (and nothing here
    // names "个人").
    FakeCloudDrive fake;
    // The location receives the drive by address, so drive is declared first and outlives it.
    const CloudDrive drive = fake.operations();
    const LibraryLocation location = LibraryLocation::make(
        root(), LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
    RecordFolderConfiguration shared;
    shared.folders = { u"会议"_qs, u"Work"_qs };
    const auto saved = RecordFolderConfigurationStore(location, drive, *access).save(shared, std::nullopt);
    ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
    // The set holds case-folded names, "Work" as "work", so it serves for comparison. The name
    // reported for a record below keeps the spelling of its path.
    EXPECT_EQ(Archive::configuredFolderNamesFromSharedConfig(root()),
        (std::set<QString> { u"work"_qs, u"会议"_qs }));
    struct Case {
        const char* name;
        QString record;
        QString expected;
    };
    // The record files are never written; the answer comes from their paths and the folders around
    // them. Dot segments are resolved first, so Other/../Work/./a.md lies in Work. The sibling
    // case appends "Old" to the root path, which a plain string prefix test would wrongly accept
    // as inside.
    const Case cases[] = {
        { "marked category", inRoot(QStringLiteral("Meeting/a.md")), u"Meeting"_qs },
        { "category with a nested folder", inRoot(QStringLiteral("Personal/a.md")), u"Personal"_qs },
        { "plain category", inRoot(QStringLiteral("个人/a.md")), QString() },
        { "category named by the shared configuration", inRoot(QStringLiteral("会议/a.md")), u"会议"_qs },
        { "record folder", inRoot(QStringLiteral("Work/a.md")), u"Work"_qs },
        { "dot segments", inRoot(QStringLiteral("Other/../Work/./a.md")), u"Work"_qs },
        { "outside the root", home.root() + QStringLiteral("/Elsewhere/a.md"), kUntracked },
        { "a sibling whose name extends the root's", root() + QStringLiteral("Old/Work/a.md"), kUntracked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Archive::historyFolderNameForRecordURL(c.record, root()), c.expected);
    }
}

TEST_F(RecordFolders, TheListingNamesValidFoldersInNumericOrder)
{
    // Of these ten folders six are listed. The hidden one, the two reserved names and the one with
    // a colon drop out, as do the loose file and the link added below.
    for (const char* name : { "Item 10", "item 2", "Item 1", "Beta", "alpha", ".hidden", "Short Records",
             "Personal_Velmora", "a  b", "x:y" })
        ASSERT_TRUE(QDir().mkpath(inRoot(QString::fromUtf8(name))));
    writeBytes(inRoot(QStringLiteral("Loose.md")), "# loose\n");
    ASSERT_TRUE(QFile::link(inRoot(QStringLiteral("Beta")), inRoot(QStringLiteral("Link"))));

    const auto listed = Archive::configuredFolderNamesWithoutMigration(root());
    ASSERT_TRUE(listed);
    // Order ignores case and compares digits as numbers, so "item 2" stands between "Item 1" and
    // "Item 10". The folder "a  b" is listed under its normalised name "a b".
    EXPECT_EQ(*listed,
        (QStringList { u"a b"_qs, u"alpha"_qs, u"Beta"_qs, u"Item 1"_qs, u"item 2"_qs, u"Item 10"_qs }));

    // A root that does not exist is an empty listing, not an error.
    const auto missing = Archive::configuredFolderNamesWithoutMigration(inRoot(QStringLiteral("nowhere")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}

TEST_F(RecordFolders, OnlyUntrackedSessionsFollowARenamedFolder)
{
    // Stored with two spaces, while the rename below asks for one: names are compared after
    // normalisation, and the new name " New " is stored trimmed.
    const QString untracked
        = sessionNamed(UuidText::format(QUuid::createUuid()), QStringLiteral("Old  Notes"));
    // This session already has a record inside the folder, so its manifest keeps the old name
    // although that name matches.
    const QString tracked
        = trackedSession(inRoot(QStringLiteral("Old Notes/a.md")), QStringLiteral("Old Notes"));
    const QString elsewhere = sessionNamed(UuidText::format(QUuid::createUuid()), QStringLiteral("Other"));
    const auto folderOf = [&](const QString& directory) {
        return storeAt(directory).load().value_or(Manifest {}).recordFolderName;
    };

    Archive::reassignUntrackedSessionManifestFolders(
        QStringLiteral("Old Notes"), QStringLiteral(" New "), base(), environment);
    EXPECT_EQ(folderOf(untracked), u"New"_qs);
    EXPECT_EQ(folderOf(tracked), u"Old Notes"_qs);
    EXPECT_EQ(folderOf(elsewhere), u"Other"_qs);

    // Into a name that is no folder name: the default area.
    Archive::reassignUntrackedSessionManifestFolders(
        QStringLiteral("New"), QStringLiteral("a/b"), base(), environment);
    EXPECT_EQ(folderOf(untracked), QString());

    // Two spellings of one name change nothing, not even the file.
    const QByteArray before = readBytes(QDir(elsewhere).filePath(Store::manifestFileName()));
    Archive::reassignUntrackedSessionManifestFolders(
        QStringLiteral("Other"), QStringLiteral("  Other "), base(), environment);
    // Comparing the whole file, not just the folder name, also catches a change to any other
    // field.
    EXPECT_EQ(readBytes(QDir(elsewhere).filePath(Store::manifestFileName())), before);
}

// Each manifest is changed inside the store's transaction: a session's
// close, asked on another thread while the reassignment stands at its write,
// waits for it, and the manifest keeps the close and the new folder both.
TEST_F(RecordFolders, AnUntrackedSessionsFolderIsChangedInsideTheStoresTransaction)
{
    const QString untracked
        = sessionNamed(UuidText::format(QUuid::createUuid()), QStringLiteral("Old Notes"));
    const QDateTime endedAt = utc(2026, 3, 7, 10);
    std::atomic<bool> reached { false };
    bool lockFree = true;
    std::thread closing;
    const std::thread::id reassigning = std::this_thread::get_id();
    // Acts only on the first write step of the reassigning thread. The closing thread writes a
    // manifest too and must pass through without starting a second probe.
    environment.faultHook = [&](AtomicWriteStep) {
        if (std::this_thread::get_id() != reassigning || reached.exchange(true))
            return 0;
        // The lock is tried from a separate thread because the reassigning thread may already own
        // it, and a try from the owner would prove nothing.
        std::thread probe([&] {
            std::unique_lock attempt(Store::continuationTransactionLock(), std::try_to_lock);
            lockFree = attempt.owns_lock();
        });
        probe.join();
        // Started but not joined here: markTerminal waits for the lock this thread holds, so
        // joining inside the hook would deadlock.
        closing = std::thread([&] {
            EXPECT_TRUE(storeAt(untracked).markTerminal(endedAt, 60, 0, QStringLiteral("complete")));
        });
        return 0;
    };

    Archive::reassignUntrackedSessionManifestFolders(
        QStringLiteral("Old Notes"), QStringLiteral("New"), base(), environment);
    // Checked before the join, since closing holds a thread only if the hook ran, and joining an
    // empty std::thread throws.
    ASSERT_TRUE(reached);
    closing.join();
    // Cleared only after the join, because the closing thread may still be calling the hook, which
    // captures locals of this test by reference.
    environment.faultHook = {};
    EXPECT_FALSE(lockFree) << "the manifest is changed outside the store's transaction";

    // If the two updates overlapped, the later write would drop the other's change: either the new
    // folder or the terminal state would be missing.
    const auto manifest = storeAt(untracked).load();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->recordFolderName, u"New"_qs);
    EXPECT_TRUE(manifest->terminal);
    EXPECT_EQ(manifest->endedAt, endedAt);
}

// The whole name must match, so "Short Records 2" stays usable. Legacy categories stay free
// because they can become record folders.
TEST(ReservedDirectoryName, ReservedNamesMatchInAnyCaseAndLegacyCategoriesAreNotReserved)
{
    const std::pair<const char*, bool> cases[] = { { "Short Records", true }, { "SHORT RECORDS", true },
        { "personal_velmora", true }, { "短录音", true }, { "短錄音", true }, { "Meeting", false },
        { "会议", false }, { "Short Records 2", false } };
    for (const auto& [name, reserved] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Archive::isReservedDirectoryName(QString::fromUtf8(name)), reserved);
    }
}

// A removal that stops half way then leaves the folder still recognisable by its marker. The other
// items keep the order given, with b.md ahead of a.md, and are not sorted.
TEST(RecordFolderRemoval, TheMarkerIsRemovedLast)
{
    const QString marker = Archive::configuredFolderMarkerFileName();
    EXPECT_EQ(Archive::itemsInRemovalOrder({ marker, u"b.md"_qs, u".hidden"_qs, u"a.md"_qs }),
        (QStringList { u"b.md"_qs, u".hidden"_qs, u"a.md"_qs, marker }));
    EXPECT_EQ(Archive::itemsInRemovalOrder({ u"z"_qs, marker }), (QStringList { u"z"_qs, marker }));
}

TEST(RecordFolderRoots, TheIsolatedDefaultRootIsLocalRecordsDefaultInTheSupportRoot)
{
    // The test creates nothing at this path, so the match must follow from the path text: a
    // trailing slash and an x/.. detour make no difference.
    const QString support = QStringLiteral("/home/u/.local/share/Velmora");
    EXPECT_TRUE(Archive::isIsolatedLocalDefaultDirectory(support + u"/Local Records/Default/"_qs, support));
    EXPECT_TRUE(
        Archive::isIsolatedLocalDefaultDirectory(support + u"/Local Records/x/../Default"_qs, support));
    EXPECT_FALSE(Archive::isIsolatedLocalDefaultDirectory(support + u"/Local Records/Other"_qs, support));
}

} // namespace
} // namespace velmora::test
