/*
 * Checks where the application's private folders end up, which mode they get, and which states
 * found on disk are refused. Fixture lays out a throwaway set of root folders under one temporary
 * directory. Each test edits those roots first and only then builds an AppFolders from them. The
 * folder getters and the private file creation are then judged by the path or error they return
 * and by the mode left on disk.
 */
#include "VelmoraBase/files/AppFolders.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// base owns the tree on disk and its destructor removes it, so paths taken from roots are good
// only while the Fixture lives.
struct Fixture {
    QTemporaryDir base;
    AppFolderRoots roots;

    Fixture()
    {
        // Only run and tmp are made here. The roots under home stay missing, so asking for a
        // folder there has to create the whole chain of parents too.
        QDir(base.path()).mkpath("run");
        QDir(base.path()).mkpath("tmp");
        roots.runtimeDir = base.filePath("run");
        roots.tempDir = base.filePath("tmp");
        roots.genericDataDir = base.filePath("home/.local/share");
        roots.appConfigDir = base.filePath("home/.config/Velmora");
        roots.genericCacheDir = base.filePath("home/.cache");
    }

    // Where the private temporary folder goes when the runtime folder can't be used. The effective
    // user id keeps users of a shared temporary folder apart: for id 1000 this is
    // tmp/velmora-1000.
    QString tmpFolder() const { return roots.tempDir + QStringLiteral("/velmora-%1").arg(::geteuid()); }
};

// Both members are functions because a row is built before any Fixture exists, and the expected
// path depends on that fixture's random temporary directory.
struct FolderCase {
    const char* name;
    std::function<std::expected<QString, FileError>(const AppFolders&)> get;
    std::function<QString(const Fixture&)> expectedPath;
};

// The config row expects the root unchanged, since that root already ends in Velmora. The work
// folder lies inside the cache folder, so the test takes a new Fixture for each row to keep one
// row from creating another's folder.
const FolderCase kFolders[] = {
    { "private temporary", [](const AppFolders& f) { return f.privateTemporaryFolder(); },
        [](const Fixture& x) { return x.roots.runtimeDir + "/velmora"; } },
    { "work", [](const AppFolders& f) { return f.workFolder(); },
        [](const Fixture& x) { return x.roots.genericCacheDir + "/Velmora/work"; } },
    { "application data", [](const AppFolders& f) { return f.applicationDataFolder(); },
        [](const Fixture& x) { return x.roots.genericDataDir + "/Velmora"; } },
    { "config", [](const AppFolders& f) { return f.configFolder(); },
        [](const Fixture& x) { return x.roots.appConfigDir; } },
    { "cache", [](const AppFolders& f) { return f.cacheFolder(); },
        [](const Fixture& x) { return x.roots.genericCacheDir + "/Velmora"; } },
};

} // namespace

TEST(AppFolders, EveryFolderIsCreatedPrivateAndLooseModesAreRepaired)
{
    for (const FolderCase& c : kFolders) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        const AppFolders folders(fixture.roots);
        const QString expected = c.expectedPath(fixture);

        const auto created = c.get(folders);
        ASSERT_TRUE(created);
        EXPECT_EQ(*created, expected);
        EXPECT_EQ(permissionsOf(expected), mode_t(0700));

        // Loosening the folder by hand makes the second request meet an existing folder with mode
        // 0755. It must be tightened again, which setting the mode only at creation would not do.
        ASSERT_EQ(::chmod(PosixFile::encode(expected).constData(), 0755), 0);
        ASSERT_TRUE(c.get(folders));
        EXPECT_EQ(permissionsOf(expected), mode_t(0700));
    }
}

TEST(AppFolders, PrivateTemporaryFolderFallsBackToTheTemporaryFolder)
{
    struct Case {
        const char* name;
        std::function<QString(const Fixture&)> runtimeDir;
    };
    const Case cases[] = {
        { "unset", [](const Fixture&) { return QString(); } },
        { "missing", [](const Fixture& x) { return x.base.filePath("missing"); } },
        { "relative", [](const Fixture&) { return QStringLiteral("relative/run"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.roots.runtimeDir = c.runtimeDir(fixture);
        // None of these runtime folders is an error to the caller: the request succeeds, only at
        // the other place and with the same private mode.
        const auto folder = AppFolders(fixture.roots).privateTemporaryFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, fixture.tmpFolder());
        EXPECT_EQ(permissionsOf(*folder), mode_t(0700));
    }
}

TEST(AppFolders, PrivateFoldersRefuseALinkPlantedInTheirPlace)
{
    Fixture fixture;
    // Without a runtime folder the private temporary folder is looked for at tmpFolder(), which is
    // where the link is put below.
    fixture.roots.runtimeDir.clear();
    const QString planted = fixture.base.filePath("planted");
    QDir(fixture.base.path()).mkpath("planted");
    // The wide mode works as a marker. Code that followed the link and tightened what it found
    // would turn 0777 into 0700, and the check at the end would show it.
    ASSERT_EQ(::chmod(PosixFile::encode(planted).constData(), 0777), 0);
    makeLink(planted, fixture.tmpFolder());
    // The parent is a real folder, so the link is the last component of the work folder's path and
    // nothing above it can be the reason for the refusal.
    QDir(fixture.roots.genericCacheDir).mkpath("Velmora");
    makeLink(planted, fixture.roots.genericCacheDir + "/Velmora/work");
    const AppFolders folders(fixture.roots);

    EXPECT_FALSE(folders.privateTemporaryFolder());
    EXPECT_FALSE(folders.createPrivateTemporaryFile("velmora-session-1.wav"));
    EXPECT_FALSE(folders.workFolder());
    EXPECT_EQ(permissionsOf(planted), mode_t(0777));
    EXPECT_TRUE(entriesOf(planted).isEmpty());
}

TEST(AppFolders, DataFolderMayBeALinkTheUserMade)
{
    Fixture fixture;
    const QString elsewhere = fixture.base.filePath("other-disk/Velmora");
    QDir(fixture.base.path()).mkpath("other-disk/Velmora");
    // The link's parent has to exist before the link can be made in it.
    QDir(fixture.base.path()).mkpath("home/.local/share");
    makeLink(elsewhere, fixture.roots.genericDataDir + "/Velmora");

    const auto folder = AppFolders(fixture.roots).applicationDataFolder();
    ASSERT_TRUE(folder);
    // The mode is read at the link's target: here the link is followed and the folder behind it
    // made private, unlike the temporary and work folders.
    EXPECT_EQ(permissionsOf(elsewhere), mode_t(0700));
}

TEST(AppFolders, PrivateTemporaryFolderOwnedBySomeoneElseIsRefused)
{
    // Changing a file's owner to another user takes root's privilege, so an ordinary run skips
    // this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    Fixture fixture;
    fixture.roots.runtimeDir.clear();
    QDir().mkpath(fixture.tmpFolder());
    // Any id other than the effective one, which is 0 here, makes the folder someone else's.
    ASSERT_EQ(::chown(PosixFile::encode(fixture.tmpFolder()).constData(), 12345, 12345), 0);

    const auto folder = AppFolders(fixture.roots).privateTemporaryFolder();
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().posixCode, EPERM);
}

TEST(AppFolders, PrivateTemporaryFilesAreCreatedExclusivelyWithMode0600)
{
    Fixture fixture;
    const AppFolders folders(fixture.roots);

    auto file = folders.createPrivateTemporaryFile("velmora-session-1.wav");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, fixture.roots.runtimeDir + "/velmora/velmora-session-1.wav");
    EXPECT_TRUE(file->fd.isValid());
    EXPECT_EQ(permissionsOf(file->path), mode_t(0600));

    // The first file is still in place, so the same name must fail instead of opening or emptying
    // it.
    const auto again = folders.createPrivateTemporaryFile("velmora-session-1.wav");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().isFileExists());

    // One name lacks the velmora- prefix, one has it in the wrong case, and one has the prefix but
    // a slash that would make it two components.
    for (const char* bad : { "session-1.wav", "Velmora-x", "velmora-a/b" }) {
        const auto refused = folders.createPrivateTemporaryFile(QString::fromUtf8(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().fileCode(), FileErrorCode::NSFileWriteInvalidFileNameError);
    }
}
