/*
 * Checks the rules that keep archive changes inside the records root, and how that root is chosen.
 * requireFolderMutationLocation() refuses a link at the root or on the path below it, whereas
 * isSafeArchiveLocation() resolves links first and asks where the result lies. A check can be out
 * of date by the time of the write, so RootAccess has to refuse a planted link by itself. The root
 * comes from an argument, the sync settings or the desktop, and the last test fixes which of them
 * wins.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/RootAccess.h"

#include "support/FakeCloudDrive.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveError;

class RecordRoot : public ArchiveFilesTest {
protected:
    QString outside() const { return home.root() + QStringLiteral("/Outside"); }

    void link(const QString& target, const QString& at) { ASSERT_TRUE(QFile::link(target, at)); }
};

// Each case builds its tree in a fresh root and asks about one path.
TEST_F(RecordRoot, FolderChangesAreAllowedOnlyInsideTheRootAlongPathsWithoutLinks)
{
    struct Case {
        const char* name;
        std::function<void()> build;
        // Relative to the test's root (or the linked root).
        QString path;
        // The path and the root are then both spelled through LinkedRoot, which makes the root
        // itself the only link involved.
        bool useLinkedRoot;
        bool allowed;
    };
    const auto none = [] {};
    // A link is refused wherever it leads, so Alias fails although its target is inside the root.
    // Missing folders pass, since what does not exist cannot be a link. Dots are resolved before
    // judging: Work/../Personal/a.md is Personal/a.md and passes, while ../Outside/a.md has left
    // the root.
    const Case cases[] = {
        { "the root itself", none, QString(), false, true },
        { "missing folders below the root", none, u"Work/Meeting/a.md"_qs, false, true },
        { "an existing folder", [this] { QDir().mkpath(inRoot(u"Work"_qs)); }, u"Work"_qs, false, true },
        { "the last part a link into the root",
            [this] {
                QDir().mkpath(inRoot(u"Real"_qs));
                link(inRoot(u"Real"_qs), inRoot(u"Alias"_qs));
            },
            u"Alias"_qs, false, false },
        { "a link further up, to a folder outside",
            [this] {
                QDir().mkpath(outside());
                link(outside(), inRoot(u"Away"_qs));
            },
            u"Away/a.md"_qs, false, false },
        { "a dotted path that leaves the root", [this] { QDir().mkpath(outside()); }, u"../Outside/a.md"_qs,
            false, false },
        { "a dotted path that stays inside", none, u"Work/../Personal/a.md"_qs, false, true },
        { "a root that is itself a link", [this] { link(root(), home.root() + u"/LinkedRoot"_qs); },
            u"Work"_qs, true, false },
        { "a linked root asked about itself", [this] { link(root(), home.root() + u"/LinkedRoot"_qs); },
            QString(), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        QDir(outside()).removeRecursively();
        // QFile::remove() deletes the link and not the folder it points to. It fails harmlessly in
        // rows that have no such link.
        QFile::remove(home.root() + u"/LinkedRoot"_qs);
        ASSERT_TRUE(QDir().mkpath(root()));
        c.build();
        const QString base = c.useLinkedRoot ? home.root() + u"/LinkedRoot"_qs : root();
        const QString path = c.path.isEmpty() ? base : base + u'/' + c.path;
        const auto checked = Archive::requireFolderMutationLocation(path, base);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!checked) {
            EXPECT_TRUE(isArchiveError(checked.error(), ArchiveError::unsafeArchivePath));
        }
    }
}

TEST_F(RecordRoot, ALinkPlantedAfterTheCheckCannotCarryAWriteOutOfTheRoot)
{
    const QString target = inRoot(u"Work/a.md"_qs);
    ASSERT_TRUE(Archive::requireFolderMutationLocation(target, root()));
    // Between the check and the write, "Work" appears as a link outside.
    ASSERT_TRUE(QDir().mkpath(outside()));
    ASSERT_TRUE(QFile::link(outside(), inRoot(u"Work"_qs)));

    auto access = RootAccess::open(root());
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->create(u"Work/a.md"_qs, "text"));
    EXPECT_FALSE(access->makeFolders(u"Work/Meeting"_qs));
    // A failed return value alone would not show that nothing was created on the way, so the
    // folder behind the link is looked at too.
    EXPECT_TRUE(QDir(outside()).isEmpty());
    // And the check itself now refuses the path.
    EXPECT_FALSE(Archive::requireFolderMutationLocation(target, root()));
}

TEST_F(RecordRoot, ExistingAncestorsAreResolvedAndTheMissingRestKeptAsWritten)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Real"_qs)));
    ASSERT_TRUE(QFile::link(inRoot(u"Real"_qs), inRoot(u"Alias"_qs)));
    EXPECT_EQ(Archive::resolvingExistingAncestorSymlinks(inRoot(u"Alias/missing/deeper.md"_qs)),
        inRoot(u"Real/missing/deeper.md"_qs));
    // The dots are resolved along with the link: x and the step back cancel out, Alias becomes
    // Real, and the missing y is kept.
    EXPECT_EQ(Archive::resolvingExistingAncestorSymlinks(inRoot(u"Alias/./x/../y"_qs)), inRoot(u"Real/y"_qs));
    EXPECT_EQ(Archive::resolvingExistingAncestorSymlinks(u"/"_qs), u"/"_qs);

    // Inside once resolved: a link within the root stays inside, one out of it
    // does not, and "/a/bc" is not inside "/a/b".
    EXPECT_TRUE(Archive::isSafeArchiveLocation(inRoot(u"Alias/a.md"_qs), root()));
    EXPECT_TRUE(Archive::isSafeArchiveLocation(root(), root()));
    EXPECT_FALSE(Archive::isSafeArchiveLocation(root() + u"2/a.md"_qs, root()));
    ASSERT_TRUE(QDir().mkpath(outside()));
    ASSERT_TRUE(QFile::link(outside(), inRoot(u"Away"_qs)));
    EXPECT_FALSE(Archive::isSafeArchiveLocation(inRoot(u"Away/a.md"_qs), root()));
    // A dangling link is followed to where it points.
    ASSERT_TRUE(QFile::link(outside() + u"/gone"_qs, inRoot(u"Dangling"_qs)));
    // Dangling points to a missing name under Outside. If it were treated as just another missing
    // folder, the path would seem to stay inside the root.
    EXPECT_FALSE(Archive::isSafeArchiveLocation(inRoot(u"Dangling/a.md"_qs), root()));
}

class RecordsRootResolution : public ArchiveFilesTest {
protected:
    QString desktopEntry() const { return home.home() + u"/Desktop/Velmora Records"_qs; }
    QString support() const { return home.root() + u"/Support"_qs; }

    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
};

// An explicit base directory comes first, then the cloud root if sync is on, then a chosen local
// root, then the desktop folder. With sync on, an account that cannot be confirmed is an error and
// not a reason to fall through to a local folder, which would split the records over two places.
TEST_F(RecordsRootResolution, TheRootComesFromTheArgumentTheSyncSettingsOrTheDesktop)
{
    const QString drive = home.root() + u"/Drive"_qs;
    const QString container = drive + u"/Velmora"_qs;
    const QString cloudRoot = container + u"/Records"_qs;
    const QByteArray account = "8E0F6F0B-3C1A-4B7E-9F2D-5A6B7C8D9E0F";
    using Keys = RecordsSyncConfiguration;

    struct Case {
        const char* name;
        std::function<void(FakeCloudDrive&)> setUp;
        bool useLocalDrive; // the product's drive, VELMORA_CLOUD_DRIVE_ROOT unset
        std::optional<QString> baseDirectory;
        std::optional<QString> expected; // none: the account is unavailable
    };
    // The account goes into both the drive and the settings, because the cloud root is used only
    // when the two match. The root is stored with a trailing slash that the expected path lacks,
    // so the result has to be cleaned.
    const auto syncOn = [=, this](FakeCloudDrive& fake) {
        fake.setContainerPath(container);
        fake.setIdentity(account);
        ASSERT_TRUE(defaults.set(Keys::cloudEnabledKey, true));
        ASSERT_TRUE(defaults.set(Keys::cloudRootKey, cloudRoot + u"/"_qs));
        ASSERT_TRUE(defaults.set(Keys::cloudIdentityKey, account));
    };
    const Case cases[] = {
        { "the argument wins", syncOn, false, u"/chosen/./Records/"_qs, u"/chosen/Records"_qs },
        { "sync on with the account that switched it on", syncOn, false, std::nullopt, cloudRoot },
        { "sync on with another account",
            [=, this](FakeCloudDrive& fake) {
                // Only the drive's identity changes after the full setup, so the stored account no
                // longer matches it.
                syncOn(fake);
                fake.setIdentity(QByteArray("0D0E0F10-1112-4131-8415-161718191A1B"));
            },
            false, std::nullopt, std::nullopt },
        { "sync on with the cloud drive unset", syncOn, true, std::nullopt, std::nullopt },
        { "sync off with a chosen local root",
            [this](FakeCloudDrive&) {
                ASSERT_TRUE(defaults.set(Keys::localRootKey, home.root() + u"/Mine/"_qs));
            },
            false, std::nullopt, home.root() + u"/Mine"_qs },
        { "nothing stored: the desktop folder", [](FakeCloudDrive&) {}, false, std::nullopt, desktopEntry() },
        { "the desktop item a link into the drive",
            [=, this](FakeCloudDrive& fake) {
                fake.setContainerPath(container);
                ASSERT_TRUE(QDir().mkpath(cloudRoot));
                ASSERT_TRUE(QDir().mkpath(QFileInfo(desktopEntry()).path()));
                ASSERT_TRUE(QFile::link(cloudRoot, desktopEntry()));
            },
            false, std::nullopt, support() + u"/Local Records/Default"_qs },
        { "the desktop item a link elsewhere",
            [=, this](FakeCloudDrive& fake) {
                fake.setContainerPath(container);
                ASSERT_TRUE(QDir().mkpath(home.root() + u"/Elsewhere"_qs));
                ASSERT_TRUE(QDir().mkpath(QFileInfo(desktopEntry()).path()));
                ASSERT_TRUE(QFile::link(home.root() + u"/Elsewhere"_qs, desktopEntry()));
            },
            false, std::nullopt, desktopEntry() },
    };
    // The row with the local drive needs this variable unset, so the value from the environment is
    // saved here and put back after the loop.
    const QByteArray previousDrive = qgetenv(LocalCloudDrive::kRootVariable.data());
    qunsetenv(LocalCloudDrive::kRootVariable.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings outlive a row because defaults belongs to the fixture; a leftover sync switch
        // would decide the root in the rows that expect a local one.
        for (const QString& key :
            { Keys::cloudEnabledKey, Keys::cloudRootKey, Keys::cloudIdentityKey, Keys::localRootKey })
            ASSERT_TRUE(defaults.remove(key));
        QFile::remove(desktopEntry());
        FakeCloudDrive fake;
        c.setUp(fake);
        const CloudDrive drive = c.useLocalDrive ? LocalCloudDrive::operations(clock) : fake.operations();
        // Passing support() keeps the fallback folder within the test's own tree.
        const Archive::RecordsRootSources sources { defaults, drive, support() };
        const auto resolved = Archive::resolvedRecordsRoot(c.baseDirectory, sources);
        ASSERT_EQ(resolved.has_value(), c.expected.has_value());
        if (resolved) {
            EXPECT_EQ(*resolved, *c.expected);
        } else {
            EXPECT_TRUE(resolved.error().is(RecordsSyncConfiguration::SyncError::accountUnavailable));
        }
    }
    if (!previousDrive.isNull())
        qputenv(LocalCloudDrive::kRootVariable.data(), previousDrive);
}

} // namespace
} // namespace velmora::test
