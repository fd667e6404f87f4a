/*
 * Checks how a session directory is turned into the list of hotwords: the enabled keywords in the
 * profile of the folder the session belongs to. The test lays out six session directories, stores
 * profiles under two folder names and asks for the hotwords of each directory. The folder name
 * comes from the history callback where that knows one, otherwise from the session's manifest, and
 * failing both the default folder applies. The queries then run again with a profile on the
 * default folder, which shows where the empty results came from.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "support/FakeClock.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Keywords keep the order given, and each gets a fresh UUID, so two entries with the same text
// would still be distinct.
LongSessionFolderProfile profileWithKeywords(const QList<std::pair<QString, bool>>& keywords)
{
    LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
    for (const auto& [text, enabled] : keywords)
        profile.keywords.append({ QUuid::createUuid(), text, enabled });
    return profile;
}

// Returns void because ASSERT_TRUE needs that; a failed open leaves this helper only, and the
// calling test runs on. The file is flushed and closed when it goes out of scope, before anything
// reads it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(LongSessionHotwords, HotwordsAreTheEnabledKeywordsOfTheSessionsFolder)
{
    SettingsTestStore store;
    QTemporaryDir sessions;
    const QString tracked = sessions.filePath(QStringLiteral("tracked"));
    const QString untracked = sessions.filePath(QStringLiteral("untracked"));
    const QString unfiled = sessions.filePath(QStringLiteral("unfiled"));
    const QString broken = sessions.filePath(QStringLiteral("broken"));
    const QString incomplete = sessions.filePath(QStringLiteral("incomplete"));
    const QString missing = sessions.filePath(QStringLiteral("missing"));
    // The untracked and unfiled paths are left to create() below. The one called missing does
    // exist as a directory; what it lacks is a manifest.
    for (const QString& dir : { tracked, broken, incomplete, missing })
        QDir().mkpath(dir);
    // The folder names come from manifests as the store writes them.
    test::FakeClock clock;
    GateFileManager files([] { return AppLanguage::en; });
    const LongSessionNoRecordPresentation noRecord;
    const LongSessionTranscriptStore::Environment environment { clock, files, noRecord };
    ASSERT_TRUE(LongSessionTranscriptStore(untracked, environment)
                    .create(clock.wallNow(), QStringLiteral("Personal"), LongSessionAudioSource::microphone));
    ASSERT_TRUE(
        LongSessionTranscriptStore(unfiled, environment).create(clock.wallNow(), std::nullopt, std::nullopt));
    // Valid JSON, but the folder name is a number, so it must not be taken as a name.
    writeFile(broken + QStringLiteral("/manifest.json"), R"({"recordFolderName":7})");
    // Without the keys every manifest has, the file is no manifest at all.
    writeFile(incomplete + QStringLiteral("/manifest.json"),
        R"({"recordFolderName":"Personal","startedAt":"2024-01-02T03:04:05Z"})");
    // Knows a folder for the tracked session alone. The others get the marker, so "gamma" can
    // reach the untracked session only through its manifest.
    const LongSessionHistoryFolderName historyFolderName = [&](const QString& directory) {
        return directory == tracked ? QStringLiteral("Work")
                                    : LongSessionRecordArchive::untrackedFolderMarker();
    };
    auto settings = store.makeSettings();
    // The disabled keyword sits between two enabled ones: it must drop out without disturbing
    // their order.
    setLongSessionFolderProfile(*settings, store.folders,
        profileWithKeywords({ { "alpha", true }, { "off", false }, { "beta", true } }),
        QStringLiteral("Work"));
    setLongSessionFolderProfile(
        *settings, store.folders, profileWithKeywords({ { "gamma", true } }), QStringLiteral("Personal"));

    EXPECT_EQ(longSessionHotwords(*settings, tracked, historyFolderName), QStringList({ "alpha", "beta" }));
    EXPECT_EQ(longSessionHotwords(*settings, untracked, historyFolderName), QStringList({ "gamma" }));
    // From here on the default folder is used, and it has no keywords yet.
    EXPECT_EQ(longSessionHotwords(*settings, unfiled, historyFolderName), QStringList());
    EXPECT_EQ(longSessionHotwords(*settings, broken, historyFolderName), QStringList());
    // The manifest does say "Personal", yet "gamma" must not appear, because an incomplete
    // manifest is ignored as a whole.
    EXPECT_EQ(longSessionHotwords(*settings, incomplete, historyFolderName), QStringList());
    EXPECT_EQ(longSessionHotwords(*settings, missing, historyFolderName), QStringList());
    EXPECT_EQ(longSessionHotwords(*settings, std::nullopt, historyFolderName), QStringList());

    // The default folder (empty name) has a profile of its own.
    setLongSessionFolderProfile(*settings, store.folders, profileWithKeywords({ { "inbox", true } }), QString());
    // The same queries that gave nothing now give "inbox", so they do resolve to the default
    // folder rather than giving up.
    EXPECT_EQ(longSessionHotwords(*settings, std::nullopt, historyFolderName), QStringList({ "inbox" }));
    EXPECT_EQ(longSessionHotwords(*settings, broken, historyFolderName), QStringList({ "inbox" }));
    EXPECT_EQ(longSessionHotwords(*settings, unfiled, historyFolderName), QStringList({ "inbox" }));
    EXPECT_EQ(longSessionHotwords(*settings, incomplete, historyFolderName), QStringList({ "inbox" }));
}
