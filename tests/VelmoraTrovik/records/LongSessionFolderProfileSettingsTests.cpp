/*
 * Runs the functions that read and change folder profiles inside real settings backed by a
 * temporary store. An update reads the stored blob, changes the profiles in it and writes the
 * whole blob back, announcing the change once. If the old bytes can't be read, a copy must first
 * reach the data folder, and an update that can't make the copy returns false and leaves the bytes
 * alone. Readers and writers share just the store, so a cached read has to notice writes from
 * another settings instance.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"

#include "VelmoraBase/files/AppFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <sys/stat.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// A keyword gets a new id on each call, so two results compare equal just when no keyword is
// given. Tests that use one compare its text or the icon instead.
LongSessionFolderProfile profile(const QString& icon, const QString& keyword = {})
{
    LongSessionFolderProfile result { .iconName = icon };
    if (!keyword.isEmpty())
        result.keywords.append({ QUuid::createUuid(), keyword, true });
    return result;
}

// The copies of unreadable profile bytes kept in the data folder.
QStringList asideFiles(const AppFolders& folders)
{
    // Matches by name prefix and returns bare file names. The list is also empty when the data
    // folder doesn't exist yet.
    return QDir(folders.applicationDataFolderPath()).entryList({ "folder-library-unreadable-*" }, QDir::Files);
}

} // namespace

TEST(LongSessionFolderProfileSettings, AFolderWithoutProfileGetsTheDefaultForItsName)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    // Comparing the whole profile also shows that the default carries no keywords, rules or
    // purpose.
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal"), profile("🏡"));
    EXPECT_EQ(longSessionFolderProfile(*settings, "Elsewhere"), profile("📁"));
    setLongSessionFolderProfile(*settings, store.folders, profile("💡", "alpha"), "Personal");
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal").iconName, "💡");
    EXPECT_EQ(longSessionFolderProfile(*settings, "personal").iconName, "📁") << "names match exactly";
}

TEST(LongSessionFolderProfileSettings, UpdatesWriteTheBlobAndAnnounceOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    // Counts announcements over the whole test, so the expected number keeps rising from step to
    // step and a silent or doubled signal is noticed at the step that caused it.
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });

    setLongSessionFolderProfile(*settings, store.folders, profile("💼", "alpha"), "Work");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(
        LongSessionFolderLibrary::decode(settings->longSessionFolderLibraryData()).at("Work").keywords.size(),
        1);

    // A folder without a profile moves with the plain folder icon, not its name's default.
    moveLongSessionFolderProfile(*settings, store.folders, "Ideas", "Personal");
    EXPECT_EQ(changes, 2);
    // The built-in icon for "Personal" is the house, so the plain folder here proves that the move
    // stored a profile and the name's default wasn't used.
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal"), profile("📁"));

    // Moving onto a name that has a profile replaces it.
    moveLongSessionFolderProfile(*settings, store.folders, "Work", "Personal");
    EXPECT_EQ(changes, 3);
    const auto profiles = longSessionFolderProfiles(*settings);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles.at("Personal").iconName, "💼");
    EXPECT_EQ(profiles.at("Personal").keywords.front().text, "alpha");

    // Moving a name onto itself and removing an absent one must change nothing. The file bytes are
    // compared as well as the counter, since a rewrite could happen without a signal.
    const QByteArray before = store.fileBytes();
    moveLongSessionFolderProfile(*settings, store.folders, "Personal", "Personal");
    removeLongSessionFolderProfile(*settings, store.folders, "Missing");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(store.fileBytes(), before);

    removeLongSessionFolderProfile(*settings, store.folders, "Personal");
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(longSessionFolderProfiles(*settings).empty());
}

TEST(LongSessionFolderProfileSettings, CachedReadsFollowWritesFromAnotherInstance)
{
    SettingsTestStore store;
    auto reader = store.makeSettings();
    auto writer = store.makeSettings();
    // This first read fills the reader's cache with the empty result. Without it, the next read
    // would find no stale value and couldn't show that the cache follows the other instance.
    EXPECT_TRUE(longSessionFolderProfiles(*reader).empty());
    setLongSessionFolderProfile(*writer, store.folders, profile("💼"), "Work");
    EXPECT_EQ(longSessionFolderProfiles(*reader).size(), 1u);
    // Bytes that can't be read also replace what was cached: the reader gives an empty map, not
    // the last good profiles.
    writer->setLongSessionFolderLibraryData("not json");
    EXPECT_TRUE(longSessionFolderProfiles(*reader).empty());
}

TEST(LongSessionFolderProfileSettings, UnreadableBytesAreKeptAsideBeforeTheyAreOverwritten)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();

    // Readable bytes, even with a bad profile among them, are simply rewritten.
    settings->setLongSessionFolderLibraryData(R"({"A":{"iconName":"💼","keywords":[]},"B":{}})");
    ASSERT_TRUE(setLongSessionFolderProfile(*settings, store.folders, profile("💡"), "C"));
    EXPECT_TRUE(asideFiles(store.folders).isEmpty());
    // A and the new C remain. B is an empty object without the required keys, so decoding drops it
    // and the rewrite loses it without a copy.
    EXPECT_EQ(longSessionFolderProfiles(*settings).size(), 2u) << "A is kept, only the bad B is gone";

    const QByteArray unreadable = "{\"A\":{\"iconName\":\"💼\",\"keywords\":[";
    // Setting and moving are separate paths to the same write, so both must protect the old bytes.
    // The lambdas have different types, and std::function gives the array one element type.
    const auto updates = std::to_array<std::function<bool(AppSettings&)>>({
        [&](AppSettings& s) { return setLongSessionFolderProfile(s, store.folders, profile("💡"), "C"); },
        [&](AppSettings& s) { return moveLongSessionFolderProfile(s, store.folders, "A", "B"); },
    });
    for (qsizetype i = 0; i < qsizetype(updates.size()); ++i) {
        // The unreadable bytes are put back for each update, because the one before has replaced
        // them with a readable blob.
        settings->setLongSessionFolderLibraryData(unreadable);
        ASSERT_TRUE(updates[size_t(i)](*settings)) << i;
        const QStringList aside = asideFiles(store.folders);
        // Each update adds one copy, even though the bytes are the same as last time, so a later
        // copy must get a name of its own.
        ASSERT_EQ(aside.size(), i + 1) << i;
        EXPECT_NE(settings->longSessionFolderLibraryData(), unreadable) << i;
        // Goes through all copies again on the second pass, which would catch a new copy
        // overwriting or damaging the first.
        for (const QString& name : aside) {
            const QString path = QDir(store.folders.applicationDataFolderPath()).filePath(name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), unreadable) << name.toStdString();
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            // The mask keeps just the permission bits and drops the file type. The copy holds the
            // user's folder names and keywords, so it must be readable and writable by its owner
            // alone.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        }
    }
}

TEST(LongSessionFolderProfileSettings, AnUpdateThatCannotKeepUnreadableBytesAsideWritesNothing)
{
    SettingsTestStore store;
    // The data folder's parent is a file, so the folder cannot be made.
    QFile blocker(store.dir.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto settings = store.makeSettings();
    settings->setLongSessionFolderLibraryData("not json");
    // The false result tells the caller that the profile wasn't stored; the check below confirms
    // that the old bytes are still there, so nothing was lost.
    EXPECT_FALSE(setLongSessionFolderProfile(*settings, store.folders, profile("💡"), "C"));
    EXPECT_EQ(settings->longSessionFolderLibraryData(), QByteArray("not json"));
}
