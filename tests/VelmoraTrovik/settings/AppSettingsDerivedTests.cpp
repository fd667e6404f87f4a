/*
 * Checks the values AppSettings computes from raw stored text: the engine in force, the recognizer
 * id, the silence time-out and the structure provider. Each test builds settings over a
 * SettingsTestStore, writes strings through the plain storage setters and reads the computed
 * getters back. The store also carries an environment map that the engine getters consult next to
 * the stored strings, so a test can change either side and watch the result.
 */
#include "SettingsTestStore.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Tests put an override under this key in the store's environment map; without an entry the stored
// strings alone decide.
const QString kEngineVariable = QStringLiteral("VELMORA_DELIVERY_ENGINE");

// One row holds the inputs first, then the three expected results. An environment of nullopt
// leaves the variable unset, which is a different input from the blank string that is set but
// ignored.
struct EngineCase {
    const char* name;
    std::optional<QString> environment;
    QString storedEngine;
    QString storedRecognizerID;
    QString storedLongEngine;
    DeliveryEngine engine;
    QString recognizerID;
    LongSessionEngine longEngine;
};

} // namespace

TEST(AppSettingsDerived, EnginesFollowTheEnvironmentOverrideAndExactStoredValues)
{
    // The two engines have different fallbacks: with "qwen" and "garbage" stored, the short engine
    // becomes whisper and the long one qwen3Asr. An override can also split engine from id: "
    // my-recognizer " names no engine, so the stored "qwen3Asr" still picks the engine while the
    // trimmed text becomes the id.
    const EngineCase cases[] = {
        { "override in any case wins everywhere", QStringLiteral(" QWEN3-ASR "), "whisper", "whisper",
            "whisper", DeliveryEngine::qwen3Asr, "qwen3Asr", LongSessionEngine::qwen3Asr },
        { "apple override leaves the long engine to storage", QStringLiteral("apple"), "qwen3Asr", "",
            "whisper", DeliveryEngine::apple, "apple", LongSessionEngine::whisper },
        { "unknown override is only a recognizer id", QStringLiteral(" my-recognizer "), "qwen3Asr", "",
            "whisper", DeliveryEngine::qwen3Asr, "my-recognizer", LongSessionEngine::whisper },
        { "blank override is ignored", QStringLiteral("  "), "whisper", "", "qwen3Asr",
            DeliveryEngine::whisper, "whisper", LongSessionEngine::qwen3Asr },
        // An unrecognised stored engine falls back to the one that runs here.
        { "stored engine is matched exactly", std::nullopt, "Qwen3Asr", "", "Whisper",
            DeliveryEngine::whisper, "whisper", LongSessionEngine::qwen3Asr },
        { "stored alias is no engine", std::nullopt, "qwen", "", "garbage", DeliveryEngine::whisper,
            "whisper", LongSessionEngine::qwen3Asr },
        { "empty stored engine", std::nullopt, "", "", "", DeliveryEngine::whisper, "whisper",
            LongSessionEngine::qwen3Asr },
        { "stored apple is still chosen", std::nullopt, "apple", "", "", DeliveryEngine::apple, "apple",
            LongSessionEngine::qwen3Asr },
        { "custom stored recognizer id is kept trimmed", std::nullopt, "whisper", " custom-x ", "whisper",
            DeliveryEngine::whisper, "custom-x", LongSessionEngine::whisper },
        { "stored id naming an engine never overrides the engine", std::nullopt, "qwen3Asr", "whisper",
            "whisper", DeliveryEngine::qwen3Asr, "qwen3Asr", LongSessionEngine::whisper },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh store per row keeps one row's override and stored strings from reaching the
        // next.
        SettingsTestStore store;
        if (row.environment)
            store.environment[kEngineVariable] = *row.environment;
        auto settings = store.makeSettings();
        // These setters take the text as it is, which lets rows store spellings that are no engine
        // name, such as "Qwen3Asr".
        settings->setDeliveryEngineStorage(row.storedEngine);
        settings->setShortDictationRecognizerIDStorage(row.storedRecognizerID);
        settings->setLongSessionDeliveryEngineStorage(row.storedLongEngine);
        EXPECT_EQ(settings->deliveryEngine(), row.engine);
        EXPECT_EQ(settings->shortDictationRecognizerID(), row.recognizerID);
        EXPECT_EQ(settings->longSessionDeliveryEngine(), row.longEngine);
    }
}

TEST(AppSettingsDerived, EnvironmentIsReadAtEveryCall)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setDeliveryEngineStorage(QStringLiteral("whisper"));
    EXPECT_EQ(settings->deliveryEngine(), DeliveryEngine::whisper);
    // The settings object already exists and has answered once, so a value cached at construction
    // or at the first call would fail here. The alias "qwen" counts in the environment, though it
    // is no engine when stored.
    store.environment[kEngineVariable] = QStringLiteral("qwen");
    EXPECT_EQ(settings->deliveryEngine(), DeliveryEngine::qwen3Asr);
}

TEST(AppSettingsDerived, ChoosingAnEngineMakesItTheFinalRecognizerAndAnnouncesOnce)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    // A custom id left in storage would be reported instead of the engine's name, so choosing an
    // engine has to overwrite it.
    settings->setShortDictationRecognizerIDStorage(QStringLiteral("custom-x"));
    int changes = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++changes; });
    settings->setDeliveryEngine(DeliveryEngine::qwen3Asr);
    // Two stored values change, yet listeners must hear a single signal.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings->deliveryEngineStorage(), "qwen3Asr");
    EXPECT_EQ(settings->shortDictationRecognizerIDStorage(), "qwen3Asr");
    EXPECT_EQ(settings->shortDictationRecognizerID(), "qwen3Asr");
}

TEST(AppSettingsDerived, SilenceTimeoutIsAPositiveFiniteNumberOrNone)
{
    // The whole text has to be the number: "1e2" gives 100, but a space on either side of 30 gives
    // none. "inf" is greater than zero, so a check for positive values alone would let it through.
    const std::pair<QString, std::optional<double>> cases[] = {
        { "off", std::nullopt },
        { "30", 30.0 },
        { "12.5", 12.5 },
        { "1e2", 100.0 },
        { " 30", std::nullopt },
        { "30 ", std::nullopt },
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "0", std::nullopt },
        { "-5", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "Off", std::nullopt },
    };
    SettingsTestStore store;
    auto settings = store.makeSettings();
    // Read before the first write, and without registering defaults, so the 30 comes from the
    // setting's own fallback.
    EXPECT_EQ(settings->configuredSilenceTimeout(), 30.0) << "default";
    for (const auto& [text, expected] : cases) {
        settings->setSilenceTimeout(text);
        EXPECT_EQ(settings->configuredSilenceTimeout(), expected) << text.toStdString();
    }
}

TEST(AppSettingsDerived, ProvidersReadCloudExactlyAndEverythingElseAsLocal)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    // "Cloud" differs from the accepted text by case alone and still reads as local.
    for (const char* stored : { "foundationModels", "Cloud", "", "localHTTP" }) {
        settings->setStructureProviderStorage(QString::fromUtf8(stored));
        EXPECT_EQ(settings->structureProvider(), StructureProviderKind::localHTTP) << stored;
    }
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    // The two providers are given different values so the result shows which one was read. With
    // the separate switch off, long sessions follow the shared setting and get cloud; turning it
    // on brings out the stored localHTTP.
    settings->setLongSessionStructureProviderStorage(QStringLiteral("localHTTP"));
    EXPECT_EQ(settings->structureProvider(), StructureProviderKind::cloud);
    EXPECT_EQ(settings->effectiveLongSessionStructureProvider(), StructureProviderKind::cloud);
    settings->setUseSeparateLongSessionStructureAI(true);
    EXPECT_EQ(settings->effectiveLongSessionStructureProvider(), StructureProviderKind::localHTTP);
}
