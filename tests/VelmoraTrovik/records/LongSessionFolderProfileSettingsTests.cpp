#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

LongSessionFolderProfile profile(const QString& icon, const QString& keyword = {})
{
    LongSessionFolderProfile result { .iconName = icon };
    if (!keyword.isEmpty())
        result.keywords.append({ QUuid::createUuid(), keyword, true });
    return result;
}

} // namespace

TEST(LongSessionFolderProfileSettings, AFolderWithoutProfileGetsTheDefaultForItsName)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal"), profile("🏡"));
    EXPECT_EQ(longSessionFolderProfile(*settings, "Elsewhere"), profile("📁"));
    setLongSessionFolderProfile(*settings, profile("💡", "alpha"), "Personal");
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal").iconName, "💡");
    EXPECT_EQ(longSessionFolderProfile(*settings, "personal").iconName, "📁") << "names match exactly";
}

TEST(LongSessionFolderProfileSettings, UpdatesWriteTheBlobAndAnnounceOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });

    setLongSessionFolderProfile(*settings, profile("💼", "alpha"), "Work");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(
        LongSessionFolderLibrary::decode(settings->longSessionFolderLibraryData()).at("Work").keywords.size(),
        1);

    // A folder without a profile moves with the plain folder icon, not its name's default.
    moveLongSessionFolderProfile(*settings, "Ideas", "Personal");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(longSessionFolderProfile(*settings, "Personal"), profile("📁"));

    // Moving onto a name that has a profile replaces it.
    moveLongSessionFolderProfile(*settings, "Work", "Personal");
    EXPECT_EQ(changes, 3);
    const auto profiles = longSessionFolderProfiles(*settings);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles.at("Personal").iconName, "💼");
    EXPECT_EQ(profiles.at("Personal").keywords.front().text, "alpha");

    const QByteArray before = store.fileBytes();
    moveLongSessionFolderProfile(*settings, "Personal", "Personal");
    removeLongSessionFolderProfile(*settings, "Missing");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(store.fileBytes(), before);

    removeLongSessionFolderProfile(*settings, "Personal");
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(longSessionFolderProfiles(*settings).empty());
}

TEST(LongSessionFolderProfileSettings, CachedReadsFollowWritesFromAnotherInstance)
{
    SettingsTestStore store;
    auto reader = store.makeSettings();
    auto writer = store.makeSettings();
    EXPECT_TRUE(longSessionFolderProfiles(*reader).empty());
    setLongSessionFolderProfile(*writer, profile("💼"), "Work");
    EXPECT_EQ(longSessionFolderProfiles(*reader).size(), 1u);
    writer->setLongSessionFolderLibraryData("not json");
    EXPECT_TRUE(longSessionFolderProfiles(*reader).empty());
}
