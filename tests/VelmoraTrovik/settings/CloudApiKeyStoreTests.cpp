#include "SettingsTestStore.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include "support/WaitUntil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {
const QString kShortKey = QStringLiteral("structureCloudAPIKey");
const QString kLongKey = QStringLiteral("longSessionStructureCloudAPIKey");
} // namespace

TEST(CloudApiKeys, SavedKeysLiveInTheKeyringNotInThePreferencesFile)
{
    SettingsTestStore store;
    const auto settings = store.makeSettings();

    EXPECT_EQ(settings->setStructureCloudAPIKeyStorage(QStringLiteral("  sk-short-secret ")),
              CloudApiKeyStore::SaveOutcome::saved);
    EXPECT_EQ(settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("sk-long-secret")),
              CloudApiKeyStore::SaveOutcome::saved);
    settings->setStructureCloudModel(QStringLiteral("m")); // make sure the file exists

    // Returned unchanged: consumers trim.
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "  sk-short-secret ");
    EXPECT_EQ(store.makeSettings()->longSessionStructureCloudAPIKeyStorage(), "sk-long-secret");
    EXPECT_EQ(store.keyring.items.at(kShortKey), "  sk-short-secret ");
    EXPECT_FALSE(store.fileBytes().isEmpty());
    EXPECT_FALSE(store.fileBytes().contains("secret"));

    EXPECT_EQ(settings->setStructureCloudAPIKeyStorage(QString()), CloudApiKeyStore::SaveOutcome::saved);
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "");
    EXPECT_FALSE(store.keyring.items.contains(kShortKey));
}

TEST(CloudApiKeys, KeyLeftInPreferencesIsMovedIntoTheKeyring)
{
    SettingsTestStore store;
    ASSERT_TRUE(store.defaults->set(kShortKey, QStringLiteral("sk-old-build")));
    const auto settings = store.makeSettings();

    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "sk-old-build");
    EXPECT_EQ(store.keyring.items.at(kShortKey), "sk-old-build");
    EXPECT_FALSE(store.defaults->object(kShortKey));
    EXPECT_FALSE(store.reopen()->object(kShortKey));
    EXPECT_FALSE(store.fileBytes().contains("sk-old-build"));
    // A keyring item wins over a stale copy in the preferences.
    ASSERT_TRUE(store.defaults->set(kShortKey, QStringLiteral("sk-stale")));
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "sk-old-build");
    EXPECT_FALSE(store.reopen()->object(kShortKey));
    EXPECT_FALSE(store.fileBytes().contains("sk-stale"));
}

TEST(CloudApiKeys, CopyInThePreferencesIsRemovedWhenTheKeyringAlreadyHoldsTheKey)
{
    for (const QString& name : { kShortKey, kLongKey }) {
        SCOPED_TRACE(name.toStdString());
        SettingsTestStore store;
        store.keyring.items[name] = QStringLiteral("sk-in-keyring");
        ASSERT_TRUE(store.defaults->set(name, QStringLiteral("sk-left-by-old-build")));
        const auto settings = store.makeSettings();

        const QString read = name == kShortKey ? settings->structureCloudAPIKeyStorage()
                                               : settings->longSessionStructureCloudAPIKeyStorage();
        EXPECT_EQ(read, "sk-in-keyring");
        EXPECT_EQ(store.keyring.items.at(name), "sk-in-keyring");
        EXPECT_FALSE(store.reopen()->object(name));
        EXPECT_FALSE(store.fileBytes().contains("sk-left-by-old-build"));
    }
}

TEST(CloudApiKeys, WithoutKeyringAKeyLastsForTheSessionOnly)
{
    SettingsTestStore store;
    store.keyring.available = false;
    const auto settings = store.makeSettings();

    EXPECT_EQ(settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-session-secret")),
              CloudApiKeyStore::SaveOutcome::keptForSession);
    // Seen by every settings object of the process, written nowhere.
    EXPECT_EQ(store.makeSettings()->structureCloudAPIKeyStorage(), "sk-session-secret");
    EXPECT_FALSE(store.defaults->object(kShortKey));
    EXPECT_FALSE(store.fileBytes().contains("sk-session-secret"));

    // Once the keyring answers again, the next write is saved there.
    store.keyring.available = true;
    EXPECT_EQ(settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-saved")),
              CloudApiKeyStore::SaveOutcome::saved);
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "sk-saved");
}

TEST(CloudApiKeys, ClearingWhileTheKeyringIsAwayHidesTheOldItemForTheSession)
{
    SettingsTestStore store;
    store.keyring.items[kLongKey] = QStringLiteral("sk-in-keyring");
    store.keyring.available = false;
    const auto settings = store.makeSettings();

    EXPECT_EQ(settings->setLongSessionStructureCloudAPIKeyStorage(QString()),
              CloudApiKeyStore::SaveOutcome::keptForSession);
    store.keyring.available = true;
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), "");
}

// A key found in the file while no keyring answers stays there (the user's
// to remove), is used from memory for the session, and the user is told once;
// a keyring that answers takes it, and only then does it leave the file.
TEST(CloudApiKeys, AKeyInTheFileIsMovedOnlyOnceAKeyringHoldsItAndOtherwiseTheUserIsToldOnce)
{
    struct Notice {
        QString name;
        QString file;
    };
    {
        SettingsTestStore store;
        ASSERT_TRUE(store.defaults->set(kLongKey, QStringLiteral("sk-old-build")));
        store.keyring.available = false;
        std::vector<Notice> notices;
        CloudApiKeyStore keys(&store.keyring,
            [&](const QString& name, const QString& file) { notices.push_back({ name, file }); });
        AppSettings settings(*store.defaults, keys, store.settingsEnvironment());

        EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(), "sk-old-build");
        EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(), "sk-old-build");
        ASSERT_EQ(notices.size(), 1u) << "told once";
        EXPECT_EQ(notices.front().name, kLongKey);
        EXPECT_EQ(notices.front().file, store.defaults->filePath());
        EXPECT_EQ(store.reopen()->string(kLongKey), QStringLiteral("sk-old-build")) << "the file is left alone";

        // The session keeps using it; a later launch with a keyring moves it.
        store.keyring.available = true;
        EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(), "sk-old-build");
        EXPECT_EQ(notices.size(), 1u);
        CloudApiKeyStore nextLaunch(&store.keyring,
            [&](const QString& name, const QString& file) { notices.push_back({ name, file }); });
        AppSettings later(*store.defaults, nextLaunch, store.settingsEnvironment());
        EXPECT_EQ(later.longSessionStructureCloudAPIKeyStorage(), "sk-old-build");
        EXPECT_EQ(store.keyring.items.at(kLongKey), "sk-old-build");
        EXPECT_FALSE(store.reopen()->object(kLongKey));
        EXPECT_EQ(notices.size(), 1u);
    }
    {
        // No keyring at all: the same, and the notice names the short key.
        SettingsTestStore store;
        ASSERT_TRUE(store.defaults->set(kShortKey, QStringLiteral("sk-hand-written")));
        std::vector<Notice> notices;
        CloudApiKeyStore keys(
            nullptr, [&](const QString& name, const QString& file) { notices.push_back({ name, file }); });
        AppSettings settings(*store.defaults, keys, store.settingsEnvironment());
        EXPECT_EQ(settings.structureCloudAPIKeyStorage(), "sk-hand-written");
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().name, kShortKey);
        EXPECT_TRUE(store.fileBytes().contains("sk-hand-written"));
        // No key in the file: nothing to tell.
        EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(), "");
        EXPECT_EQ(notices.size(), 1u);
    }
    EXPECT_TRUE(SettingsL10n::cloudKeyInClearText(AppLanguage::en, QStringLiteral("/home/u/.config/velmora.json"),
        kShortKey)
                    .contains(QStringLiteral("delete the \"structureCloudAPIKey\" entry from that file")));
}

TEST(CloudApiKeys, NoKeyringAtAllKeepsKeysInMemory)
{
    SettingsTestStore store;
    CloudApiKeyStore noKeyring(nullptr);
    AppSettings settings(*store.defaults, noKeyring, store.settingsEnvironment());
    EXPECT_EQ(settings.setStructureCloudAPIKeyStorage(QStringLiteral("sk-memory")),
              CloudApiKeyStore::SaveOutcome::keptForSession);
    EXPECT_EQ(settings.structureCloudAPIKeyStorage(), "sk-memory");
    EXPECT_FALSE(store.defaults->object(kShortKey));
}

// A keyring that never answers holds no one but the read that asked it:
// what the store already knows (the last failure, the keys this session
// wrote) answers at once; a read whose token ends stops waiting and records
// nothing; a write made meanwhile is what the held read gives once the
// keyring answers; and the store goes at once while the read is still held,
// which then finishes on its own.
TEST(CloudApiKeys, AKeyringThatNeverAnswersHoldsOnlyTheReadThatAskedIt)
{
    using namespace std::chrono_literals;
    SettingsTestStore store;
    store.keyring.available = false;
    auto keys = std::make_unique<CloudApiKeyStore>(&store.keyring);
    AppSettings settings(*store.defaults, *keys, store.settingsEnvironment());
    EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(), "");
    ASSERT_TRUE(settings.cloudAPIKeyReadFailure(true).has_value());
    store.keyring.available = true;
    store.keyring.holdReads();
    const auto startedBefore = store.keyring.readsStarted.load();

    // A read held by the keyring, on a thread of the test's own.
    std::atomic<bool> heldReadDone { false };
    QString heldRead;
    std::thread reader([&] {
        heldRead = settings.longSessionStructureCloudAPIKeyStorage();
        heldReadDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return store.keyring.readsStarted.load() > startedBefore; }));
    // What the store knows answers at once, while the keyring is asked.
    QElapsedTimer answered;
    answered.start();
    EXPECT_TRUE(settings.cloudAPIKeyReadFailure(true).has_value());
    EXPECT_FALSE(settings.cloudAPIKeyReadFailure(false).has_value());
    EXPECT_LT(answered.elapsed(), 5000);

    // A read whose caller gives up stops waiting, and tells none.
    CancellationToken giveUp;
    std::optional<std::optional<QString>> cutShort;
    std::thread impatient([&] { cutShort = settings.structureCloudAPIKeyStorage(giveUp); });
    giveUp.cancel();
    impatient.join();
    ASSERT_TRUE(cutShort.has_value());
    EXPECT_EQ(*cutShort, std::nullopt);
    EXPECT_FALSE(settings.cloudAPIKeyReadFailure(false).has_value()) << "nothing recorded";

    // A key written meanwhile is what this session reads, also through the
    // read the keyring still holds.
    CancellationToken noWait;
    noWait.cancel();
    EXPECT_EQ(settings.setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("sk-typed"), noWait),
        CloudApiKeyStore::SaveOutcome::keptForSession);
    EXPECT_EQ(settings.longSessionStructureCloudAPIKeyStorage(noWait), QStringLiteral("sk-typed"));
    EXPECT_FALSE(settings.cloudAPIKeyReadFailure(true).has_value());
    EXPECT_FALSE(heldReadDone.load());
    store.keyring.releaseReads();
    reader.join();
    EXPECT_EQ(heldRead, QStringLiteral("sk-typed"));
    // The write the keyring took once it answered.
    ASSERT_TRUE(test::waitUntil([&] { return store.keyring.changesFinished.load() == 1; }));
    EXPECT_EQ(store.keyring.items.at(kLongKey), QStringLiteral("sk-typed"));

}

// A store over a keyring it shares, as the application's, goes at once
// while the keyring holds a read: the waiting caller is let go with nothing,
// and the read ends by itself later, keeping what it uses.
TEST(CloudApiKeys, AStoreOverASharedKeyringGoesWithoutWaitingForIt)
{
    SettingsTestStore store;
    const auto keyring = std::make_shared<test::FakeCredentialStore>();
    keyring->items[kShortKey] = QStringLiteral("sk-held");
    keyring->holdReads();
    auto keys = std::make_unique<CloudApiKeyStore>(keyring);
    std::optional<QString> abandoned = QStringLiteral("not yet");
    std::thread reader([&] { abandoned = keys->read(kShortKey, *store.defaults); });
    ASSERT_TRUE(test::waitUntil([&] { return keyring->readsStarted.load() > 0; }));
    QElapsedTimer going;
    going.start();
    keys.reset();
    EXPECT_LT(going.elapsed(), 5000) << "the store waited for the keyring";
    reader.join();
    EXPECT_EQ(abandoned, QString());
    EXPECT_EQ(keyring->readsFinished.load(), 0);
    keyring->releaseReads();
    ASSERT_TRUE(test::waitUntil([&] { return keyring->readsFinished.load() == 1; }));
}
