/*
 * Runs AppSettings::registerLaunchDefaults over prepared stores and checks what it leaves in the
 * file. Each case writes its starting values, launches once, reopens the file and compares a typed
 * text snapshot with the expected one, then launches twice more to show that nothing moves again.
 * Expected states are mostly built as changes to what an empty store turns into, so a row shows
 * just what sets it apart. Flags saved beside the values record which migrations have run. The
 * other tests cover the engine name parser and a launch that follows a reset.
 */
#include "SettingsTestStore.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// A launch stores these as true, and a flag found set can hold its step back: with
// cloudTimeout90MigrationV1 already there, no cloud time-out is written. The key list and the
// expected empty store both loop over this array, so a new flag is added here once.
const char* const kFlags[] = {"recognitionRoleSplitMigrationV1", "structureModelRoleSplitMigrationV1",
                              "manualCloudFieldsMigrationV1", "cloudTimeout90MigrationV1",
                              "fnDefaultTriggerToggleMigrationV1"};

// Every key the store or its migrations know.
QStringList allKnownKeys()
{
    // Registered keys come from the application itself. The names appended below have no
    // registered default and must be listed by hand; a key missing from this list would never be
    // looked up, and a migration that wrote or kept it would go unnoticed.
    QStringList keys = AppSettings::registeredDefaults(AppLanguage::en).keys();
    for (const char* key : {"appThemePreference", "workspaceSplitDefault", "customRecognitionPhrases",
                            "longSessionFolderOrderV1", "structureCloudAPIKey", "longSessionStructureCloudAPIKey",
                            "qwenAsrModelVariant"})
        keys.append(QString::fromLatin1(key));
    for (const char* flag : kFlags)
        keys.append(QString::fromLatin1(flag));
    return keys;
}

// Typed text of each stored value, so a failure shows readable differences.
using Snapshot = std::map<std::string, std::string>;

std::string describe(const QVariant& value)
{
    const QString text = value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                                  : value.toString();
    return std::string(value.metaType().name()) + ":" + text.toStdString();
}

// Turns a whole map into standard strings, which GoogleTest can print entry by entry when two
// snapshots differ.
Snapshot describe(const QVariantMap& values)
{
    Snapshot snapshot;
    for (auto it = values.begin(); it != values.end(); ++it)
        snapshot[it.key().toStdString()] = describe(it.value());
    return snapshot;
}

// What a fresh process would find stored in the file.
Snapshot storedSnapshot(const SettingsTestStore& store)
{
    // Reading through store.defaults would not do here, because after a launch that object also
    // answers with registered defaults. A reopened store knows just what was saved.
    const auto reopened = store.reopen();
    QVariantMap stored;
    for (const QString& key : allKnownKeys()) {
        // A key that is not in the file is left out of the snapshot, so an expected map without a
        // key demands that it is not stored.
        if (const auto value = reopened->object(key))
            stored.insert(key, *value);
    }
    return describe(stored);
}

// What the migrations leave in an empty store.
QVariantMap migratedEmptyStore()
{
    // Even an empty store gains these values, while other defaults, such as
    // structureTimeoutSeconds, are registered without being saved and so do not appear. The 90.0
    // also replaces a stored cloud time-out of 30.0, whereas a stored 45.0 is kept.
    QVariantMap after{
        {"longSessionDeliveryEngine", "whisper"},
        {"deliveryEngine", "whisper"},
        {"shortDictationRecognizerID", "whisper"},
        {"longSessionQwenModelVariant", "full"},
        {"shortDictationQwenModelVariant", "full"},
        {"longSessionWhisperModelTier", "small"},
        {"structureCloudTimeoutSeconds", 90.0},
    };
    for (const char* flag : kFlags)
        after.insert(QString::fromLatin1(flag), true);
    return after;
}

QVariantMap with(QVariantMap base, const QVariantMap& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isValid())
            base.insert(it.key(), it.value());
        else
            base.remove(it.key());
    }
    return base;
}

// The before map is written to the store as given. The after map is the complete expected content
// rather than a list of differences, so a known key that turns up unexpectedly fails the case.
struct MigrationCase {
    const char* name;
    QVariantMap before;
    QVariantMap after;
};

} // namespace

// The rows also pin the order of steps within a launch. The cloud service is taken from the URL
// before preset cloud fields are emptied: a deepseek URL stored with the service "openAI" ends as
// an empty URL with "deepSeek". Emptying the URL first would leave "openAI", since a blank URL
// does not touch the label.
TEST(AppSettingsMigrations, WholeStoresBeforeAndAfter)
{
    // A default-constructed QVariant is invalid, which with() takes as an order to delete the key.
    const QVariant removed;
    // Expected output for the stored text "⌘⇧Space". The comparison is on the full text, so field
    // order and spacing count as much as the key codes.
    const QByteArray commandShiftSpaceChord(
        "{\"version\":2,\"keys\":[{\"keyCode\":55,\"display\":\"⌘\",\"kind\":\"modifier\"},"
        "{\"keyCode\":56,\"display\":\"⇧\",\"kind\":\"modifier\"},"
        "{\"keyCode\":49,\"display\":\"Space\",\"kind\":\"regular\"}]}");
    // Holds modifiers and no regular key. In its row the hotkey binding is therefore expected to
    // come from the legacy text "cmd + k", while this chord stays stored unchanged.
    const QByteArray controlOptionChord(
        "{\"version\":2,\"keys\":[{\"keyCode\":59,\"display\":\"⌃\",\"kind\":\"modifier\"},"
        "{\"keyCode\":58,\"display\":\"⌥\",\"kind\":\"modifier\"}]}");

    // A legacy key that has been moved must be gone, which a row states by leaving it out. In the
    // third row " qwen " becomes the long-session engine while short dictation ends on whisper,
    // and qwenAsrModelVariant "4bit" turns into "q4" under both per-role keys. The source of the
    // long engine is ranked: a stored long engine comes before the recognizer id, and the id comes
    // before deliveryEngine, so "apple" beside " Qwen3-ASR " still gives qwen3Asr.
    const MigrationCase cases[] = {
        {"empty store", {}, migratedEmptyStore()},
        {"old whisper short engine",
         {{"deliveryEngine", "whisper"}},
         migratedEmptyStore()},
        {"qwen alias, legacy variant and a medium tier",
         {{"deliveryEngine", " qwen "}, {"qwenAsrModelVariant", "4bit"}, {"whisperModelTier", "medium"}},
         with(migratedEmptyStore(), {{"longSessionDeliveryEngine", "qwen3Asr"},
                                     {"longSessionQwenModelVariant", "q4"},
                                     {"shortDictationQwenModelVariant", "q4"},
                                     {"whisperModelTier", "medium"},
                                     {"longSessionWhisperModelTier", "medium"}})},
        {"recognizer identifier is the first local source",
         {{"deliveryEngine", "apple"}, {"shortDictationRecognizerID", " Qwen3-ASR "}},
         with(migratedEmptyStore(), {{"longSessionDeliveryEngine", "qwen3Asr"}})},
        {"stored long engine comes before the identifier",
         {{"longSessionDeliveryEngine", "whisper"}, {"shortDictationRecognizerID", "qwen"}},
         migratedEmptyStore()},
        {"custom recognizer identifier stays as it is",
         {{"shortDictationRecognizerID", " my-recognizer "}, {"whisperModelTier", "huge"}},
         with(migratedEmptyStore(), {{"shortDictationRecognizerID", " my-recognizer "},
                                     {"whisperModelTier", "huge"}})},
        {"legacy variant is moved even after the role split",
         {{"recognitionRoleSplitMigrationV1", true}, {"qwenAsrModelVariant", "small-4bit"},
          {"deliveryEngine", "qwen3Asr"}},
         with(migratedEmptyStore(), {{"deliveryEngine", "qwen3Asr"},
                                     {"longSessionQwenModelVariant", "b06q4"},
                                     {"longSessionDeliveryEngine", removed},
                                     {"shortDictationRecognizerID", removed},
                                     {"shortDictationQwenModelVariant", removed},
                                     {"longSessionWhisperModelTier", removed}})},
        {"shared gemma model moves to long sessions",
         {{"structureLocalHTTPModel", " gemma4:12b "}, {"longSessionStructureLocalHTTPModel", "  "}},
         with(migratedEmptyStore(), {{"structureLocalHTTPModel", "qwen3.5:4b"},
                                     {"longSessionStructureLocalHTTPModel", "gemma4:12b"}})},
        {"long-session model already chosen",
         {{"structureLocalHTTPModel", "gemma4:e4b"}, {"longSessionStructureLocalHTTPModel", "llama3"}},
         with(migratedEmptyStore(), {{"structureLocalHTTPModel", "qwen3.5:4b"},
                                     {"longSessionStructureLocalHTTPModel", "llama3"}})},
        {"other shared model untouched",
         {{"structureLocalHTTPModel", "Gemma4:12b"}},
         with(migratedEmptyStore(), {{"structureLocalHTTPModel", "Gemma4:12b"}})},
        {"preset cloud fields are cleared after the service follows the URL",
         {{"structureCloudBaseURL", "https://api.deepseek.com/v1"}, {"structureCloudService", "openAI"},
          {"structureCloudModel", "gpt-4.1"}, {"longSessionStructureCloudModel", "kimi-k2.5"}},
         with(migratedEmptyStore(), {{"structureCloudBaseURL", ""}, {"structureCloudService", "deepSeek"},
                                     {"structureCloudModel", ""}, {"longSessionStructureCloudModel", ""}})},
        {"a blank URL leaves the service label alone",
         {{"structureCloudBaseURL", " \n"}, {"structureCloudService", "openAI"}},
         with(migratedEmptyStore(), {{"structureCloudBaseURL", " \n"}, {"structureCloudService", "openAI"}})},
        {"typed cloud fields stay; kimi in the URL names the service",
         {{"structureCloudBaseURL", "https://KIMI.example.org/v1"}, {"structureCloudModel", "GPT-4.1"},
          {"longSessionStructureCloudBaseURL", "https://api.openai.com/v1"}},
         with(migratedEmptyStore(), {{"structureCloudBaseURL", "https://KIMI.example.org/v1"},
                                     {"structureCloudService", "kimi"},
                                     {"structureCloudModel", "GPT-4.1"},
                                     {"longSessionStructureCloudBaseURL", "https://api.openai.com/v1"}})},
        {"deepseek wins over openai; unknown host is custom",
         {{"structureCloudBaseURL", "https://openai.deepseek.proxy/v1"}},
         with(migratedEmptyStore(), {{"structureCloudBaseURL", "https://openai.deepseek.proxy/v1"},
                                     {"structureCloudService", "deepSeek"}})},
        {"short cloud time-out is raised, a longer one kept",
         {{"structureCloudTimeoutSeconds", 30.0}, {"structureTimeoutSeconds", 10.0}},
         with(migratedEmptyStore(), {{"structureTimeoutSeconds", 10.0}})},
        {"longer cloud time-out kept",
         {{"structureCloudTimeoutSeconds", 45.0}},
         with(migratedEmptyStore(), {{"structureCloudTimeoutSeconds", 45.0}})},
        {"time-out flag already set",
         {{"cloudTimeout90MigrationV1", true}},
         with(migratedEmptyStore(), {{"structureCloudTimeoutSeconds", removed}})},
        {"hidden on-device provider falls back to the local one",
         {{"structureProvider", "foundationModels"}, {"longSessionStructureProvider", "foundationModels"}},
         with(migratedEmptyStore(), {{"structureProvider", "localHTTP"},
                                     {"longSessionStructureProvider", "localHTTP"}})},
        {"Fn held becomes toggled",
         {{"recordingShortcut", "fn"}, {"recordingTriggerMode", "hold"}},
         with(migratedEmptyStore(), {{"recordingShortcut", "fn"}, {"recordingTriggerMode", "toggle"}})},
        {"trigger compared exactly",
         {{"recordingTriggerMode", "Hold"}},
         with(migratedEmptyStore(), {{"recordingTriggerMode", "Hold"}})},
        {"legacy symbol shortcut gains a chord and a binding",
         {{"recordingShortcut", "⌘⇧Space"}, {"recordingTriggerMode", "hold"}},
         with(migratedEmptyStore(), {{"recordingShortcutV2", commandShiftSpaceChord},
                                     {"recordingHotkeyBinding", QByteArray("{\"keyCode\":49,\"modifierRawValue\":1179648}")},
                                     {"recordingShortcut", "⇧⌘Space"},
                                     {"recordingTriggerMode", "hold"}})},
        {"chord without a binding form falls back to the legacy token",
         {{"recordingShortcut", "cmd + k"}, {"recordingShortcutV2", controlOptionChord}},
         with(migratedEmptyStore(), {{"recordingShortcutV2", controlOptionChord},
                                     {"recordingHotkeyBinding", QByteArray("{\"keyCode\":40,\"modifierRawValue\":1048576}")},
                                     {"recordingShortcut", "⌘K"}})},
        {"middle mouse stays a legacy shortcut",
         {{"recordingShortcut", "MouseMiddle"}, {"recordingShortcutV2", QByteArray("{\"version\":1}")}},
         with(migratedEmptyStore(), {{"recordingShortcut", "MouseMiddle"},
                                     {"recordingShortcutV2", QByteArray("{\"version\":1}")}})},
    };

    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsTestStore store;
        // The starting values have to be stored before the launch, as the migrations run inside
        // it. A failed write stops the whole test, because the later comparison would mean
        // nothing.
        for (auto it = c.before.begin(); it != c.before.end(); ++it)
            ASSERT_TRUE(store.defaults->set(it.key(), it.value()));

        AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en")});
        // Later launches are compared with this snapshot, so a repeated change is reported as such
        // even if the first launch already missed its target.
        const Snapshot first = storedSnapshot(store);
        EXPECT_EQ(first, describe(c.after));

        // Every later launch changes nothing.
        for (int launch = 2; launch <= 3; ++launch) {
            // Swapping in a reopened store drops the defaults registered in memory, so the next
            // launch starts from the file alone, as a new process would.
            store.defaults = store.reopen();
            AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en")});
            EXPECT_EQ(storedSnapshot(store), first) << "launch " << launch;
        }
    }
}

// Surrounding blanks, letter case and the separators in "Qwen3-ASR" and "QWEN3_asr" are forgiven,
// but an inner space is not: "qwen 3" gives nothing. The deliveryEngine() getter is stricter with
// stored text, which it matches exactly.
TEST(AppSettingsMigrations, DeliveryEngineParserIsLenientOnlyAboutAliases)
{
    struct Case {
        const char* text;
        std::optional<DeliveryEngine> engine;
    };
    const Case cases[] = {
        {"qwen3Asr", DeliveryEngine::qwen3Asr}, {" whisper\n", DeliveryEngine::whisper},
        {"Qwen3-ASR", DeliveryEngine::qwen3Asr}, {"QWEN3_asr", DeliveryEngine::qwen3Asr},
        {"qwen", DeliveryEngine::qwen3Asr},     {"Whisper", DeliveryEngine::whisper},
        {"APPLE", DeliveryEngine::apple},       {"qwen 3", std::nullopt},
        {"", std::nullopt},                     {"siri", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppSettings::parseDeliveryEngine(QString::fromUtf8(c.text)), c.engine) << c.text;
}

TEST(AppSettingsMigrations, ALaunchAfterAResetChangesNothing)
{
    SettingsTestStore store;
    AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en")});
    // Each settings object lives for one statement, so the URL and the reset must reach the shared
    // store on their own. The URL gives the reset something to undo; if it survived, the stored
    // service and the URL would disagree.
    store.makeSettings()->setStructureCloudBaseURL(QStringLiteral("https://api.openai.com/v1"));
    store.makeSettings()->resetToDefaults(true);
    const Snapshot reset = storedSnapshot(store);
    // at() throws when the key is absent, so the reset has to store the service itself and not
    // lean on the registered default. The prefix is the type name added by describe().
    ASSERT_EQ(reset.at("structureCloudService"), "QString:deepSeek");

    // The reset is followed by a launch from the file alone; a migration that treated the restored
    // defaults as old data would show up in the snapshot.
    store.defaults = store.reopen();
    AppSettings::registerLaunchDefaults(*store.defaults, {QStringLiteral("en")});
    EXPECT_EQ(storedSnapshot(store), reset);
}
