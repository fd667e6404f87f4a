/*
 * Checks which words a session's folder supplies as hotwords. The folder name comes from the
 * history lookup or, if that answers with the untracked marker, from the session's manifest; if
 * neither gives a name, the profile stored under the empty name is used. The test sets up one
 * session directory for each of these routes and asks again after the default profile has been
 * added.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/longsession/LongSessionHotwords.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordArchive.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Keeps the order of the pairs and gives each keyword a fresh id, so the tests can compare texts
// but not ids.
LongSessionFolderProfile profileWithKeywords(const QList<std::pair<QString, bool>>& keywords)
{
    LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
    for (const auto& [text, enabled] : keywords)
        profile.keywords.append({ QUuid::createUuid(), text, enabled });
    return profile;
}

// The file is closed when it goes out of scope, so the bytes are written before the caller goes
// on. A failed assertion leaves only this helper, not the test that called it.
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
    const QString broken = sessions.filePath(QStringLiteral("broken"));
    const QString missing = sessions.filePath(QStringLiteral("missing"));
    // The missing session has a directory too; what it lacks is the manifest.
    for (const QString& dir : { tracked, untracked, broken, missing })
        QDir().mkpath(dir);
    writeFile(untracked + QStringLiteral("/manifest.json"),
        R"({"recordFolderName":"Personal","startedAt":"2024-01-02T03:04:05Z"})");
    // The folder name is a number, not a string, so this manifest names no folder.
    writeFile(broken + QStringLiteral("/manifest.json"), R"({"recordFolderName":7})");
    const LongSessionHistoryFolderName historyFolderName = [&](const QString& directory) {
        return directory == tracked ? QStringLiteral("Work")
                                    : LongSessionRecordArchive::untrackedFolderMarker();
    };
    auto settings = store.makeSettings();
    setLongSessionFolderProfile(*settings,
        profileWithKeywords({ { "alpha", true }, { "off", false }, { "beta", true } }),
        QStringLiteral("Work"));
    setLongSessionFolderProfile(
        *settings, profileWithKeywords({ { "gamma", true } }), QStringLiteral("Personal"));

    // The disabled keyword is left out and the others keep their stored order.
    EXPECT_EQ(longSessionHotwords(*settings, tracked, historyFolderName), QStringList({ "alpha", "beta" }));
    EXPECT_EQ(longSessionHotwords(*settings, untracked, historyFolderName), QStringList({ "gamma" }));
    // No default profile exists yet, so falling back to it gives an empty list for this call and
    // the next two.
    EXPECT_EQ(longSessionHotwords(*settings, broken, historyFolderName), QStringList());
    EXPECT_EQ(longSessionHotwords(*settings, missing, historyFolderName), QStringList());
    EXPECT_EQ(longSessionHotwords(*settings, std::nullopt, historyFolderName), QStringList());

    // The default folder (empty name) has a profile of its own.
    setLongSessionFolderProfile(*settings, profileWithKeywords({ { "inbox", true } }), QString());
    EXPECT_EQ(longSessionHotwords(*settings, std::nullopt, historyFolderName), QStringList({ "inbox" }));
    EXPECT_EQ(longSessionHotwords(*settings, broken, historyFolderName), QStringList({ "inbox" }));
}
