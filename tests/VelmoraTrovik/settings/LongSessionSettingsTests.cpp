/*
 * Checks that LongSessionSettings is a thin view over a UserDefaults object: unwritten values read
 * as defaults, and writes show through other views and after the store is reopened. The folder
 * order and the host list get tests of their own, because stored data of the wrong shape must read
 * as an empty list.
 */
#include "SettingsTestStore.h"

#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(LongSessionSettings, ReadTheirDefaultsUntilWrittenAndShareTheStore)
{
    SettingsTestStore store;
    // Built before the writes and read again after them, so a value cached at construction or on
    // first read would fail the test.
    const LongSessionSettings fresh(*store.defaults);
    EXPECT_EQ(fresh.displayModeStorage(), "minimal");
    EXPECT_EQ(fresh.recordFolderNameStorage(), "");
    EXPECT_EQ(fresh.lastPromptPurposeStorage(), "meeting");
    EXPECT_TRUE(fresh.showsDefaultRecordFolder());
    EXPECT_FALSE(fresh.liveInsightsEnabled());
    EXPECT_EQ(fresh.autoCleanPolicyStorage(), "local_only");
    EXPECT_EQ(fresh.folderOrderData(), QByteArray());
    EXPECT_EQ(fresh.folderOrder(), QStringList());

    LongSessionSettings writer(*store.defaults);
    writer.setDisplayModeStorage(QStringLiteral("standard"));
    writer.setRecordFolderNameStorage(QStringLiteral("Team"));
    writer.setLastPromptPurposeStorage(QStringLiteral("lecture"));
    writer.setShowsDefaultRecordFolder(false);
    writer.setLiveInsightsEnabled(true);
    writer.setAutoCleanPolicyStorage(QStringLiteral("always"));
    writer.setFolderOrderData(QByteArray(R"(["Team","Inbox"])"));

    // Nothing is copied: another group over the same defaults reads the writes
    // at once, and so does the next launch.
    const auto expectWritten = [](const LongSessionSettings& reader) {
        EXPECT_EQ(reader.displayModeStorage(), "standard");
        EXPECT_EQ(reader.recordFolderNameStorage(), "Team");
        EXPECT_EQ(reader.lastPromptPurposeStorage(), "lecture");
        EXPECT_FALSE(reader.showsDefaultRecordFolder());
        EXPECT_TRUE(reader.liveInsightsEnabled());
        EXPECT_EQ(reader.autoCleanPolicyStorage(), "always");
        EXPECT_EQ(reader.folderOrder(), QStringList({ "Team", "Inbox" }));
    };
    expectWritten(fresh);
    // Kept in a named variable so that the reopened defaults outlive the settings object reading
    // through them.
    const std::unique_ptr<UserDefaults> reopened = store.reopen();
    expectWritten(LongSessionSettings(*reopened));
}

TEST(LongSessionSettings, FolderOrderIsAJsonArrayOfStringsOrEmpty)
{
    // One element that is not a string voids the whole list: ["B",1] gives nothing, not just "B".
    // An empty string is a valid element and keeps its place.
    const std::pair<QByteArray, QStringList> cases[] = {
        { R"(["B","A",""])", { "B", "A", "" } },
        { "", {} },
        { "[]", {} },
        { R"({"B":1})", {} },
        { R"(["B",1])", {} },
        { "garbage", {} },
    };
    SettingsTestStore store;
    LongSessionSettings settings(*store.defaults);
    for (const auto& [blob, expected] : cases) {
        // The same object takes each blob in turn, with the valid list first, so a result left
        // over from it would show up in the next case.
        settings.setFolderOrderData(blob);
        EXPECT_EQ(settings.folderOrder(), expected) << blob.toStdString();
    }
}

TEST(LongSessionSettings, LargeContextHostsAreAStringListEmptyByDefault)
{
    SettingsTestStore store;
    LongSessionSettings settings(*store.defaults);
    EXPECT_EQ(settings.largeContextHosts(), QStringList());
    settings.setLargeContextHosts({ QStringLiteral("api.example.cn"), QStringLiteral("API.Example.ai") });
    // The temporary from reopen() lives until the end of the full expression, which covers this
    // read. Letter case is kept as written, so "API.Example.ai" is not lowercased.
    EXPECT_EQ(LongSessionSettings(*store.reopen()).largeContextHosts(),
        QStringList({ "api.example.cn", "API.Example.ai" }));
    // A value of another type is no list of hosts.
    ASSERT_TRUE(store.defaults->set(
        QStringLiteral("longSessionLargeContextHosts"), QStringLiteral("api.example.cn")));
    // A lone string is not treated as a list of one host.
    EXPECT_EQ(settings.largeContextHosts(), QStringList());
}
