/*
 * Covers how settings are stored: which defaults are registered, how saved values win over them,
 * what a reset restores or leaves, and when a decoded blob is computed again. Registered defaults
 * are fallbacks held in memory, while setters write through the shared defaults object to the
 * file. Tests tell the two apart by reopening the store or reading its raw bytes. AppSettings and
 * LongSessionSettings work on the same defaults object, and API keys can also sit in a keyring
 * that answers later. The cache test at the end needs no store.
 */
#include "SettingsTestStore.h"
#include "support/ProcessNotificationCenter.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/values/HotkeyNotifications.h"
#include "VelmoraTrovik/settings/DecodedSettingsCache.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Every registered key with its default, as other components and older
// stored files expect them.
QVariantMap expectedRegisteredDefaults(const QString& appLanguage)
{
    // Blob settings default to an empty QByteArray, not an empty string; the comparison checks
    // types, so the two are not interchangeable here.
    const QByteArray empty;
    // Value types are part of the expectation: qint64(24) is spelled out because a plain int would
    // have another meta type, and the time-outs are doubles. Only appLanguage varies, since its
    // default depends on the language passed in.
    return {
        {"appLanguage", appLanguage},
        {"recognitionLanguage", "auto"},
        {"recordingShortcut", "Fn"},
        {"recordingShortcutV2", empty},
        {"recordingHotkeyBinding", empty},
        {"recordingTriggerMode", "toggle"},
        {"longSessionDisplayMode", "minimal"},
        {"longSessionRecordFolderName", ""},
        {"longSessionLastPromptPurpose", "meeting"},
        {"shortRecordArchiveEnabled", true},
        {"shortRecordArchiveRootPath", ""},
        {"longSessionShowsDefaultRecordFolder", true},
        {"silenceTimeout", "30"},
        {"realtimeRecognition", true},
        {"aiHotwordLibraryText", ""},
        {"shortContextualCorrectionRulesV1", empty},
        {"longSessionFolderLibraryV1", empty},
        {"shortDictationRecognizerID", ""},
        {"deliveryEngine", "whisper"},
        {"shortDictationQwenModelVariant", "full"},
        {"longSessionDeliveryEngine", "whisper"},
        {"longSessionQwenModelVariant", "full"},
        {"longSessionWhisperModelTier", "small"},
        {"whisperModelTier", "small"},
        {"postDictationAction", "pasteRaw"},
        {"structureModeId", "clean_transcript"},
        {"structureProvider", "localHTTP"},
        {"structureCloudBaseURL", ""},
        {"structureCloudService", "deepSeek"},
        {"structureCloudModel", ""},
        {"cloudPrivacyAcknowledged", false},
        {"cloudPrivacyAcknowledgedHost", ""},
        {"structureLocalHTTPBaseURL", "http://127.0.0.1:11434/v1"},
        {"structureLocalHTTPModel", ""},
        {"useSeparateLongSessionStructureAI", false},
        {"longSessionStructureProvider", "localHTTP"},
        {"longSessionStructureLocalHTTPModel", ""},
        {"longSessionStructureCloudModel", ""},
        {"longSessionStructureCloudBaseURL", ""},
        {"longSessionStructureCloudConnectionSeeded", false},
        {"longSessionCloudPrivacyAcknowledged", false},
        {"longSessionCloudPrivacyAcknowledgedHost", ""},
        {"structureTimeoutSeconds", 90.0},
        {"structureCloudTimeoutSeconds", 90.0},
        {"structureWeakASRRepair", false},
        {"longSessionLiveInsightsEnabled", false},
        {"longSessionAutoCleanPolicy", "local_only"},
        {"autoCorrectionEnabled", false},
        {"structureSkipBelowChars", qint64(24)},
        {"structureLocalEndpointKind", "auto"},
        {"structureSpeedHintShown", false},
        {"autoCopyOnExport", true},
        {"diagnosticsSessionSamplingEnabled", false},
        {"whisperModelHubHost", QStringLiteral("huggingface.co")},
        {"whisperModelMirrorHost", QStringLiteral("hf-mirror.com")},
        {"whisperModelRepositoryOwner", QStringLiteral("ggerganov")},
    };
}

// Compared by type and value, key by key.
void expectSameValues(const QVariantMap& actual, const QVariantMap& expected)
{
    // Both key lists come out sorted, so this finds missing and extra keys whatever the order of
    // insertion. The loop then names the key whose value is wrong.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QVariant value = actual.value(it.key());
        // Qt 6 can treat numbers of different types as equal, so an int 24 would pass the value
        // check against a qint64 24. Comparing the meta types closes that gap.
        EXPECT_EQ(value.metaType(), it.value().metaType()) << it.key().toStdString();
        EXPECT_EQ(value, it.value()) << it.key().toStdString();
    }
}

} // namespace

TEST(AppSettingsRegistration, RegistersEveryKeyWithItsDefaultAndNothingElse)
{
    SettingsTestStore store;
    // Registration has to come before the lookups on store.defaults below, which otherwise would
    // find neither a stored value nor a fallback.
    AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en-GB")});

    // This table is built from the argument alone: it says zhTW although the store above was
    // registered for English.
    expectSameValues(AppSettings::registeredDefaults(AppLanguage::zhTW),
                     expectedRegisteredDefaults(QStringLiteral("zhTW")));
    // A key the migrations leave alone shows its registered default.
    EXPECT_EQ(store.defaults->object("structureSkipBelowChars"), QVariant(qint64(24)));
    EXPECT_EQ(store.defaults->object("structureTimeoutSeconds"), QVariant(90.0));
    // The regional tag "en-GB" has been reduced to the application's own name for the language.
    EXPECT_EQ(store.defaults->object("appLanguage"), QVariant(QStringLiteral("en")));
    // These keys have neither a stored value nor a registered one, so the lookup is empty. Their
    // getters can still supply a default of their own, such as "system" for the theme.
    for (const char* unregistered : {"appThemePreference", "workspaceSplitDefault", "customRecognitionPhrases",
                                     "longSessionFolderOrderV1", "structureCloudAPIKey",
                                     "longSessionStructureCloudAPIKey"}) {
        EXPECT_FALSE(store.defaults->object(QString::fromLatin1(unregistered))) << unregistered;
    }
}

// Nothing calls registerLaunchDefaults here, so each expected value must come from the fallback
// inside its getter. Those fallbacks and the registered table have to be kept in step.
TEST(AppSettingsRegistration, PropertiesReadTheirDefaultsWithoutRegistration)
{
    SettingsTestStore store;
    store.preferredLanguages = {QStringLiteral("zh-Hans-CN")};
    const auto settings = store.makeSettings();

    EXPECT_EQ(settings->appLanguageRaw(), "zhCN");
    EXPECT_EQ(settings->appLanguage(), AppLanguage::zhCN);
    EXPECT_EQ(settings->appThemePreferenceStorage(), "system");
    EXPECT_EQ(settings->workspaceSplitDefaultStorage(), "half");
    EXPECT_EQ(settings->customRecognitionPhrases(), "");
    // Built on the spot over the same defaults object, so it sees the same store as settings does.
    EXPECT_EQ(LongSessionSettings(*store.defaults).folderOrderData(), QByteArray());
    EXPECT_EQ(settings->deliveryEngineStorage(), "whisper");
    EXPECT_EQ(settings->longSessionDeliveryEngineStorage(), "whisper");
    EXPECT_EQ(settings->recordingShortcutStorage(), "Fn");
    EXPECT_TRUE(LongSessionSettings(*store.defaults).showsDefaultRecordFolder());
    EXPECT_FALSE(settings->cloudPrivacyAcknowledged());
    EXPECT_EQ(settings->structureTimeoutSeconds(), 90.0);
    EXPECT_EQ(settings->structureSkipBelowChars(), 24);
    EXPECT_EQ(settings->structureModeId(), "clean_transcript");
    EXPECT_EQ(settings->structureLocalHTTPBaseURL(), "http://127.0.0.1:11434/v1");
    EXPECT_EQ(settings->whisperModelHubHost(), "huggingface.co");
    EXPECT_EQ(settings->whisperModelMirrorHost(), "hf-mirror.com");
    EXPECT_EQ(settings->whisperModelRepositoryOwner(), "ggerganov");
    // A key that was never saved reads as an empty string, not as an error.
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "");
    // Reading never writes.
    EXPECT_TRUE(store.fileBytes().isEmpty());
}

TEST(AppSettingsRegistration, AppLanguageFollowsThePreferredLanguageRule)
{
    struct Case {
        QStringList preferred;
        const char* raw;
        AppLanguage language;
    };
    // The first supported language in the list wins: "de" is passed over and "en-GB" gives en.
    // "zh_HK" shows that an underscore is accepted and that a region without a script is enough to
    // choose zhTW. An empty list ends at en.
    const Case cases[] = {
        {{"zh-Hant-TW"}, "zhTW", AppLanguage::zhTW},
        {{"zh_HK"}, "zhTW", AppLanguage::zhTW},
        {{"zh-Hans"}, "zhCN", AppLanguage::zhCN},
        {{"de", "en-GB"}, "en", AppLanguage::en},
        {{}, "en", AppLanguage::en},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred.join(',').toStdString());
        SettingsTestStore store;
        // The settings and the registration receive the same list, so the raw text and the enum
        // are checked against one rule.
        store.preferredLanguages = c.preferred;
        AppSettings::registerLaunchDefaults(*store.defaults, c.preferred);
        EXPECT_EQ(store.defaults->string("appLanguage"), QString::fromLatin1(c.raw));
        EXPECT_EQ(store.makeSettings()->appLanguage(), c.language);
    }
}

TEST(AppSettingsRegistration, UnknownStoredLanguageStaysButTheRuleDecides)
{
    SettingsTestStore store;
    store.preferredLanguages = {QStringLiteral("zh-TW")};
    // Stored before the launch, to show that registration does not replace text it cannot
    // interpret. The raw getter then returns "fr", while the computed one drops it and takes zhTW
    // from the preferred languages.
    ASSERT_TRUE(store.defaults->set("appLanguage", QStringLiteral("fr")));
    AppSettings::registerLaunchDefaults(*store.defaults, store.preferredLanguages);

    const auto settings = store.makeSettings();
    EXPECT_EQ(settings->appLanguageRaw(), "fr");
    EXPECT_EQ(settings->appLanguage(), AppLanguage::zhTW);
}

TEST(AppSettingsRegistration, NeverOverridesStoredValuesAndPersistsNothing)
{
    SettingsTestStore store;
    // All three values differ from their defaults of 24, true and "minimal"; equal ones could not
    // be told from a fallback.
    ASSERT_TRUE(store.defaults->set("structureSkipBelowChars", qint64(7)));
    ASSERT_TRUE(store.defaults->set("realtimeRecognition", false));
    ASSERT_TRUE(store.defaults->set("longSessionDisplayMode", QStringLiteral("standard")));
    AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en")});

    const auto settings = store.makeSettings();
    EXPECT_EQ(settings->structureSkipBelowChars(), 7);
    EXPECT_FALSE(settings->realtimeRecognition());
    EXPECT_EQ(LongSessionSettings(*store.defaults).displayModeStorage(), "standard");

    // The next launch sees only what was stored, not the registered fallbacks.
    const auto reopened = store.reopen();
    EXPECT_FALSE(reopened->object("silenceTimeout"));
    EXPECT_FALSE(reopened->object("appLanguage"));
}

TEST(AppSettingsStore, WritesThroughOneInstanceAreReadByAnother)
{
    SettingsTestStore store;
    // Both objects exist before the first write, so the second one must read the shared store at
    // each call and not rely on values copied when it was made.
    const auto first = store.makeSettings();
    const auto second = store.makeSettings();
    first->setStructureCloudModel(QStringLiteral("deepseek-chat"));
    first->setStructureCloudTimeoutSeconds(12.5);
    // The temporary is gone after this statement, and the check below uses a new one, so the data
    // has to live in the defaults object.
    LongSessionSettings(*store.defaults).setFolderOrderData(QByteArray("[\"A\"]"));
    EXPECT_EQ(second->structureCloudModel(), "deepseek-chat");
    EXPECT_EQ(second->structureCloudTimeoutSeconds(), 12.5);
    EXPECT_EQ(LongSessionSettings(*store.defaults).folderOrderData(), QByteArray("[\"A\"]"));
    // And they reach the file, for the next launch.
    EXPECT_EQ(store.reopen()->string("structureCloudModel"), QStringLiteral("deepseek-chat"));
}

TEST(AppSettingsStore, SettingsKeepTheirNumbersAsTheFileHoldsThemUntilChanged)
{
    SettingsTestStore store;
    {
        // The file goes out of scope at the end of this block, which closes it and flushes the
        // text before the store is reopened.
        QFile file(store.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each number is written in a form that converting to a number and back would lose: extra
        // digits, an exponent, and a fraction on a whole number.
        file.write(R"({"version": 1, "values": {"structureTimeoutSeconds": 45.000000000000000000000000000001,
            "structureCloudTimeoutSeconds": 4.5e1, "structureSkipBelowChars": 24.0}})");
    }
    // The defaults object that came with the store is older than the text just written, so it is
    // replaced by one that reads the file.
    store.defaults = store.reopen();
    // The launch also runs the migrations. They keep a cloud time-out of 45; a value short enough
    // to be raised to 90 would lose its original text here.
    AppSettings::registerLaunchDefaults(*store.defaults, store.preferredLanguages);
    const auto settings = store.makeSettings();
    // The extra 1e-30 is far below the spacing of doubles near 45, about 7e-15, so the text reads
    // as exactly 45.0.
    EXPECT_EQ(settings->structureTimeoutSeconds(), 45.0);
    EXPECT_EQ(settings->structureCloudTimeoutSeconds(), 45.0);
    EXPECT_EQ(settings->structureSkipBelowChars(), 24);

    // Saving an unrelated setting rewrites the file, which is the moment when untouched numbers
    // could lose their spelling.
    settings->setStructureCloudModel(QStringLiteral("deepseek-chat"));
    QByteArray saved = store.fileBytes();
    EXPECT_TRUE(saved.contains(R"("structureTimeoutSeconds": 45.000000000000000000000000000001)"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("structureCloudTimeoutSeconds": 4.5e1)")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("structureSkipBelowChars": 24.0)")) << saved.toStdString();

    // A setting given another value is written as this version writes it.
    settings->setStructureTimeoutSeconds(60.5);
    // Only the number that was changed takes the new form; its neighbour still reads 24.0.
    saved = store.fileBytes();
    EXPECT_TRUE(saved.contains(R"("structureTimeoutSeconds": 60.5)")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("structureSkipBelowChars": 24.0)")) << saved.toStdString();
    EXPECT_EQ(store.makeSettings()->structureTimeoutSeconds(), 60.5);
}

// Each group is first moved away from its default, so a setting the reset skips is visible. The
// second group holds values of its own that must come through unchanged.
TEST(AppSettingsReset, RestoresDefaultsAndLeavesSplitOrderFlagsAndKeys)
{
    SettingsTestStore store;
    // A language other than English makes the language check meaningful: the test stores "en" and
    // expects the reset to return to zhTW.
    store.preferredLanguages = {QStringLiteral("zh-TW")};
    const auto settings = store.makeSettings();
    AppSettings::registerLaunchDefaults(*store.defaults, store.preferredLanguages);

    // Every reset key away from its default.
    settings->setAppLanguageRaw(QStringLiteral("en"));
    settings->setAppThemePreferenceStorage(QStringLiteral("dark"));
    settings->setRecordingShortcutStorage(QStringLiteral("⌘K"));
    settings->setRecordingHotkeyBindingStorage(QByteArray("{\"keyCode\":40,\"modifierRawValue\":1048576}"));
    settings->setRecordingTriggerModeStorage(QStringLiteral("hold"));
    settings->setSilenceTimeout(QStringLiteral("off"));
    settings->setDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setShortDictationRecognizerIDStorage(QStringLiteral("custom-id"));
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setStructureTimeoutSeconds(10);
    settings->setStructureSkipBelowChars(3);
    settings->setLongSessionFolderLibraryData(QByteArray("{}"));
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    // Left alone by reset.
    settings->setWorkspaceSplitDefaultStorage(QStringLiteral("collapsed"));
    LongSessionSettings(*store.defaults).setFolderOrderData(QByteArray("[\"B\",\"A\"]"));
    ASSERT_TRUE(store.defaults->set("cloudTimeout90MigrationV1", true));
    settings->setStructureCloudAPIKeyStorage(QStringLiteral("sk-short"));
    settings->setLongSessionStructureCloudAPIKeyStorage(QStringLiteral("sk-long"));

    int announcements = 0;
    // Connected after the setup writes, so the counter sees only the signals sent from here on.
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++announcements; });
    velmora::test::ProcessNotificationCenter process;
    QObject receiver;
    int posted = 0;
    // The observer must be in place before the reset, since it counts notifications as they are
    // posted.
    auto observation = process.center.addObserver(
        hotkeyBindingsChangedNotification(), &receiver, [&](const Notification& notification) {
            // The notification carries its sender under "object", which lets a listener tell which
            // settings object had its hotkeys changed.
            EXPECT_EQ(notification.userInfo.value("object").value<QObject*>(), settings.get());
            ++posted;
        });

    // Passing false keeps the API keys; both are checked at the end of the test.
    settings->resetToDefaults(false);

    // The number of signals is left open, but the hotkey notification must be posted exactly once
    // although the shortcut, its binding and the trigger mode all change.
    EXPECT_GT(announcements, 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(settings->appLanguageRaw(), "zhTW");
    EXPECT_EQ(settings->appThemePreferenceStorage(), "system");
    EXPECT_EQ(settings->recordingShortcutStorage(), "Fn");
    EXPECT_EQ(settings->recordingHotkeyBindingStorage(), QByteArray());
    EXPECT_EQ(settings->recordingTriggerModeStorage(), "toggle");
    EXPECT_EQ(settings->silenceTimeout(), "30");
    EXPECT_EQ(settings->deliveryEngineStorage(), "whisper");
    // The reset stores the engine's own name here, not the empty string that is the registered
    // default for this key.
    EXPECT_EQ(settings->shortDictationRecognizerIDStorage(), "whisper");
    EXPECT_EQ(settings->longSessionDeliveryEngineStorage(), "whisper");
    EXPECT_EQ(settings->structureCloudBaseURL(), "");
    EXPECT_FALSE(settings->cloudPrivacyAcknowledged());
    EXPECT_EQ(settings->structureTimeoutSeconds(), 90.0);
    EXPECT_EQ(settings->structureSkipBelowChars(), 24);
    EXPECT_EQ(settings->longSessionFolderLibraryData(), QByteArray());
    EXPECT_FALSE(settings->longSessionStructureCloudConnectionSeeded());
    // Reset hides the default folder, unlike the registered default.
    EXPECT_FALSE(LongSessionSettings(*store.defaults).showsDefaultRecordFolder());

    EXPECT_EQ(settings->workspaceSplitDefaultStorage(), "collapsed");
    EXPECT_EQ(LongSessionSettings(*store.defaults).folderOrderData(), QByteArray("[\"B\",\"A\"]"));
    // If the reset cleared this flag, the next launch would run that migration again.
    EXPECT_TRUE(store.defaults->boolValue("cloudTimeout90MigrationV1"));
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "sk-short");
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), "sk-long");
}

TEST(AppSettingsReset, ClearingKeysRemovesThemFromKeyringAndPreferences)
{
    SettingsTestStore store;
    // One key in the keyring, the other left in the preferences by an older build.
    store.keyring.items["structureCloudAPIKey"] = QStringLiteral("sk-keyring");
    // Written straight to the preferences, past the settings object, to imitate a key that was
    // never moved to the keyring.
    ASSERT_TRUE(store.defaults->set("longSessionStructureCloudAPIKey", QStringLiteral("sk-legacy")));
    const auto settings = store.makeSettings();

    // Taken as a baseline, so changes the keyring finished earlier are not counted. Two more are
    // expected, one for each API key, although only one of them has an item there.
    const int changesBefore = store.keyring.changesFinished.load();
    settings->resetToDefaults(true);

    // Both getters must read empty at once, before the keyring is known to have finished.
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), "");
    EXPECT_EQ(settings->longSessionStructureCloudAPIKeyStorage(), "");
    // The keyring's items go once it answers; the reset does not wait.
    ASSERT_TRUE(test::waitUntil([&] { return store.keyring.changesFinished.load() == changesBefore + 2; }));
    // Checked after the wait, because until both changes are finished the item may still be
    // present.
    EXPECT_TRUE(store.keyring.items.empty());
    // The copy in the preferences has to go too, or the cleared key would remain in the settings
    // file.
    EXPECT_FALSE(store.defaults->object("longSessionStructureCloudAPIKey"));
}

TEST(DecodedSettingsCache, DecodesOnlyWhenTheBytesChange)
{
    DecodedSettingsCache<int> cache;
    int decodes = 0;
    // The result is the length of the data, so each expected value can be read off the input, and
    // the counter shows whether an answer was decoded or remembered.
    const auto decode = [&](const QByteArray& data) {
        ++decodes;
        return data.size();
    };
    EXPECT_EQ(cache.value(QByteArray("abc"), decode), 3);
    EXPECT_EQ(cache.value(QByteArray("abc"), decode), 3);
    EXPECT_EQ(decodes, 1);
    // One more byte makes the data different, so decoding runs again and the count goes from 1 to
    // 2; the repeated call adds nothing.
    EXPECT_EQ(cache.value(QByteArray("abcd"), decode), 4);
    EXPECT_EQ(cache.value(QByteArray("abcd"), decode), 4);
    EXPECT_EQ(decodes, 2);
    // A blob that decodes to the empty result is remembered all the same.
    EXPECT_EQ(cache.value(QByteArray(), decode), 0);
    // Empty data and a result of 0 look like a cache that was never filled. The count rises to 3
    // and stays there, so the cache must know that it holds an answer and cannot judge by the
    // bytes or the result.
    EXPECT_EQ(cache.value(QByteArray(), decode), 0);
    EXPECT_EQ(decodes, 3);
}
