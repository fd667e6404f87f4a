/*
 * Checks the preset table, the function that writes a preset into the settings and the one that
 * recognises a preset from settings already stored. The last two are tested separately: apply
 * starts from settings that no row matches and is judged by what it wrote, while matchedTier gets
 * its engine, variant, provider and model set by hand. Each case builds a new SettingsTestStore
 * and takes its settings from it, so no value carries over from one case to the next.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/ModelQualitySpeedTierSettings.h"

#include <gtest/gtest.h>

using namespace velmora;
using ID = ModelQualitySpeedTier::Profile::ID;
using velmora::test::SettingsTestStore;

namespace {

// Stands in for the check whether a Whisper tier is installed and answers no for any tier. The
// table's rows name no Whisper tier, so the outcomes below rest on the Qwen answer alone.
const auto noWhisper = [](WhisperModelTier) { return false; };

} // namespace

TEST(ModelQualitySpeedTier, TableIsInPresetOrderAndEveryRowUsesTheLocalProvider)
{
    QStringList ids;
    for (const auto& row : ModelQualitySpeedTier::all()) {
        ids << toString(row.id);
        EXPECT_EQ(row.structureProvider, StructureProviderKind::localHTTP);
        EXPECT_FALSE(row.whisperTier.has_value());
        // The text form must lead back to the same ID, and looking up by ID must give the very row
        // being walked; a duplicate ID or a row filed under the wrong one fails here.
        EXPECT_EQ(modelQualitySpeedTierIDFromString(toString(row.id)), row.id);
        EXPECT_EQ(ModelQualitySpeedTier::profile(row.id), row);
    }
    EXPECT_EQ(ids, QStringList({ "speed", "gemmaE2B", "balanced", "localLight", "quality" }));
    // The label holds an en dash, which is outside ASCII, hence fromUtf8.
    EXPECT_EQ(
        ModelQualitySpeedTier::profile(ID::gemmaE2B).combinedSizeLabel, QString::fromUtf8("~0.8–1.1 GB"));
    EXPECT_EQ(ModelQualitySpeedTier::profile(ID::quality).qwenVariant, QwenAsrModelVariant::full);
    // Parsing is case-sensitive: "speed" names a row, "Speed" gives nullopt rather than a default.
    EXPECT_FALSE(modelQualitySpeedTierIDFromString(QStringLiteral("Speed")).has_value());
}

TEST(ModelQualitySpeedTier, ApplySwitchesTheEngineOnlyWhenItsModelIsInstalled)
{
    struct Case {
        const char* name;
        ID id;
        bool qwenInstalled;
        // When false, the long-session provider and model follow the preset. When true, they must
        // keep the "cloud" and "long-model" set up below.
        bool separateLongSession;
        QString engine, recognizer, variant, longProvider, longModel;
    };
    // Starting point: whisper, variant q4, tier medium, cloud everywhere.
    const Case cases[] = {
        { "quality without weights keeps recognition", ID::quality, false, false, "whisper", "whisper", "q4",
            "localHTTP", "gemma4:e4b" },
        { "localLight with weights switches to qwen", ID::localLight, true, false, "qwen3Asr", "qwen3Asr",
            "b06q4", "localHTTP", "qwen3.5:4b" },
        // No platform recogniser here: its presets keep the working engine.
        { "balanced keeps whisper", ID::balanced, false, false, "whisper", "whisper", "q4", "localHTTP",
            "qwen3.5:4b" },
        { "separate long-session models stay", ID::speed, false, true, "whisper", "whisper", "q4", "cloud",
            "long-model" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        // The starting values differ from what a preset would write, so a kept value and a changed
        // one can be told apart. For localLight the variant goes from q4 to b06q4, while quality
        // without weights must leave q4 in place.
        settings->setDeliveryEngine(DeliveryEngine::whisper);
        settings->setQwenAsrModelVariantStorage(QStringLiteral("q4"));
        settings->setWhisperModelTierStorage(QStringLiteral("medium"));
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
        settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("long-model"));
        settings->setUseSeparateLongSessionStructureAI(c.separateLongSession);
        // Records the variants whose installation apply asks about, so the test sees the question
        // as well as the result.
        std::vector<QwenAsrModelVariant> asked;
        ModelQualitySpeedTierSettings::apply(
            c.id, *settings,
            [&](QwenAsrModelVariant v) {
                asked.push_back(v);
                return c.qwenInstalled;
            },
            noWhisper);

        const auto& row = ModelQualitySpeedTier::profile(c.id);
        EXPECT_EQ(settings->deliveryEngineStorage(), c.engine);
        EXPECT_EQ(settings->shortDictationRecognizerID(), c.recognizer);
        EXPECT_EQ(settings->qwenAsrModelVariantStorage(), c.variant);
        // Holds in every case, also when the engine switches to qwen3Asr: a row without a Whisper
        // tier must not reset the stored one.
        EXPECT_EQ(settings->whisperModelTierStorage(), QStringLiteral("medium"));
        EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("localHTTP"));
        EXPECT_EQ(settings->structureLocalHTTPModel(), row.structureLocalModel);
        EXPECT_EQ(settings->longSessionStructureProviderStorage(), c.longProvider);
        EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), c.longModel);
        // A preset with a Qwen variant must ask exactly once, and about its own variant. For
        // quality that is full; the answer is no, so engine and variant stay, yet the structuring
        // provider and model are still switched.
        if (row.qwenVariant) {
            EXPECT_EQ(asked, std::vector { *row.qwenVariant });
        }
    }
}

TEST(ModelQualitySpeedTier, MatchedTierFollowsEngineModelAndStoredVariant)
{
    struct Case {
        const char* name;
        DeliveryEngine engine;
        QString variant, provider, model;
        std::optional<ID> expected;
    };
    // Engine, variant, provider and model must all fit one row. Loose spellings are normalised
    // first: "0.6b-4bit" reads as b06q4, a blank variant as full, and whitespace around the model
    // name is dropped. Letter case in the model name is kept, so "Qwen3.5:4b" finds nothing. The
    // provider foundationModels still matches a local row, while cloud does not, even with a model
    // the table knows.
    const Case cases[] = {
        { "qwen b06q4 spelled loosely", DeliveryEngine::qwen3Asr, "0.6b-4bit", "localHTTP", "qwen3.5:4b",
            ID::localLight },
        { "qwen q4 matches no row", DeliveryEngine::qwen3Asr, "q4", "localHTTP", "qwen3.5:4b", std::nullopt },
        { "blank variant is full", DeliveryEngine::qwen3Asr, "", "localHTTP", "gemma4:e4b", ID::quality },
        { "apple with qwen3.5", DeliveryEngine::apple, "full", "localHTTP", " qwen3.5:4b\n", ID::balanced },
        { "gemma family suffix", DeliveryEngine::apple, "full", "localHTTP", "gemma4:e2b-it-q8_0",
            ID::gemmaE2B },
        { ":latest twin", DeliveryEngine::apple, "full", "foundationModels", "qwen3:0.6b:latest", ID::speed },
        { "letter case counts", DeliveryEngine::apple, "full", "localHTTP", "Qwen3.5:4b", std::nullopt },
        { "cloud matches nothing", DeliveryEngine::apple, "full", "cloud", "qwen3.5:4b", std::nullopt },
        { "whisper has no row", DeliveryEngine::whisper, "full", "localHTTP", "qwen3.5:4b", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setDeliveryEngine(c.engine);
        settings->setQwenAsrModelVariantStorage(c.variant);
        settings->setStructureProviderStorage(c.provider);
        settings->setStructureLocalHTTPModel(c.model);
        EXPECT_EQ(ModelQualitySpeedTierSettings::matchedTier(*settings), c.expected);
    }
}

TEST(ModelQualitySpeedTier, MatchedTierHonoursTheEngineOverride)
{
    SettingsTestStore store;
    // The variable says apple while the stored engine says qwen3Asr. The model qwen3.5:4b belongs
    // to balanced under apple and to localLight under qwen3Asr with b06q4, so the result shows
    // which engine was used: balanced means the override won.
    store.environment[QStringLiteral("VELMORA_DELIVERY_ENGINE")] = QStringLiteral("apple");
    auto settings = store.makeSettings();
    settings->setDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    EXPECT_EQ(ModelQualitySpeedTierSettings::matchedTier(*settings), ID::balanced);
}
